// tarven search: contacts whose Concise Detail or details hold a text,
// ignoring case, in key order. Exit 0 when something was found, 1 when
// nothing (as grep).
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "cli/formats.h"
#include "cli/text.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// The text with every letter's case folded, into out (same length). ASCII
// letters in a loop the compiler vectorises; the table only where a byte
// above 0x7F is.
void fold_into(std::string_view in, std::string& out) {
  static const unsigned char* const table = fold_table();
  out.resize(in.size());
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  const auto* from = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  unsigned char high = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = from[i];
    to[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    high |= c;
  }
  if (high & 0x80)
    for (std::size_t i = 0; i < n; ++i)
      if (from[i] & 0x80) to[i] = table[from[i]];
}

bool holds(std::string_view folded_text, const std::string& needle) {
  return memmem(folded_text.data(), folded_text.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

int run_search(int argc, char** argv) {
  CLI::App app{"Lists the contacts whose Concise Detail or details hold TEXT, ignoring case."};
  prepare(app, "search");
  std::string text, from_text, to_text, agency, format_name = "text";
  bool current = false;
  app.add_option("TEXT", text, "the text to look for")->required();
  app.add_option("--from", from_text, "first contact date (ISO or day/month/year)");
  app.add_option("--to", to_text, "last contact date");
  app.add_flag("--current", current, "only current contacts (Current? = Y)");
  app.add_option("--agency", agency, "only this agency's contacts");
  app.add_option("--format", format_name, "text (default), csv or jsonl")
      ->check(CLI::IsMember({"text", "csv", "jsonl"}));
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;

  std::int32_t from = 0, to = 0;
  if (!read_date(from_text, from) || !read_date(to_text, to)) {
    say("--from and --to take a date such as 2026-12-22 or 22/12/26");
    return kCannotRun;
  }
  std::string needle, code;
  // Text no record can hold matches nothing.
  bool possible = to_cp437(fold_unicode(text), needle).empty() && to_cp437(agency, code).empty() &&
                  code.size() <= CON.AGENCYCODE.size;
  fold_into(std::string(needle), needle);
  upper_ascii(code);
  if (text.empty()) {
    say("TEXT must not be empty");
    return kCannotRun;
  }
  const DataFile& f = kDataFiles[3];
  if (int rc = open_for_reading({&f}); rc != 0) return rc;
  Format format = Format::kText;
  format_of(format_name, format);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  RowWriter writer(stdout, format, f);
  if (format == Format::kCsv) writer.header();

  const std::size_t memo_size = sizeof CON.MEMO;
  std::string folded, line;
  // Whether the contact in the buffer is one to list; `matched` gets the
  // lines of its details that hold the text, indented.
  auto test = [&](std::string& matched) {
    matched.clear();
    std::int32_t date = CON.CNTCTDATE;
    if ((from != 0 && date < from) || (to != 0 && date > to)) return false;
    if (current && !(CON.NOTIFY == "Y")) return false;
    fold_into(CON.INFO.view(), folded);
    bool in_info = holds(folded, needle);
    fold_into({CON.MEMO.c, memo_size}, folded);
    if (!in_info && !holds(folded, needle)) return false;
    // A match in the details must lie within one of their lines.
    for (int r = 0; r < kMemoLines; ++r) {
      std::size_t at = static_cast<std::size_t>(r * kMemoWidth);
      if (!holds(std::string_view(folded).substr(at, kMemoWidth), needle)) continue;
      matched += "    ";
      append_utf8(matched, trim_right({CON.MEMO.c + at, static_cast<std::size_t>(kMemoWidth)}));
      matched += '\n';
    }
    return in_info || !matched.empty();
  };
  std::int64_t found = 0, seen = 0;
  auto emit = [&](const std::string& matched) {
    ++found;
    if (format != Format::kText) return writer.row();
    line = iso_date(CON.CNTCTDATE);
    for (std::string_view code :
         {CON.AGENCYCODE.view(), CON.LOCATIONCODE.view(), CON.STAFFCODE.view()}) {
      line += ' ';
      append_utf8(line, code);
    }
    line += ' ';
    append_utf8(line, trim_right(CON.INFO.view()));
    line += '\n';
    line += matched;
    std::fwrite(line.data(), 1, line.size(), stdout);
  };
  Progress progress("search", f.file);
  std::string matched;
  if (!possible) {
  } else if (!agency.empty()) {
    // An agency's contacts are one stretch of the key.
    Str<3> wanted(code);
    store::clear(CONTACT);
    CON.AGENCYCODE = wanted;
    store::set(CONTACTKEY, CONTACTKEY);
    while (store::next(CONTACT) == 0 && CON.AGENCYCODE == wanted) {
      progress.tick(++seen);
      if (test(matched)) emit(matched);
    }
  } else {
    // The whole file is read front to back in record-number order, which
    // is much cheaper than following the key; the contacts found are then
    // listed in key order.
    struct Hit {
      std::array<char, 9> key;  // CONTACTKEY's bytes, ordered as the key
      std::int32_t recno;
    };
    std::vector<Hit> hits;
    store::set(CONTACT);
    while (store::next(CONTACT) == 0) {
      progress.tick(++seen);
      // Records without a key are not in the key order either.
      if (CON.AGENCYCODE.blank() && CON.LOCATIONCODE.blank() && CON.CNTCTDATE == 0) continue;
      if (!test(matched)) continue;
      Hit h{{}, store::pointer(CONTACT)};
      std::string key = key_bytes(f);
      std::memcpy(h.key.data(), key.data(), h.key.size());
      hits.push_back(h);
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    for (const Hit& h : hits)
      if (store::get(CONTACT, h.recno) == 0 && test(matched)) emit(matched);
  }
  if (!writer.finish()) {
    say("standard output: write error");
    return kCannotRun;
  }
  return found > 0 ? kDone : kProblems;
}

}  // namespace cli
