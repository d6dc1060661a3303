// Reports printed to a "pdf:" destination, read back with poppler: the text
// of each page against the printer stream's page, the page count, a page
// drawn, and the faults of the destination.
#include "runtime/printer/pdf.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/cp437.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "tests/reports/fixture.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

using Pages = std::vector<std::vector<std::string>>;

// Lines of a page with trailing blanks cut and blank lines left out: the
// text a reader sees, which is what the layout extraction can give back.
void add_line(std::vector<std::string>& page, std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) page.push_back(line);
}

// The printed pages of a report stream (no overprint in the reports: a CR
// only ever starts a line), in UTF-8.
Pages stream_pages(const std::string& stream) {
  Pages pages(1);
  std::string line;
  for (char ch : stream) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\n' || b == '\f') {
      add_line(pages.back(), line);
      line.clear();
      if (b == '\f') pages.emplace_back();
    } else if (b >= 0x20 && b < 0xFF) {
      line += rt::cp437_to_utf8(b);
    }
  }
  add_line(pages.back(), line);
  std::erase_if(pages, [](const auto& p) { return p.empty(); });
  return pages;
}

struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

// The words of page 1 with their boxes, in points from the top left.
std::vector<Word> words(const std::string& pdf) {
  std::vector<Word> out;
  const std::string boxes = run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  // <word xMin="X0" yMin="Y0" xMax="X1" yMax="Y1">TEXT</word>
  for (std::size_t at = boxes.find("<word "); at != std::string::npos;
       at = boxes.find("<word ", at + 1)) {
    double v[4];
    std::size_t q = at;
    for (double& x : v) {
      q = boxes.find('"', q) + 1;
      x = std::stod(boxes.substr(q));
      q = boxes.find('"', q) + 1;
    }
    const std::size_t from = boxes.find('>', q) + 1;
    out.push_back({v[0], v[1], v[2], v[3], boxes.substr(from, boxes.find('<', from) - from)});
  }
  return out;
}

// The width of a character cell: the first plain word's box over its length.
double cell_width(const std::string& pdf) {
  for (const Word& w : words(pdf))
    if (std::all_of(w.text.begin(), w.text.end(), [](char c) { return c > ' ' && c < 0x7F; }))
      return (w.x1 - w.x0) / static_cast<double>(w.text.size());
  return 0;
}

// Each page cut to its text: the left margin (the blanks every line of the
// page starts with) taken off.
void strip_margin(Pages& pages) {
  for (auto& page : pages) {
    std::size_t margin = std::string::npos;
    for (const auto& l : page) margin = std::min(margin, l.find_first_not_of(' '));
    for (auto& l : page) l.erase(0, margin);
  }
}

// The text of the PDF's pages, each character in the column its position
// on the page gives at the document's cell width.
Pages pdf_pages(const std::string& pdf) {
  Pages pages(1);
  std::string line;
  const double pitch = cell_width(pdf);  // 0: no text on page 1
  const std::string fixed = pitch > 0 ? " -fixed " + std::to_string(pitch) : "";
  for (char ch : run("pdftotext -layout" + fixed + " '" + pdf + "' -")) {
    if (ch == '\n' || ch == '\f') {
      add_line(pages.back(), line);
      line.clear();
      if (ch == '\f') pages.emplace_back();
    } else {
      line += ch;
    }
  }
  add_line(pages.back(), line);
  if (pages.back().empty()) pages.pop_back();  // after the last page's FF
  strip_margin(pages);
  return pages;
}

// A field of pdfinfo's report ("Title", "Pages"), "" when missing.
std::string info_field(const std::string& pdf, const std::string& field) {
  const std::string info = "\n" + run("pdfinfo '" + pdf + "'");
  std::size_t at = info.find("\n" + field + ":");
  if (at == std::string::npos) return "";
  at = info.find_first_not_of(' ', at + field.size() + 2);
  return info.substr(at, info.find('\n', at) - at);
}

int page_count(const std::string& pdf) {
  const std::string pages = info_field(pdf, "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

// A register with three agencies, accented names (code page 437) and more
// branches and current contacts than one page holds.
void register_with_accents() {
  const char* places[] = {"Londres",   "Z\x81rich", "Gen\x8Ave", "K\x94ln",
                          "M\xA0laga", "Br\x81gge", "Li\x8Age"};
  for (int i = 0; i < 7; ++i) {
    std::string code = "0" + std::to_string(i + 1);
    seed::location({code, places[i]});
    seed::branch({"AAA", code, "0100 200300", "Tr\x8As bien"});
  }
  seed::agency({"AAA", "Agence G\x82n\x82rale", "S\x96r"});
  seed::agency({"BBB", "B\x81ro M\x81ller"});
  seed::agency({"CCC", "Ca\xA4\x61\x64\x61 Trading"});
  seed::branch({"BBB", "02", "0400 500600"});
  seed::branch({"CCC", "03"});
  seed::staff({"AAA", "01", "JS", "Jos\x82 Mu\xA4oz"});
  for (int i = 0; i < 40; ++i) {
    const char* agency = i < 30 ? "AAA" : "BBB";
    const char* place = i < 30 ? "01" : "02";
    std::string info = "R\x82union n\xF8" + std::to_string(i);
    seed::contact({agency, place, dates::day_number(2026, 11, 1) + i, "JS", info, "Y", "Y"});
  }
}

// The keys that print menu item n (1-3) and leave the menu.
std::vector<int> print_item(int n) {
  std::vector<int> k(static_cast<std::size_t>(n - 1), keys::kDown);
  k.push_back(keys::kEnter);
  if (n == 3) k.push_back(keys::kEsc);  // the date prompt prints on Esc
  k.push_back(keys::kCtrlEsc);
  return k;
}

TEST(PdfReports, TextOfEveryPageIsThePrintedStream) {
  struct Case {
    int item;
    const char* title;
  };
  const Case cases[] = {
      {1, "Agency / Branch Listing"},
      {2, "List of Current Contacts"},
      {3, "List of Agency Contacts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Session s;
    register_with_accents();
    for (int k : print_item(c.item)) s.term().push(k);
    MNUREPORTS();
    ASSERT_FALSE(s.term().ran_out());
    const std::string stream = s.printed();

    printer::set_destination("pdf:" + s.dir() + "/report-%d.pdf");
    for (int k : print_item(c.item)) s.term().push(k);
    MNUREPORTS();
    ASSERT_FALSE(s.term().ran_out());
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(s.dir()))
      if (e.path().extension() == ".pdf" || e.path().string().find(".pdf.") != std::string::npos)
        made.push_back(e.path().string());
    ASSERT_EQ(made.size(), 1u);
    const std::string pdf = made[0];
    // report-YYYY-MM-DD-HHMMSS.pdf
    const std::string name = fs::path(pdf).filename();
    std::string shape = name;
    for (char& ch : shape) ch = std::isdigit(static_cast<unsigned char>(ch)) ? '9' : ch;
    EXPECT_EQ(shape, "report-9999-99-99-999999.pdf") << name;

    Pages want = stream_pages(stream);
    strip_margin(want);
    ASSERT_GE(want.size(), 2u) << "the fixture must give a continuation page";
    const Pages got = pdf_pages(pdf);
    EXPECT_EQ(page_count(pdf), static_cast<int>(want.size()));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t p = 0; p < want.size(); ++p) EXPECT_EQ(got[p], want[p]) << "page " << p + 1;
    EXPECT_EQ(info_field(pdf, "Title"), c.title);
    EXPECT_EQ(info_field(pdf, "Creator"), "Harrowdale");
  }
}

// A stream rendered through the renderer itself (no menu), into dir.
std::string render(const std::string& dir, const std::string& stream,
                   const printer::PdfOptions& options = {}) {
  const std::string in = dir + "/in.prn";
  std::string out = dir + "/out.pdf";
  { std::ofstream(in, std::ios::binary) << stream; }
  std::FILE* f = std::fopen(in.c_str(), "rb");
  EXPECT_EQ(printer::write_pdf(f, out, options), "");
  std::fclose(f);
  return out;
}

struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "tarven-pdf-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// The printer's reading of the stream, byte by byte.
TEST(PdfRendering, PagesAsThePrinterMakesThem) {
  struct Case {
    const char* what;
    std::string stream;
    Pages pages;
  };
  const Case cases[] = {
      {"CR LF lines", "AB\r\nCD\r\n\f", {{"AB", "CD"}}},
      {"the reset page makes none", "\r\n\r\f\rX\r\n\f", {{"X"}}},
      {"blank pages between, no FF at the end", "X\f\f\r\n\fY", {{"X"}, {"Y"}}},
      {"a final FF starts no page", "X\f", {{"X"}}},
      {"FF starts the next page at column 1", "AB\fC", {{"AB"}, {"C"}}},
      {"overprint: the later text where both print", "ABCDEF\rxy\r   Z", {{"xyCZEF"}}},
      {"LF keeps the column", "AB\nCD", {{"AB", "  CD"}}},
      {"control bytes, NUL and 0xFF ignored",
       std::string("A\x1b\x07\0B\t\bC\xff", 9) + "D",
       {{"ABCD"}}},
      {"code page 437", "Gen\x8Ave \xc9\xcd\xbb", {{"Genève ╔═╗"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string pdf = render(d.path, c.stream);
    EXPECT_EQ(page_count(pdf), static_cast<int>(c.pages.size()));
    Pages want = c.pages;
    strip_margin(want);
    EXPECT_EQ(pdf_pages(pdf), want);
  }
}

// Bad input renders what it can: an empty stream is one blank page, and so
// is one of nothing but NUL and control bytes, or of text past the last
// column.
TEST(PdfRendering, EmptyOrUnprintableStreamIsOneBlankPage) {
  for (const std::string& stream :
       {std::string(), std::string(1000, '\0'), std::string("\r\n\f\x1b\x01\0", 6),
        std::string(5000000, ' ') + "X"}) {
    TempDir d;
    const std::string pdf = render(d.path, stream);
    EXPECT_EQ(page_count(pdf), 1);
    EXPECT_EQ(pdf_pages(pdf), Pages(1));  // one page, no text
  }
}

// One font size for the document: 12 pt at most, smaller when the widest
// line or the longest page would not fit inside 12 mm margins; A4 or letter.
TEST(PdfRendering, OneFontSizeFitsTheWidestLineAndTheLongestPage) {
  const double margins = 2 * 12 / 25.4 * 72;
  const double a4 = 595.276, letter = 612, a4_height = 841.89;
  std::string long_page;
  for (int i = 0; i < 150; ++i) long_page += "x\r\n";
  const std::string wide = "w" + std::string(198, '-') + "w";
  struct Case {
    const char* what;
    std::string stream;
    printer::Paper paper;
    double cell;        // expected cell width (0: only at most 12 pt)
    int lines_to_fill;  // lines that must fill the page's height (0: none)
  };
  const Case cases[] = {
      {"short: 12 pt", "short line\f", printer::Paper::kA4, 12 * 0.602, 0},
      {"wide", wide + "\fnext page\f", printer::Paper::kA4, (a4 - margins) / 200, 0},
      {"wide on letter", wide, printer::Paper::kLetter, (letter - margins) / 200, 0},
      {"long", long_page + "\fshort", printer::Paper::kA4, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    printer::PdfOptions options;
    options.paper = c.paper;
    const std::string pdf = render(d.path, c.stream, options);
    const std::string size = info_field(pdf, "Page size");
    EXPECT_NE(size.find(c.paper == printer::Paper::kA4 ? "(A4)" : "(letter)"), std::string::npos)
        << size;
    const std::vector<Word> w = words(pdf);
    ASSERT_FALSE(w.empty());
    const double cell = (w[0].x1 - w[0].x0) / static_cast<double>(w[0].text.size());
    EXPECT_LE(cell, 12 * 0.603);
    if (c.cell != 0) {
      EXPECT_NEAR(cell, c.cell, 0.01);
    }
    if (c.lines_to_fill != 0) {
      const double line = w[1].y0 - w[0].y0;
      EXPECT_NEAR(c.lines_to_fill * line, a4_height - margins, 1.0);
    }
  }
}

// A page drawn: not blank, and a box-drawing character draws its lines in
// its own cell while the cell inside the box stays white.
TEST(PdfRendering, BoxDrawingDrawsLines) {
  TempDir d;
  const std::string pdf = render(d.path, "\xc9\xcd\xcd\xbb\r\n\xba  \xba\r\n\xc8\xcd\xcd\xbc\r\n");
  const std::vector<Word> w = words(pdf);
  ASSERT_GE(w.size(), 3u);  // top edge, the two sides, bottom edge
  run("pdftoppm -r 72 -png -f 1 -l 1 -singlefile '" + pdf + "' '" + d.path + "/page'");
  cairo_surface_t* png = cairo_image_surface_create_from_png((d.path + "/page.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(png);
  const unsigned char* px = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  const bool rgb24 = cairo_image_surface_get_format(png) == CAIRO_FORMAT_RGB24 ||
                     cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32;
  ASSERT_TRUE(rgb24);
  // Dark pixels in a box of points (72 dpi: one pixel a point).
  auto dark = [&](double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int y = static_cast<int>(y0) + 1; y < static_cast<int>(y1); ++y)
      for (int x = static_cast<int>(x0) + 1; x < static_cast<int>(x1); ++x) {
        const unsigned char* p = px + y * stride + x * 4;
        n += (p[0] + p[1] + p[2]) < 3 * 128;
      }
    return n;
  };
  const Word& top = w[0];  // "╔══╗"
  const double cell = (top.x1 - top.x0) / 4;
  const double height = top.y1 - top.y0;
  EXPECT_GT(dark(0, 0, cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)),
            20);
  // "═" in column 2 of line 1; the blank in column 2 of line 2.
  EXPECT_GE(dark(top.x0 + cell, top.y0, top.x0 + 2 * cell, top.y1), 6);
  EXPECT_EQ(dark(top.x0 + cell, top.y0 + height, top.x0 + 2 * cell, top.y1 + height), 0);
  cairo_surface_destroy(png);
}

// The verb through the program: standard input to a PDF, and the faults of
// the output (message on stderr, exit 1, no file left behind).
TEST(PdfVerb, StdinToPdfAndOutputFaults) {
  TempDir d;
  const std::string tarven = TARVEN_PATH;
  const std::string out = d.path + "/stdin.pdf";
  EXPECT_EQ(
      run("printf 'one\\r\\n\\ftwo' | '" + tarven + "' pdf -o '" + out + "' 2>&1; echo rc=$?"),
      "rc=0\n");
  EXPECT_EQ(pdf_pages(out), (Pages{{"one"}, {"two"}}));
  EXPECT_EQ(info_field(out, "Title"), "standard input");

  { std::ofstream(d.path + "/in.prn") << "report\f"; }
  const std::string in = "'" + d.path + "/in.prn'";
  fs::create_directory(d.path + "/ro");
  fs::create_directory(d.path + "/full");
  // Root writes to a directory without write permission: a read-only mount
  // shows the fault to any user.
  ASSERT_EQ(::chmod((d.path + "/ro").c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;
  const bool mounted =
      root && ::mount("tarven-test", (d.path + "/ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  const bool small =
      root && ::mount("tarven-test", (d.path + "/full").c_str(), "tmpfs", 0, "size=8k") == 0;
  struct Case {
    const char* what;
    std::string args;
    std::string message;
    std::string dir;  // must be left empty
  };
  std::vector<Case> cases = {
      {"missing directory", in + " -o '" + d.path + "/missing/out.pdf'",
       "tarven pdf: cannot write " + d.path + "/missing/out.pdf: No such file or directory\n", ""},
      {"missing input", "'" + d.path + "/nothing.prn' -o '" + d.path + "/x.pdf'",
       "tarven pdf: cannot read " + d.path + "/nothing.prn: No such file or directory\n", ""},
      {"bad paper", in + " -o x.pdf --paper a3", "", ""},
  };
  if (!root || mounted)
    cases.push_back({"read-only directory", in + " -o '" + d.path + "/ro/out.pdf'",
                     "tarven pdf: cannot write " + d.path + "/ro/out.pdf: " +
                         (mounted ? "Read-only file system" : "Permission denied") + "\n",
                     d.path + "/ro"});
  if (small) {
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\r\n\f";
    { std::ofstream(d.path + "/big.prn") << big; }
    cases.push_back(
        {"disk full", "'" + d.path + "/big.prn' -o '" + d.path + "/full/out.pdf'",
         "tarven pdf: cannot write " + d.path + "/full/out.pdf: No space left on device\n",
         d.path + "/full"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = run("'" + tarven + "' pdf " + c.args + " 2>&1 >/dev/null; echo rc=$?");
    if (c.message.empty()) {
      EXPECT_NE(got.find("rc=2"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.message + "rc=1\n");
    }
    if (!c.dir.empty()) {
      EXPECT_TRUE(fs::is_empty(c.dir));
    }
  }
  EXPECT_FALSE(fs::exists(d.path + "/missing"));
  if (mounted) ::umount((d.path + "/ro").c_str());
  if (small) ::umount((d.path + "/full").c_str());
}

// Nothing is lost unsaid: a page longer than the head's reach runs on to
// new PDF pages (a stream without form feeds, as a spooler captures one),
// and a line wider is cut with a warning naming its page and line, exit 1,
// the document still written.
TEST(PdfVerb, LongPagesRunOnAndWideLinesAreCutAndTold) {
  TempDir d;
  const std::string tarven = TARVEN_PATH;
  std::string stream;
  Pages want(3);
  for (int i = 1; i <= 2500; ++i) {
    std::string line = "line " + std::to_string(i);
    stream += line + "\r\n";
    want[static_cast<std::size_t>((i - 1) / 1000)].push_back(line);
  }
  struct Case {
    const char* what;
    std::string stream;
    Pages pages;
    std::string told;  // on stderr, then the exit status
  };
  const std::string wide(1000, 'w');
  const Case cases[] = {
      {"2500 lines without a form feed", stream, want, "rc=0\n"},
      {"line feeds past the last line, then text",
       std::string(5000000, '\n') + "Y",
       {{"Y"}},
       "rc=0\n"},
      {"a line too wide, on the second page",
       "one\f\r\n\r\n" + wide + "LOST\r\nafter " + wide + "\r\n" + wide + " more\f",
       {{"one"}, {wide, "after " + wide.substr(6), wide}},
       "tarven pdf: page 2, line 3: cut at column 1000\n"
       "tarven pdf: page 2, line 4: cut at column 1000\n"
       "tarven pdf: page 2, line 5: cut at column 1000\nrc=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = d.path + "/in.prn", out = d.path + "/out.pdf";
    { std::ofstream(in, std::ios::binary) << c.stream; }
    fs::remove(out);
    EXPECT_EQ(run("'" + tarven + "' pdf '" + in + "' -o '" + out + "' 2>&1; echo rc=$?"), c.told);
    EXPECT_EQ(pdf_pages(out), c.pages);
  }
  // More than ten lines cut: the first ten named, then the count.
  std::string many;
  for (int i = 0; i < 12; ++i) many += wide + "x\r\n";
  { std::ofstream(d.path + "/many.prn", std::ios::binary) << many; }
  const std::string told =
      run("'" + tarven + "' pdf '" + d.path + "/many.prn' -o '" + d.path + "/many.pdf' 2>&1");
  EXPECT_NE(told.find("page 1, line 10: cut at column 1000\n"), std::string::npos) << told;
  EXPECT_EQ(told.find("line 11:"), std::string::npos) << told;
  EXPECT_NE(told.find("tarven pdf: 12 lines cut at column 1000 in all\n"), std::string::npos)
      << told;
}

// A device or pipe named as the output is written into, never replaced by
// a file renamed over it (as /dev/stdout or /dev/null would be).
TEST(PdfVerb, ADeviceOrPipeIsWrittenInPlace) {
  TempDir d;
  const std::string fifo = d.path + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(d.path + "/in.prn") << "report\f"; }
  const std::string got = run("timeout 20 cat '" + fifo + "' > '" + d.path + "/read.pdf' & '" +
                              std::string(TARVEN_PATH) + "' pdf '" + d.path + "/in.prn' -o '" +
                              fifo + "' 2>&1; echo rc=$?; wait");
  EXPECT_EQ(got, "rc=0\n");
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(pdf_pages(d.path + "/read.pdf"), (Pages{{"report"}}));
  for (const auto& e : fs::directory_iterator(d.path))
    EXPECT_EQ(e.path().filename().string().find("pipe."), std::string::npos) << e.path();
}

// From the report menu: a fault of the destination raises the printer
// fault prompt; Retry once it is mended writes the whole document, Fail
// writes nothing and fails the print, Abort ends the program.
TEST(PdfReports, DestinationFaultsRaiseThePrompt) {
  const int answers[] = {'R', 'F', 'A'};
  for (int answer : answers) {
    SCOPED_TRACE(static_cast<char>(answer));
    harness::Session s;
    register_with_accents();
    const std::string dir = s.dir() + "/later";
    printer::set_destination("pdf:" + dir + "/agencies.pdf");
    store::set_error(0);
    s.term().push({keys::kEnter, answer, keys::kCtrlEsc});
    if (answer == 'R') fs::create_directory(dir);  // mended before the answer
    if (answer == 'A') {
      try {
        MNUREPORTS();
        ADD_FAILURE() << "Abort did not end the program";
      } catch (const harness::ProgramEnded& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.message.find("Cannot write the PDF"), std::string::npos) << e.message;
      }
      EXPECT_FALSE(fs::exists(dir));
      continue;
    }
    MNUREPORTS();
    EXPECT_FALSE(s.term().ran_out());
    if (answer == 'R') {
      EXPECT_EQ(store::errorcode(), 0);
      EXPECT_EQ(page_count(dir + "/agencies.pdf"), 4);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    } else {
      EXPECT_EQ(store::errorcode(), store::kWriteFailed);
      EXPECT_FALSE(fs::exists(dir));
    }
  }
}

}  // namespace
