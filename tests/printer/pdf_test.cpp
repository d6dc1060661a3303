// Reports printed to a "pdf:" destination, read back with poppler: the text
// of each page against the printer stream's page, the page count, a page
// drawn, and the faults of the destination.
#include "runtime/printer/pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/term/cp437.h"
#include "tests/reports/fixture.h"
#include "tests/support/harness.h"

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
      line += term::cp437_to_utf8(b);
    }
  }
  add_line(pages.back(), line);
  std::erase_if(pages, [](const auto& p) { return p.empty(); });
  return pages;
}

// The width of a character cell: a word's box over its length.
double cell_width(const std::string& pdf) {
  std::smatch m;
  std::string boxes = run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  if (!std::regex_search(boxes, m,
                         std::regex("<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" "
                                    "xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([!-~]+)</word>")))
    return 0;
  return (std::stod(m[2]) - std::stod(m[1])) / static_cast<double>(m[3].length());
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
  const std::string pitch = std::to_string(cell_width(pdf));
  for (char ch : run("pdftotext -layout -fixed " + pitch + " '" + pdf + "' -")) {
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

int page_count(const std::string& pdf) {
  std::smatch m;
  std::string info = run("pdfinfo '" + pdf + "'");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

std::string info_field(const std::string& pdf, const std::string& field) {
  std::smatch m;
  std::string info = run("pdfinfo '" + pdf + "'");
  return std::regex_search(info, m, std::regex(field + ":\\s+([^\\n]*)")) ? m[1].str() : "";
}

// A register with three agencies, accented names (code page 437) and more
// branches and current contacts than one page holds.
void register_with_accents() {
  const char* places[] = {"Londres",   "Z\x81rich", "Gen\x8Ave", "K\x94ln",
                          "M\xA0laga", "Br\x81gge", "Li\x8Age"};
  for (int i = 0; i < 7; ++i) {
    std::string code = "0" + std::to_string(i + 1);
    fixture::location(code.c_str(), places[i]);
    fixture::branch({"AAA", code.c_str(), "0100 200300", "Tr\x8As bien"});
  }
  fixture::agency("AAA", "Agence G\x82n\x82rale", "S\x96r");
  fixture::agency("BBB", "B\x81ro M\x81ller");
  fixture::agency("CCC", "Ca\xA4\x61\x64\x61 Trading");
  fixture::branch({"BBB", "02", "0400 500600"});
  fixture::branch({"CCC", "03"});
  fixture::staff("AAA", "01", "JS", "Jos\x82 Mu\xA4oz");
  for (int i = 0; i < 40; ++i) {
    const char* agency = i < 30 ? "AAA" : "BBB";
    const char* place = i < 30 ? "01" : "02";
    fixture::contact(agency, place, dates::day_number(2026, 11, 1) + i, "JS",
                     ("R\x82union n\xF8" + std::to_string(i)).c_str(), "Y", "Y");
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
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/report-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.pdf$")))
        << pdf;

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

}  // namespace
