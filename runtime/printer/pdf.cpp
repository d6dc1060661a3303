#include "runtime/printer/pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/cp437.h"
#include "runtime/files.h"
#include "runtime/store/output.h"
#include "runtime/store/store.h"

namespace printer {
namespace {

constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMargin = 12 * kPointsPerMm;
constexpr double kMaxFontSize = 12;
// No input can make a page of unbounded size: a page runs on to the next
// one past its last line, and a line is cut at its last column (said).
constexpr int kMaxColumns = kPdfColumns;
constexpr int kMaxLines = kPdfLines;
constexpr std::size_t kCutsNamed = 10;

struct PaperSize {
  double width, height;  // points
};
PaperSize size_of(Paper p) {
  return p == Paper::kLetter ? PaperSize{612, 792} : PaperSize{595.276, 841.890};
}

// One printer page as the head left it: rows of code page 437 bytes, a
// blank where nothing was struck.
struct Page {
  std::vector<std::string> rows;  // the first `used` hold this page
  int used = 0;                   // rows up to the last one struck
  int lines = 0;                  // line positions the stream reached on this page
  int width = 0;                  // the last column struck, from 1
  bool printed = false;
};

// Reads a stream and hands over each printed page. The page handed over is
// only valid during the call; its storage is reused for the next one.
class Interpreter {
 public:
  template <class OnPage>
  bool run(std::FILE* in, OnPage&& on_page) {
    clear();
    pages_ = 0;
    cuts_ = {};
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(buf[i]);
        if (b == '\r') {
          col_ = 0;
        } else if (b == '\n') {
          // Continuous paper: past the last line the page goes on to the
          // next, at the same column.
          if (++row_ == kMaxLines) {
            const int col = col_;
            finish(on_page);
            col_ = col;
          }
        } else if (b == '\f') {
          finish(on_page);
        } else if (b == ' ') {
          col_ = std::min(col_ + 1, kMaxColumns);
        } else if (b > ' ' && b < 0xFF) {
          strike(b);
        }
      }
    }
    if (std::ferror(in)) return false;
    finish(on_page);
    return true;
  }

  // The lines cut at the last column in the last run.
  const PdfCuts& cuts() const { return cuts_; }

 private:
  void clear() {
    for (int r = 0; r < page_.used; ++r) page_.rows[static_cast<std::size_t>(r)].clear();
    page_.used = page_.lines = page_.width = 0;
    page_.printed = false;
    row_ = col_ = 0;
    cut_row_ = -1;
  }
  void strike(unsigned char b) {
    if (col_ >= kMaxColumns) {
      // Counted once a line; the page is printed even if nothing else is.
      if (cut_row_ != row_) {
        cut_row_ = row_;
        if (cuts_.named.size() < kCutsNamed) cuts_.named.push_back({pages_ + 1, row_ + 1});
        ++cuts_.lines;
      }
      if (page_.rows.size() <= static_cast<std::size_t>(row_))
        page_.rows.resize(static_cast<std::size_t>(row_) + 1);
      page_.used = std::max(page_.used, row_ + 1);
      page_.printed = true;
      return;
    }
    auto r = static_cast<std::size_t>(row_), c = static_cast<std::size_t>(col_);
    if (page_.rows.size() <= r) page_.rows.resize(r + 1);
    std::string& line = page_.rows[r];
    if (line.size() <= c) line.resize(c + 1, ' ');
    line[c] = static_cast<char>(b);
    page_.used = std::max(page_.used, row_ + 1);
    page_.printed = true;
    page_.width = std::max(page_.width, col_ + 1);
    ++col_;
  }
  template <class OnPage>
  void finish(OnPage& on_page) {
    if (page_.printed) {
      // Lines fed after the last struck one count too: they are paper.
      page_.lines = std::max(page_.used, row_);
      on_page(page_);
      ++pages_;
    }
    clear();  // the next page starts at its top left
  }

  Page page_;
  int row_ = 0, col_ = 0;
  int pages_ = 0;     // pages handed over in this run
  int cut_row_ = -1;  // the row of this page last cut (a line counts once)
  PdfCuts cuts_;
};

// The font, looked up once: fontconfig names the file, cairo embeds it.
cairo_font_face_t* font_face(std::string& why) {
  static cairo_font_face_t* face = nullptr;
  static std::string missing;
  if (face != nullptr || !missing.empty()) {
    why = missing;
    return face;
  }
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* got = FcFontMatch(nullptr, want, &result);
  FcPatternDestroy(want);
  FcChar8* family = nullptr;
  if (got == nullptr || FcPatternGetString(got, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), kFamily) != 0) {
    missing = std::string("the font ") + kFamily + " is not installed (fonts-dejavu-core)";
    if (got != nullptr) FcPatternDestroy(got);
    why = missing;
    return nullptr;
  }
  face = cairo_ft_font_face_create_for_pattern(got);
  FcPatternDestroy(got);
  return face;
}

struct Sink {
  std::FILE* out;
  int error = 0;
};
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (std::fwrite(data, 1, length, sink->out) == length) return CAIRO_STATUS_SUCCESS;
  sink->error = errno != 0 ? errno : EIO;
  return CAIRO_STATUS_WRITE_ERROR;
}

// Cell geometry of the font at size 1.
struct Metrics {
  double advance, ascent, pitch;
};

}  // namespace

std::string render_pdf(std::FILE* in, std::FILE* out, const PdfOptions& options, PdfCuts* cuts) {
  std::string why;
  cairo_font_face_t* face = font_face(why);
  if (face == nullptr) return why;

  // First pass: the widest line and the longest page.
  Interpreter reader;
  int cols = 0, lines = 0;
  if (!reader.run(in, [&](const Page& p) {
        cols = std::max(cols, p.width);
        lines = std::max(lines, p.lines);
      }))
    return std::strerror(errno != 0 ? errno : EIO);
  if (cuts != nullptr) *cuts = reader.cuts();
  if (std::fseek(in, 0, SEEK_SET) != 0) return std::strerror(errno);

  const PaperSize paper = size_of(options.paper);
  Sink sink{out};
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(write_to, &sink, paper.width, paper.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Harrowdale");
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, 1);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "M", &te);
  const Metrics m{te.x_advance, fe.ascent, fe.ascent + fe.descent};
  double size = kMaxFontSize;
  if (cols > 0) size = std::min(size, (paper.width - 2 * kMargin) / (cols * m.advance));
  if (lines > 0) size = std::min(size, (paper.height - 2 * kMargin) / (lines * m.pitch));
  cairo_set_font_size(cr, size);
  cairo_set_source_rgb(cr, 0, 0, 0);

  // The glyph of each byte, found once.
  unsigned long glyph_of[256] = {};
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  for (int b = 0x21; b < 0xFF; ++b) {
    const std::string utf8 = rt::cp437_to_utf8(static_cast<std::uint8_t>(b));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1)
      glyph_of[b] = glyphs[0].index;
    cairo_glyph_free(glyphs);
  }

  // Second pass: each page drawn as one run of glyphs, then released.
  const double advance = m.advance * size, pitch = m.pitch * size;
  const double top = kMargin + m.ascent * size;
  std::vector<cairo_glyph_t> run;
  int pages = 0;
  bool read_ok = reader.run(in, [&](const Page& p) {
    run.clear();
    for (std::size_t r = 0; r < static_cast<std::size_t>(p.used); ++r) {
      const std::string& row = p.rows[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        const auto b = static_cast<unsigned char>(row[c]);
        if (b != ' ')
          run.push_back({glyph_of[b], kMargin + static_cast<double>(c) * advance,
                         top + static_cast<double>(r) * pitch});
      }
    }
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
    cairo_show_page(cr);
    ++pages;
  });
  if (read_ok && pages == 0) cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!read_ok) return std::strerror(errno != 0 ? errno : EIO);
  if (sink.error != 0) return std::strerror(sink.error);
  if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);
  return "";
}

std::string write_pdf(std::FILE* in, const std::string& path, const PdfOptions& options,
                      PdfCuts* cuts) {
  store::Output output;
  if (int err = output.open(path); err != 0) {
    if (err == EPERM && !output.refused().empty())
      return "it is " + store::describe_own(output.refused());
    return std::strerror(err);
  }
  const int copy = ::dup(output.fd());
  std::FILE* out = copy < 0 ? nullptr : ::fdopen(copy, "wb");
  if (out == nullptr) {
    std::string why = std::strerror(errno);
    if (copy >= 0) ::close(copy);
    return why;
  }
  std::string why = render_pdf(in, out, options, cuts);
  if (std::fclose(out) != 0 && why.empty()) why = std::strerror(errno);
  if (int err = why.empty() ? output.commit(true) : 0; err != 0) why = std::strerror(err);
  return why;
}

}  // namespace printer
