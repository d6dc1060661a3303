/*
 * Maps format names and path suffixes to a Format, and turns the record now in a data file's
 * buffer into one CSV or JSON line. The caller loads a record before each row(), calls header()
 * once ahead of them, and ends with finish(), the one place where a failed write shows. Both line
 * kinds are built in the same reused strings.
 */
#include "cli/formats.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/columns.h"

namespace cli {

bool format_named(const std::string& name, Format& out) {
  if (name == "csv") {
    out = Format::kCsv;
  } else if (name == "jsonl") {
    out = Format::kJsonl;
  } else if (name == "vcard") {
    out = Format::kVcard;
  } else {
    return false;
  }
  return true;
}

bool format_of_path(const std::string& path, Format& out) {
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "out.d/list" has no suffix.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string suffix = path.substr(dot + 1);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix == "json") suffix = "jsonl";
  if (suffix == "vcf") suffix = "vcard";
  return format_named(suffix, out);
}

const char* suffix_of(Format f) {
  return f == Format::kJsonl ? ".jsonl" : f == Format::kVcard ? ".vcf" : ".csv";
}

void append_csv_field(std::string& out, const std::string& text, char delimiter) {
  bool plain = true;
  for (char c : text)
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
      plain = false;
      break;
    }
  if (plain) {
    out += text;
    return;
  }
  out += '"';
  std::size_t from = 0;
  // Each pass copies up to and including a quote, then adds a second: a"b becomes "a""b".
  for (std::size_t q; (q = text.find('"', from)) != std::string::npos; from = q + 1)
    out.append(text, from, q + 1 - from) += '"';
  out.append(text, from, std::string::npos);
  out += '"';
}

RowWriter::RowWriter(std::FILE* out, Format format, const DataFile& file, Spreadsheet sheet)
    : out_(out), format_(format), file_(file), sheet_(sheet) {
  for (int c = 0; c < column_count(file); ++c) names_.push_back(column_name(file, c));
  line_.reserve(4096);
  value_.reserve(2048);
}

void RowWriter::header() {
  if (format_ != Format::kCsv) return;
  line_ = sheet_.on ? "\xEF\xBB\xBF" : "";
  for (std::size_t c = 0; c < names_.size(); ++c) {
    if (c > 0) line_ += sheet_.delimiter;
    line_ += names_[c];
  }
  line_ += "\r\n";
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

void RowWriter::row() {
  line_.clear();
  if (format_ == Format::kCsv) {
    for (std::size_t c = 0; c < names_.size(); ++c) {
      if (c > 0) line_ += sheet_.delimiter;
      value_.clear();
      value(file_, static_cast<int>(c), value_);
      // strchr also matches the terminating NUL, so a leading '\0' is ruled out first. The
      // apostrophe goes in before quoting, so it lands inside the quotes.
      if (sheet_.on && !value_.empty() && value_.front() != '\0' &&
          std::strchr("=+-@\t\r", value_.front()))
        value_.insert(0, 1, '\'');
      append_csv_field(line_, value_, sheet_.delimiter);
    }
    line_ += "\r\n";
  } else {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < names_.size(); ++c) {
      value_.clear();
      // A false return becomes null, distinct from an empty string; CSV leaves both empty.
      if (value(file_, static_cast<int>(c), value_))
        j[names_[c]] = value_;
      else
        j[names_[c]] = nullptr;
    }
    line_ = j.dump();
    line_ += '\n';
  }
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

// The stream's error flag is sticky, so this also catches fwrite failures from earlier rows.
bool RowWriter::finish() { return std::fflush(out_) == 0 && !std::ferror(out_); }

}  // namespace cli
