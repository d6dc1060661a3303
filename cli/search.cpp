// tarven search: contacts whose Concise Detail or details hold a text,
// ignoring case, in key order. Exit 0 when something was found, 1 when
// nothing (as grep).
#include <cstring>
#include <string_view>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "cli/formats.h"
#include "cli/text.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// The text with every letter's case folded, into out (same length).
void fold_into(std::string_view in, std::string& out) {
  out.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = static_cast<char>(fold(static_cast<unsigned char>(in[i])));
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
  bool possible = to_cp437(text, needle).empty() && to_cp437(agency, code).empty() &&
                  code.size() <= CON.AGENCYCODE.size;
  fold_into(std::string(needle), needle);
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

  // With an agency the scan covers its contacts only.
  Str<3> wanted(code);
  if (!agency.empty()) {
    store::clear(CONTACT);
    CON.AGENCYCODE = wanted;
    store::set(CONTACTKEY, CONTACTKEY);
  } else {
    store::set(CONTACTKEY);
  }
  std::int64_t found = 0, seen = 0;
  std::string folded, line;
  Progress progress("search", -1);
  const std::size_t memo_size = sizeof CON.MEMO;
  while (possible && store::next(CONTACT) == 0) {
    progress.tick(++seen);
    if (!agency.empty() && !(CON.AGENCYCODE == wanted)) break;
    std::int32_t date = CON.CNTCTDATE;
    if ((from != 0 && date < from) || (to != 0 && date > to)) continue;
    if (current && !(CON.NOTIFY == "Y")) continue;
    fold_into(CON.INFO.view(), folded);
    bool in_info = holds(folded, needle);
    fold_into({CON.MEMO.c, memo_size}, folded);
    bool in_memo = holds(folded, needle);
    if (!in_info && !in_memo) continue;
    // A match must lie within one line of the details.
    std::string matched;
    for (int r = 0; in_memo && r < kMemoLines; ++r) {
      std::size_t at = static_cast<std::size_t>(r * kMemoWidth);
      if (!holds(std::string_view(folded).substr(at, kMemoWidth), needle)) continue;
      matched += "    ";
      append_utf8(matched, trim_right({CON.MEMO.c + at, static_cast<std::size_t>(kMemoWidth)}));
      matched += '\n';
    }
    if (!in_info && matched.empty()) continue;
    ++found;
    if (format != Format::kText) {
      writer.row();
      continue;
    }
    line = iso_date(date);
    line += ' ';
    append_utf8(line, CON.AGENCYCODE.view());
    line += ' ';
    append_utf8(line, CON.LOCATIONCODE.view());
    line += ' ';
    append_utf8(line, CON.STAFFCODE.view());
    line += ' ';
    append_utf8(line, trim_right(CON.INFO.view()));
    line += '\n';
    line += matched;
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (!writer.finish()) {
    say("standard output: write error");
    return kCannotRun;
  }
  return found > 0 ? kDone : kProblems;
}

}  // namespace cli
