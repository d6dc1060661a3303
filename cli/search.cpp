// tarven search: contacts whose Concise Detail or details hold a text,
// ignoring case and accents (rt::search_fold), in key order. Exit 0 when
// something was found, 1 when nothing (as grep).
#include "cli/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "cli/formats.h"
#include "cli/text.h"
#include "runtime/fold.h"
#include "runtime/store/store.h"

namespace cli {

// The agencies and staff members whose names hold the text (--names), by
// the bytes of their keys.
struct Names {
  std::unordered_set<std::string> agencies, staff;
  bool name(const ContactRecord& c) const {
    if (agencies.count(std::string(c.AGENCYCODE.c, sizeof c.AGENCYCODE.c))) return true;
    if (staff.empty() || c.STAFFCODE.blank()) return false;
    std::string key(c.AGENCYCODE.c, sizeof c.AGENCYCODE.c);
    key.append(c.LOCATIONCODE.c, sizeof c.LOCATIONCODE.c)
        .append(c.STAFFCODE.c, sizeof c.STAFFCODE.c);
    return staff.count(key) != 0;
  }
};

namespace {

bool holds(std::string_view folded_text, const std::string& needle) {
  return memmem(folded_text.data(), folded_text.size(), needle.data(), needle.size()) != nullptr;
}

// The agencies and staff members whose names hold the needle.
void find_names(const std::string& needle, Names& names) {
  std::string folded;
  store::set(AGENCYKEY);
  while (store::next(AGENCY) == 0) {
    rt::search_fold_cp437(AGY.AGENCYNAME.view(), folded);
    if (holds(folded, needle)) names.agencies.emplace(AGY.AGENCYCODE.c, sizeof AGY.AGENCYCODE.c);
  }
  store::set(STAFFKEY);
  while (store::next(STAFF) == 0) {
    rt::search_fold_cp437(STA.STAFFNAME.view(), folded);
    if (!holds(folded, needle)) continue;
    std::string key(STA.AGENCYCODE.c, sizeof STA.AGENCYCODE.c);
    key.append(STA.BRANCHCODE.c, sizeof STA.BRANCHCODE.c)
        .append(STA.INITIALS.c, sizeof STA.INITIALS.c);
    names.staff.insert(key);
  }
}

}  // namespace

bool text_holds(std::string_view cp437, const std::string& needle, std::string& folded) {
  rt::search_fold_cp437(cp437, folded);
  return holds(folded, needle);
}

bool listed(const Query& q, const ContactRecord& c, std::string& folded, std::string& matched) {
  matched.clear();
  std::int32_t date = c.CNTCTDATE;
  if ((q.from != 0 && date < q.from) || (q.to != 0 && date > q.to)) return false;
  if (q.current && !(c.NOTIFY == "Y")) return false;
  rt::search_fold_cp437(c.INFO.view(), folded);
  const bool in_info = holds(folded, q.needle) || (q.names && q.names->name(c));
  rt::search_fold_cp437({c.MEMO.c, sizeof c.MEMO}, folded);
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

bool make_needle(const std::string& text, std::string& needle) {
  return rt::search_fold_utf8(text, needle);
}
namespace {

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
bool search_in_parts(const Query& q, std::vector<std::vector<Hit>>& found, Progress* progress) {
  const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<std::unique_ptr<store::Part>> parts = store::parts(CONTACT, n);
  if (parts.size() < 2) return false;
  found.assign(parts.size(), {});
  std::vector<char> ok(parts.size());
  std::atomic<std::int64_t> seen{0};
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < parts.size(); ++i)
    others.emplace_back(
        [&, i] { ok[i] = search_part(*parts[i], q, found[i], seen, nullptr) ? 1 : 0; });
  ok[0] = search_part(*parts[0], q, found[0], seen, progress) ? 1 : 0;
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
  rt::search_fold_cp437(every, folded);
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
// false when the store has no such filter or the reading failed, and with
// --names, whose contacts need not hold the text at all.
bool search_holding(const Query& q, std::vector<std::vector<Hit>>& found, Progress* progress) {
  if (q.names) return false;
  const store::FileDecl& d = CONTACT.decl();
  std::vector<int> info;
  for (std::size_t i = 0; i < d.fields.size(); ++i)
    if (d.fields[i].offset == offsetof(ContactRecord, INFO)) info.push_back(static_cast<int>(i));
  std::unique_ptr<store::Part> part = store::holding(CONTACT, info, true, pieces_of(q.needle));
  if (!part) return false;
  found.assign(1, {});
  std::atomic<std::int64_t> seen{0};
  return search_part(*part, q, found[0], seen, progress);
}

}  // namespace

std::vector<std::int32_t> find_contacts(const Query& q, Progress* progress) {
  // The whole file is read in record-number order, which is much cheaper
  // than following the key (in parts at once where the store can); the
  // contacts found are then listed in key order.
  std::vector<std::vector<Hit>> found;
  std::string folded, matched;
  if (!search_holding(q, found, progress) && !search_in_parts(q, found, progress)) {
    found.assign(1, {});
    std::int64_t seen = 0;
    store::set(CONTACT);
    while (store::next(CONTACT) == 0) {
      if (progress) progress->tick(++seen);
      take(kDataFiles[3], q, store::pointer(CONTACT), folded, matched, found[0]);
    }
  }
  // Each list sorted, then merged: no copy of them all.
  auto before = [](const Hit& a, const Hit& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  };
  std::size_t total = 0;
  for (std::vector<Hit>& part : found) {
    std::sort(part.begin(), part.end(), before);
    total += part.size();
  }
  std::vector<std::int32_t> recnos;
  recnos.reserve(total);
  std::vector<std::size_t> at(found.size());
  for (;;) {
    std::size_t first = found.size();
    for (std::size_t i = 0; i < found.size(); ++i)
      if (at[i] < found[i].size() &&
          (first == found.size() || before(found[i][at[i]], found[first][at[first]])))
        first = i;
    if (first == found.size()) break;
    recnos.push_back(found[first][at[first]++].recno);
  }
  return recnos;
}

namespace {

// The options of a search as given on the command line.
struct SearchOptions {
  std::string text, from_text, to_text, agency, format_name = "text";
  bool current = false, by_names = false;
};

// -1 and the options, or the status of a run that ends here (help: 0, a
// usage error: 2), as parse().
int parse_search(int argc, char** argv, SearchOptions& o) {
  CLI::App app{
      "Lists the contacts whose Concise Detail or details hold TEXT, ignoring case and accents."};
  prepare(app, "search");
  app.add_option("TEXT", o.text, "the text to look for")->required();
  app.add_option("--from", o.from_text, "first contact date (ISO or day/month/year)");
  app.add_option("--to", o.to_text, "last contact date");
  app.add_flag("--current", o.current, "only current contacts (Current? = Y)");
  app.add_option("--agency", o.agency, "only this agency's contacts");
  app.add_flag("--names", o.by_names,
               "also the contacts of an agency, or with a staff member, whose name holds TEXT");
  app.add_option("--format", o.format_name, "text (default), csv or jsonl")
      ->check(CLI::IsMember({"text", "csv", "jsonl"}));
  return parse(app, argc, argv);
}

std::FILE* buffered_stdout() {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return stdout;
}

// Prints the contacts found in CON one by one: as text, the contact's line
// and the lines of its details that matched, or as rows of a format.
class Listing {
 public:
  Listing(Format format, const DataFile& f)
      : format_(format), writer_(buffered_stdout(), format, f) {
    if (format == Format::kCsv) writer_.header();
  }
  void contact(const std::string& matched) {
    ++count_;
    if (format_ != Format::kText) return writer_.row();
    line_ = iso_date(CON.CNTCTDATE);
    for (std::string_view part :
         {CON.AGENCYCODE.view(), CON.LOCATIONCODE.view(), CON.STAFFCODE.view()}) {
      line_ += ' ';
      append_utf8(line_, part);
    }
    line_ += ' ';
    append_utf8(line_, trim_right(CON.INFO.view()));
    line_ += '\n';
    line_ += matched;
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }
  bool finish() { return writer_.finish(); }
  std::int64_t count() const { return count_; }

 private:
  Format format_;
  RowWriter writer_;
  std::string line_;
  std::int64_t count_ = 0;
};

// Lists what q finds, in key order: one agency's stretch of the key when
// `agency` is given, else the whole file (filtered on a server first, read
// in parts where the store can).
void list_contacts(const Query& q, const std::string& agency, Listing& out, Progress& progress) {
  std::string folded, matched;
  if (agency.empty()) {
    for (std::int32_t recno : find_contacts(q, &progress))
      if (store::get(CONTACT, recno) == 0 && listed(q, CON, folded, matched)) out.contact(matched);
    return;
  }
  const Str<3> wanted(agency);
  store::clear(CONTACT);
  CON.AGENCYCODE = wanted;
  store::set(CONTACTKEY, CONTACTKEY);
  std::int64_t seen = 0;
  while (store::next(CONTACT) == 0 && CON.AGENCYCODE == wanted) {
    progress.tick(++seen);
    if (listed(q, CON, folded, matched)) out.contact(matched);
  }
}

}  // namespace

int run_search(int argc, char** argv) {
  SearchOptions o;
  if (int rc = parse_search(argc, argv, o); rc >= 0) return rc;
  std::int32_t from = 0, to = 0;
  if (!read_date(o.from_text, from) || !read_date(o.to_text, to)) {
    say("--from and --to take a date such as 2026-12-22 or 22/12/26");
    return kCannotRun;
  }
  std::string needle, code;
  // Text no record can hold matches nothing.
  const bool possible = make_needle(o.text, needle) && to_cp437(o.agency, code).empty() &&
                        code.size() <= CON.AGENCYCODE.size;
  upper_ascii(code);
  if (o.text.empty()) {
    say("TEXT must not be empty");
    return kCannotRun;
  }
  const DataFile& f = kDataFiles[3];
  if (int rc = o.by_names ? open_for_reading({&kDataFiles[0], &kDataFiles[2], &f})
                          : open_for_reading({&f});
      rc != 0)
    return rc;
  Names names;
  if (o.by_names && possible) find_names(needle, names);
  Format format = Format::kText;
  format_named(o.format_name, format);
  Listing out(format, f);
  Progress progress("search", f.file);
  const Query q{needle, from, to, o.current, o.by_names ? &names : nullptr};
  if (possible) list_contacts(q, o.agency.empty() ? std::string() : code, out, progress);
  if (!out.finish()) {
    say("standard output: write error");
    return kCannotRun;
  }
  if (out.count() > 0) return kDone;
  say("no contacts match");
  return kProblems;
}

}  // namespace cli
