#include "reports/writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"

namespace report {
namespace {

struct Token {
  enum Kind { kLine, kByte } kind;
  int line = 0;
  char byte = 0;
};

// Parses "L1 LF CR ..." into tokens. Declarations are ours and fixed, so an
// unknown token is a programming error: it is kept visible as '?' bytes
// rather than silently dropped.
std::vector<Token> tokens(std::string_view bytes) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && bytes[i] == ' ') ++i;
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != ' ') ++j;
    std::string_view t = bytes.substr(i, j - i);
    i = j;
    if (t.empty()) continue;
    if (t == "LF") {
      out.push_back({Token::kByte, 0, '\n'});
    } else if (t == "CR") {
      out.push_back({Token::kByte, 0, '\r'});
    } else if (t == "FF") {
      out.push_back({Token::kByte, 0, '\f'});
    } else if (t.size() > 1 && t[0] == 'L') {
      out.push_back({Token::kLine, std::atoi(std::string(t.substr(1)).c_str())});
    } else {
      out.push_back({Token::kByte, 0, '?'});
    }
  }
  return out;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Copies n bytes of a text value, each control byte as a blank: in a slot it
// is data (another tool may have stored it), and only a structure's own CR,
// LF and FF may move the paper. A value that is all NUL is the lowest value
// a buffer is cleared to before any record is read, not stored data: it
// prints as it is.
void copy_text(char* at, const Source& s, std::size_t n) {
  std::memcpy(at, s.text, n);
  if (std::none_of(at, at + n, is_control)) return;
  if (std::all_of(s.text, s.text + s.size, [](char c) { return c == '\0'; })) return;
  std::replace_if(at, at + n, is_control, ' ');
}

// The printed value of a slot, cut or padded to its width.
void put(char* at, int width, const Source& s) {
  auto w = static_cast<std::size_t>(width);
  switch (s.kind) {
    case Source::kText: {
      std::size_t n = std::min<std::size_t>(s.size, w);
      copy_text(at, s, n);
      std::memset(at + n, ' ', w - n);
      break;
    }
    case Source::kDate: {
      std::string p = dates::picture(*s.date);
      std::size_t n = std::min(p.size(), w);
      std::memcpy(at, p.data(), n);
      std::memset(at + n, ' ', w - n);
      break;
    }
    case Source::kNumber: {
      std::string v = std::to_string(*s.number);
      if (v.size() > w) {
        std::memset(at, '*', w);
      } else {
        std::memset(at, ' ', w - v.size());
        std::memcpy(at + (w - v.size()), v.data(), v.size());
      }
      break;
    }
  }
}

void write(const std::string& bytes) {
  if (!bytes.empty()) printer::write(bytes);
}

// Reused for every structure printed: no allocation per line.
std::string g_out;

void emit(const Structure& s) {
  g_out.clear();
  s.append_to(g_out);
  write(g_out);
}

// Step 2: the page heading.
void heading(Report& r) {
  if (r.page != nullptr) {
    ++*r.page;
    *r.line = 1;
  }
  if (r.heading != nullptr) {
    emit(*r.heading);
    if (r.line != nullptr) *r.line = static_cast<std::int16_t>(r.heading->lines() + 1);
  }
  r.count = 0;
}

// Step 4: the fill to the body length, then the page footer.
void footer(Report& r) {
  if (r.footer == nullptr) return;
  int fill = std::max(0, r.body_length - r.count);
  g_out.assign(1, '\r');
  g_out.append(static_cast<std::size_t>(fill), '\n');
  r.footer->append_to(g_out);
  write(g_out);
  int grown = fill + r.footer->lines();
  if (r.line != nullptr) *r.line = static_cast<std::int16_t>(*r.line + grown);
  r.count += grown;
}

}  // namespace

std::string hyphens(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

Structure::Structure(std::string_view bytes, std::vector<Text> texts, std::vector<Slot> slots) {
  // The text of each line: blanks to the last column of its last item, then
  // the literal texts.
  auto line_text = [&](int n) {
    std::size_t width = 0;
    for (const auto& t : texts)
      if (t.line == n) width = std::max(width, static_cast<std::size_t>(t.col - 1) + t.text.size());
    for (const auto& s : slots)
      if (s.line == n) width = std::max(width, static_cast<std::size_t>(s.col - 1 + s.width));
    std::string l(width, ' ');
    for (const auto& t : texts)
      if (t.line == n) l.replace(static_cast<std::size_t>(t.col - 1), t.text.size(), t.text);
    return l;
  };
  for (const Token& t : tokens(bytes)) {
    if (t.kind == Token::kByte) {
      image_ += t.byte;
      if (t.byte == '\n') ++lines_;
      continue;
    }
    std::size_t start = image_.size();
    image_ += line_text(t.line);
    for (const auto& s : slots)
      if (s.line == t.line)
        slots_.push_back({start + static_cast<std::size_t>(s.col - 1), s.width, s.source});
  }
}

void Structure::append_to(std::string& out) const {
  std::size_t base = out.size();
  out.append(image_);
  for (const auto& p : slots_) put(out.data() + base + p.offset, p.width, p.source);
}

void open(Report& r) {
  printer::open();
  r.is_open = true;
  r.count = 0;
  if (r.page != nullptr) {
    *r.line = 1;
    *r.page = 0;
  }
  heading(r);
}

void print(Report& r, const Structure& s) {
  if (!r.is_open) open(r);
  if (&s == r.heading) {
    heading(r);
    return;
  }
  if (&s == r.footer) {
    footer(r);
    return;
  }
  int n = s.lines();
  if (r.body_length != 0 && r.count + n > r.body_length) {
    if (r.count <= r.body_length) footer(r);
    heading(r);
  }
  emit(s);
  if (r.line != nullptr) *r.line = static_cast<std::int16_t>(*r.line + n);
  r.count += n;
}

void close(Report& r) {
  if (!r.is_open) return;
  footer(r);
  printer::close();
  r.is_open = false;
}

bool stopped(Report& r) {
  while (screen::key_waiting()) {
    if (screen::read_key() == keys::kCtrlEsc) {
      close(r);
      return true;
    }
  }
  return false;
}

void reset_printer() {
  static const Structure kReset("CR LF CR FF CR");
  static Report reset{nullptr, nullptr, 60};
  print(reset, kReset);
  close(reset);
}

}  // namespace report
