/*
 * Turns a stream of CSV or JSON Lines into calls of `row` for the rows accepted and of `fault` for
 * what is refused. read_rows wraps the stream in a Lines, which hands lines of bounded length to
 * one of two loops. read_csv pushes them through libcsv, whose callbacks gather fields in a
 * CsvState until a row ends; read_jsonl parses one line at a time with nlohmann::json. Both pass
 * pointers to strings they reuse, so the values hold only during the call of `row`. A fault clears
 * `ok`, but one confined to a single row lets the reading go on.
 */
#include "cli/readers.h"

#include <csv.h>
#include <sys/stat.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/columns.h"
#include "cli/common.h"

namespace cli {
namespace {

// No field holds more than about a thousand characters: a line or a row
// longer than this is refused and the reading stops, so that memory stays
// flat whatever the input (a file without newlines, a device).
constexpr std::size_t kMaxLine = 64 * 1024;

// Reads lines of at most kMaxLine bytes; knows how far into the input it is.
class Lines {
 public:
  explicit Lines(std::FILE* in) : in_(in), block_(kBlock, '\0') {
    struct stat st;
    if (::fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  // The next line with its newline; false at the end. A longer line comes
  // cut at kMaxLine bytes, with truncated() true: the reader then stops.
  bool next(std::string_view& line) {
    // The view given out points into line_, so it is valid only until the following call.
    line_.clear();
    if (stop_requested()) return false;
    for (;;) {
      if (pos_ == end_ && !fill()) break;
      const char* from = block_.data() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
      std::size_t take = nl ? static_cast<std::size_t>(nl - from) + 1 : end_ - pos_;
      // A line that crosses blocks is gathered in pieces: with 60,000 bytes held and 10,000 more
      // to take, only 5,536 are appended. The rest stays in the block and a further call would
      // give it as a new line, hence the callers stop.
      if (line_.size() + take > kMaxLine) {
        take = kMaxLine - line_.size();
        truncated_ = true;
        nl = nullptr;
      }
      line_.append(from, take);
      pos_ += take;
      if (nl || truncated_) break;
    }
    if (line_.empty()) return false;
    ++number_;
    // Counted before the byte order mark is removed, so that share() still reaches 1 at the end of
    // the file.
    read_ += static_cast<long long>(line_.size());
    line = line_;
    if (number_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return true;
  }
  int number() const { return number_; }
  // -1 when the size is unknown (a pipe, a terminal) or zero.
  double share() const { return size_ > 0 ? static_cast<double>(read_) / size_ : -1; }
  bool failed() const { return std::ferror(in_) != 0; }
  bool truncated() const { return truncated_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  // fread gives 0 at the end and on an error alike, so the loops must ask failed() once next() has
  // given false.
  bool fill() {
    pos_ = 0;
    end_ = std::fread(block_.data(), 1, kBlock, in_);
    return end_ > 0;
  }
  std::FILE* in_;
  std::string block_, line_;
  std::size_t pos_ = 0, end_ = 0;
  bool truncated_ = false;
  int number_ = 0;
  long long read_ = 0, size_ = 0;
};

// A line of spaces is not blank. An empty view comes from a file that holds a byte order mark and
// nothing else.
bool blank_line(std::string_view l) { return l == "\n" || l == "\r\n" || l.empty(); }

struct CsvState {
  const DataFile& file;
  const RowFn& row;
  const FaultFn& fault;
  std::vector<std::string> fields;
  // The fields of the current row. `fields` itself does not shrink, its strings being reused, so
  // entries from `count` on are left from earlier rows.
  std::size_t count = 0;
  int start = 0;
  bool in_row = false;
  bool header_done = false;
  bool stop = false;
  ReadResult result;
  std::vector<int> column;  // input field -> column of the file
  std::vector<const std::string*> values;

  // Called with `count`, the index of the field being parsed: after one complete field, a bad
  // quote is reported under the second column named in the header.
  std::string field_name(std::size_t i) const {
    if (header_done && i < column.size()) return column_name(file, column[i]);
    return header_done ? "row" : "header";
  }

  void fail(int line, const std::string& field, const std::string& why) {
    fault(line, field, why);
    result.ok = false;
  }

  void take_header() {
    header_done = true;
    std::vector<bool> seen(static_cast<std::size_t>(column_count(file)), false);
    for (std::size_t i = 0; i < count; ++i) {
      int c = column_of(file, fields[i]);
      // The test for a negative index must come first, as it guards seen[]. Columns the header
      // leaves out are no fault: their values stay nullptr in each row.
      if (c < 0 || seen[static_cast<std::size_t>(c)]) {
        fail(start, fields[i].empty() ? "header" : fields[i],
             c < 0 ? "unknown column" : "column named twice");
        stop = true;
        return;
      }
      seen[static_cast<std::size_t>(c)] = true;
      column.push_back(c);
    }
  }

  void end_row() {
    in_row = false;
    // libcsv goes on through the rest of the line it was given, so rows may still end here after a
    // bad header.
    if (stop) return;
    if (!header_done) {
      take_header();
    } else if (count != column.size()) {
      fail(start, "row",
           std::to_string(count) + " fields, the header names " + std::to_string(column.size()));
      // A row with the wrong number of fields is counted but not passed on. Where it ends is
      // known, so the reading continues.
      ++result.rows;
    } else {
      // Pointers are taken only now that the row is complete: on_field may grow `fields`, which
      // moves the strings.
      values.assign(static_cast<std::size_t>(column_count(file)), nullptr);
      for (std::size_t i = 0; i < count; ++i)
        values[static_cast<std::size_t>(column[i])] = &fields[i];
      ++result.rows;
      row(start, values);
    }
    count = 0;
  }

  static void on_field(void* s, std::size_t len, void* data) {
    auto* st = static_cast<CsvState*>(data);
    if (st->count == st->fields.size()) st->fields.emplace_back();
    st->fields[st->count++].assign(static_cast<const char*>(s), len);
  }
  static void on_row(int, void* data) { static_cast<CsvState*>(data)->end_row(); }
};

int no_space(unsigned char) { return 0; }

ReadResult read_csv(Lines& lines, const DataFile& file, bool empty_ok, const RowFn& row,
                    const FaultFn& fault, const std::function<void(double)>& share) {
  csv_parser p;
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  // Blanks are data: a memo line may start with them.
  csv_set_space_func(&p, no_space);
  CsvState st{file, row, fault};
  std::string_view line;
  std::size_t row_bytes = 0;
  while (!st.stop && lines.next(line)) {
    // libcsv reports no row for an empty line, so in_row would stay set and `start` would name the
    // wrong line. Within a row the line break belongs to a quoted field and must be parsed.
    if (!st.in_row && blank_line(line)) continue;
    // A header of names apart by semicolons (as spreadsheets of a country
    // with the decimal comma write CSV) sets the delimiter of every row.
    if (!st.header_done && !st.in_row && line.find(';') != std::string_view::npos &&
        line.find(',') == std::string_view::npos)
      csv_set_delim(&p, ';');
    if (!st.in_row) {
      st.in_row = true;
      st.start = lines.number();
      row_bytes = 0;
    }
    // Bounds a row spread over many lines, such as one whose quote is not closed: with lines of
    // 100 bytes it is refused at the 656th, at 65,600 bytes.
    row_bytes += line.size();
    if (csv_parse(&p, line.data(), line.size(), CsvState::on_field, CsvState::on_row, &st) !=
        line.size()) {
      st.fail(lines.number(), st.field_name(st.count), "bad quote");
      st.stop = true;
    } else if (lines.truncated() || (st.in_row && row_bytes > kMaxLine)) {
      st.fail(st.start, st.field_name(st.count), "too long");
      st.stop = true;
    }
    share(lines.share());
  }
  if (stop_requested()) {
    // Stopped from outside: the rest is unread, not faulty.
    csv_free(&p);
    // csv_fini is skipped, as it would pass on the half-read row as a whole one. `ok` is false
    // here without a call of `fault`.
    st.result.ok = false;
    return st.result;
  }
  // csv_fini also ends a last row that has no newline, so it can still call on_row, even for the
  // header. The checks of header_done and rows must therefore follow it.
  if (!st.stop && csv_fini(&p, CsvState::on_field, CsvState::on_row, &st) != 0) {
    st.fail(st.start, st.field_name(st.count), "quote not closed");
  }
  csv_free(&p);
  if (lines.failed()) st.fail(lines.number(), "row", "read error");
  if (st.result.ok && !st.header_done) {
    st.fail(1, "header", "empty file");
  } else if (st.result.ok && st.result.rows == 0 && !empty_ok) {
    st.fail(lines.number() + 1, "row", "no rows after the header");
  }
  return st.result;
}

ReadResult read_jsonl(Lines& lines, const DataFile& file, bool empty_ok, const RowFn& row,
                      const FaultFn& fault, const std::function<void(double)>& share) {
  ReadResult r;
  auto fail = [&](int line, const std::string& field, const std::string& why) {
    fault(line, field, why);
    r.ok = false;
  };
  const auto columns = static_cast<std::size_t>(column_count(file));
  // Sized once and not grown, so pointers into it stay good. A text left from an earlier line does
  // no harm, as `values` is cleared for each object.
  std::vector<std::string> texts(columns);
  std::vector<const std::string*> values;
  std::vector<bool> seen;
  std::string twice;
  std::string_view line;
  while (lines.next(line)) {
    share(lines.share());
    if (blank_line(line)) continue;
    ++r.rows;
    // Tested before parsing, or a cut line would be reported as bad JSON.
    if (lines.truncated()) {
      fail(lines.number(), "row", "too long");
      break;
    }
    // A key given twice (in any case) would otherwise be one of the two
    // values silently.
    seen.assign(columns, false);
    twice.clear();
    auto keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      // Depth 1 is the keys of the outermost object; those of nested objects name no columns.
      // Returning true keeps the value in the parsed result.
      if (depth != 1 || event != nlohmann::json::parse_event_t::key || !twice.empty()) return true;
      const std::string& key = parsed.get_ref<const std::string&>();
      int c = column_of(file, key);
      if (c >= 0 && seen[static_cast<std::size_t>(c)]) twice = key;
      if (c >= 0) seen[static_cast<std::size_t>(c)] = true;
      return true;
    };
    nlohmann::json j = nlohmann::json::parse(line, keys, false);
    // When the line is also malformed, the syntax fault below is reported instead.
    if (!twice.empty() && !j.is_discarded()) {
      fail(lines.number(), twice, "column named twice");
      continue;
    }
    if (j.is_discarded() || !j.is_object()) {
      fail(lines.number(), "row",
           j.is_discarded() ? "not JSON (or invalid UTF-8)" : "not an object");
      continue;
    }
    values.assign(columns, nullptr);
    bool good = true;
    for (auto it = j.begin(); good && it != j.end(); ++it) {
      int c = column_of(file, it.key());
      if (c < 0) {
        fail(lines.number(), it.key(), "unknown column");
        good = false;
      } else if (!it.value().is_null() && !it.value().is_string()) {
        fail(lines.number(), it.key(), "not a string");
        good = false;
      } else if (it.value().is_string()) {
        // A null is accepted and leaves nullptr, the same as a key not given.
        texts[static_cast<std::size_t>(c)] = it.value().get_ref<const std::string&>();
        values[static_cast<std::size_t>(c)] = &texts[static_cast<std::size_t>(c)];
      }
    }
    // An object with a fault is dropped whole, after its first fault; the next line is read as
    // usual.
    if (good) row(lines.number(), values);
  }
  if (stop_requested()) {
    r.ok = false;
    return r;
  }
  if (lines.failed()) fail(lines.number(), "row", "read error");
  // Refused lines count as rows too, so this means that no line but blank ones was found.
  if (r.ok && r.rows == 0 && !empty_ok) fail(1, "row", "empty file");
  return r;
}

}  // namespace

ReadResult read_rows(std::FILE* in, Format format, const DataFile& file, bool empty_ok,
                     const RowFn& row, const FaultFn& fault,
                     const std::function<void(double)>& share) {
  Lines lines(in);
  return format == Format::kJsonl ? read_jsonl(lines, file, empty_ok, row, fault, share)
                                  : read_csv(lines, file, empty_ok, row, fault, share);
}

}  // namespace cli
