// tarven search: contacts whose Concise Detail or details hold a text,
// ignoring case, in key order. Exit 0 when something was found, 1 when
// nothing (as grep).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>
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

// What a contact must be to be listed: its text folded as fold_into does.
struct Query {
  std::string needle;
  std::int32_t from = 0, to = 0;
  bool current = false;
};

// Whether contact c is one to list; `matched` gets the lines of its details
// that hold the text, indented. `folded` is room to work in.
bool listed(const Query& q, const ContactRecord& c, std::string& folded, std::string& matched) {
  matched.clear();
  std::int32_t date = c.CNTCTDATE;
  if ((q.from != 0 && date < q.from) || (q.to != 0 && date > q.to)) return false;
  if (q.current && !(c.NOTIFY == "Y")) return false;
  fold_into(c.INFO.view(), folded);
  bool in_info = holds(folded, q.needle);
  fold_into({c.MEMO.c, sizeof c.MEMO}, folded);
  if (!in_info && !holds(folded, q.needle)) return false;
  // A match in the details must lie within one of their lines.
  for (int r = 0; r < kMemoLines; ++r) {
    std::size_t at = static_cast<std::size_t>(r * kMemoWidth);
    if (!holds(std::string_view(folded).substr(at, kMemoWidth), q.needle)) continue;
    matched += "    ";
    append_utf8(matched, trim_right({c.MEMO.c + at, static_cast<std::size_t>(kMemoWidth)}));
    matched += '\n';
  }
  return in_info || !matched.empty();
}

// A contact found: CONTACTKEY's bytes (ordered as the key) and its number.
struct Hit {
  std::array<char, 9> key;
  std::int32_t recno;
};

// Adds contact c (the record in f's buffer) to hits when it is one to list.
void take(const DataFile& f, const Query& q, std::int32_t recno, std::string& folded,
          std::string& matched, std::vector<Hit>& hits) {
  const auto& c = *static_cast<const ContactRecord*>(f.record);
  // Records without a key are not in the key order either.
  if (c.AGENCYCODE.blank() && c.LOCATIONCODE.blank() && c.CNTCTDATE == 0) return;
  if (!listed(q, c, folded, matched)) return;
  Hit h{{}, recno};
  std::string key = key_bytes(f);
  std::memcpy(h.key.data(), key.data(), h.key.size());
  hits.push_back(h);
}

// The contacts of one part to list; false on a failure, which the caller
// leaves to a reading through the sequence to report. `progress` (one part's
// only) shows the rows all parts have read.
bool search_part(store::Part& part, const Query& q, std::vector<Hit>& hits,
                 std::atomic<std::int64_t>& seen, Progress* progress) {
  ContactRecord c;
  DataFile f = kDataFiles[3];
  f.record = &c;
  std::string folded, matched;
  std::int32_t recno = 0;
  const unsigned char *record, *memo;
  int rc;
  while ((rc = part.next(recno, record, memo)) == 0) {
    const std::int64_t n = seen.fetch_add(1, std::memory_order_relaxed) + 1;
    if (progress) progress->tick(n);
    std::memcpy(static_cast<void*>(&c), record, offsetof(ContactRecord, MEMO));
    std::memcpy(c.MEMO.c, memo, sizeof c.MEMO);
    take(f, q, recno, folded, matched, hits);
  }
  return rc == store::kNotAvailable;
}

// The contacts of the whole file to list, a list for each part, read in
// parts at once where the store can; false when it cannot or a part failed.
bool search_in_parts(const Query& q, std::vector<std::vector<Hit>>& found, Progress& progress) {
  const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<std::unique_ptr<store::Part>> parts = store::parts(CONTACT, n);
  if (parts.size() < 2) return false;
  found.assign(parts.size(), {});
  std::vector<char> ok(parts.size());
  std::atomic<std::int64_t> seen{0};
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < parts.size(); ++i)
    others.emplace_back([&, i] { ok[i] = search_part(*parts[i], q, found[i], seen, nullptr); });
  ok[0] = search_part(*parts[0], q, found[0], seen, &progress);
  for (std::thread& t : others) t.join();
  parts.clear();  // the file is this thread's again
  return std::count(ok.begin(), ok.end(), 0) == 0;
}

// The stretches of the needle that a server may filter on first: bytes the
// matcher's own fold leaves alone (printable ASCII, not the blank, which
// stored text loses at its end) and that no other byte folds to but the
// other case of an ASCII letter. A record the matcher takes holds each of
// them in order, whatever else the fold makes alike.
std::vector<std::string> pieces_of(const std::string& needle) {
  std::string every(256, '\0'), folded;
  for (int c = 0; c < 256; ++c) every[static_cast<std::size_t>(c)] = static_cast<char>(c);
  fold_into(every, folded);
  bool alone[256] = {};
  for (int b = 0x21; b < 0x7f; ++b) alone[b] = static_cast<unsigned char>(folded[b]) == b;
  for (int c = 0; c < 256; ++c) {
    const auto to = static_cast<unsigned char>(folded[static_cast<std::size_t>(c)]);
    const bool other_case = c >= 'A' && c <= 'Z' && to == c + ('a' - 'A');
    if (to != c && !other_case) alone[to] = false;
  }
  std::vector<std::string> out(1);
  for (char ch : needle) {
    if (alone[static_cast<unsigned char>(ch)])
      out.back() += ch;
    else if (!out.back().empty())
      out.emplace_back();
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

// The contacts to list, from the rows a server's filter gives (one list);
// false when the store has no such filter or the reading failed.
bool search_holding(const Query& q, std::vector<std::vector<Hit>>& found, Progress& progress) {
  const store::FileDecl& d = CONTACT.decl();
  std::vector<int> info;
  for (std::size_t i = 0; i < d.fields.size(); ++i)
    if (d.fields[i].offset == offsetof(ContactRecord, INFO)) info.push_back(static_cast<int>(i));
  std::unique_ptr<store::Part> part = store::holding(CONTACT, info, true, pieces_of(q.needle));
  if (!part) return false;
  found.assign(1, {});
  std::atomic<std::int64_t> seen{0};
  return search_part(*part, q, found[0], seen, &progress);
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

  Query q{needle, from, to, current};
  std::string folded, line;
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
      if (listed(q, CON, folded, matched)) emit(matched);
    }
  } else {
    // The whole file is read in record-number order, which is much cheaper
    // than following the key (in parts at once where the store can); the
    // contacts found are then listed in key order.
    std::vector<std::vector<Hit>> found;
    if (!search_holding(q, found, progress) && !search_in_parts(q, found, progress)) {
      found.assign(1, {});
      seen = 0;
      store::set(CONTACT);
      while (store::next(CONTACT) == 0) {
        progress.tick(++seen);
        take(f, q, store::pointer(CONTACT), folded, matched, found[0]);
      }
    }
    // Each list sorted, then merged as listed: no copy of them all.
    auto before = [](const Hit& a, const Hit& b) {
      return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    };
    for (std::vector<Hit>& part : found) std::sort(part.begin(), part.end(), before);
    std::vector<std::size_t> at(found.size());
    for (;;) {
      std::size_t first = found.size();
      for (std::size_t i = 0; i < found.size(); ++i)
        if (at[i] < found[i].size() &&
            (first == found.size() || before(found[i][at[i]], found[first][at[first]])))
          first = i;
      if (first == found.size()) break;
      const Hit& h = found[first][at[first]++];
      if (store::get(CONTACT, h.recno) == 0 && listed(q, CON, folded, matched)) emit(matched);
    }
  }
  if (!writer.finish()) {
    say("standard output: write error");
    return kCannotRun;
  }
  return found > 0 ? kDone : kProblems;
}

}  // namespace cli
