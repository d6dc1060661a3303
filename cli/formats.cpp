/*
 * Turns the record now in a data file's buffers into one line of text and sends it to a stdio
 * stream. RowWriter fetches the column names once, then builds each line in reused strings from
 * what value() gives for the current record. The caller loads a record before each row(), calls
 * header() ahead of the first, and ends with finish().
 */
#include "cli/formats.h"

#include <nlohmann/json.hpp>

#include "cli/columns.h"

namespace cli {

bool format_of(const std::string& name, Format& out) {
  auto ends = [&](const char* s) {
    std::string suf = s;
    return name.size() >= suf.size() &&
           name.compare(name.size() - suf.size(), suf.size(), suf) == 0;
  };
  if (ends("csv")) {
    out = Format::kCsv;
  } else if (ends("jsonl")) {
    out = Format::kJsonl;
  } else {
    return false;
  }
  // Only the bare word or a dotted suffix counts: "csv" and "a.csv" pass, while "mycsv" gives
  // false although out has been set by then.
  return name == "csv" || name == "jsonl" || ends(".csv") || ends(".jsonl");
}

const char* suffix_of(Format f) { return f == Format::kJsonl ? ".jsonl" : ".csv"; }

void append_csv_field(std::string& out, const std::string& text) {
  bool plain = true;
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      plain = false;
      break;
    }
  if (plain) {
    out += text;
    return;
  }
  out += '"';
  std::size_t from = 0;
  // Each pass copies up to and including a quote, then adds a second one: a"b gives a"" here and b
  // from the append below.
  for (std::size_t q; (q = text.find('"', from)) != std::string::npos; from = q + 1)
    out.append(text, from, q + 1 - from) += '"';
  out.append(text, from, std::string::npos);
  out += '"';
}

RowWriter::RowWriter(std::FILE* out, Format format, const DataFile& file)
    : out_(out), format_(format), file_(file) {
  for (int c = 0; c < column_count(file); ++c) names_.push_back(column_name(file, c));
  line_.reserve(4096);
  value_.reserve(2048);
}

void RowWriter::header() {
  if (format_ != Format::kCsv) return;
  line_.clear();
  for (std::size_t c = 0; c < names_.size(); ++c) {
    if (c > 0) line_ += ',';
    line_ += names_[c];
  }
  line_ += "\r\n";
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

void RowWriter::row() {
  line_.clear();
  if (format_ == Format::kCsv) {
    for (std::size_t c = 0; c < names_.size(); ++c) {
      if (c > 0) line_ += ',';
      value_.clear();
      value(file_, static_cast<int>(c), value_);
      append_csv_field(line_, value_);
    }
    line_ += "\r\n";
  } else {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < names_.size(); ++c) {
      value_.clear();
      // A false result becomes null in JSON; the CSV branch ignores it and writes whatever text
      // value_ holds.
      if (value(file_, static_cast<int>(c), value_))
        j[names_[c]] = value_;
      else
        j[names_[c]] = nullptr;
    }
    // dump() throws on text that is not valid UTF-8, so value() must deliver UTF-8.
    line_ = j.dump();
    line_ += '\n';
  }
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

// The stream's error flag stays set, so a failed fwrite in an earlier row still shows here.
bool RowWriter::finish() { return std::fflush(out_) == 0 && !std::ferror(out_); }

}  // namespace cli
