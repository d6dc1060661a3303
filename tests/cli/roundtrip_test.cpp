// Export, import into an empty register, export again: the same bytes.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "runtime/store/store.h"
#include "tests/cli/support.h"

namespace cli_test {
namespace {

// Drives the real program's export and import over the five data files, in CSV and JSON Lines.
// Records go out of one register, into a second that starts empty, and out again, so the texts can
// be compared byte by byte. Separate cases cover files with no records, files moved one at a time,
// and the exact text of the sample's values.
const char* const kFiles[] = {"agency", "branch", "staff", "contact", "location"};

class RoundTrip : public Register {};

TEST_F(RoundTrip, AllFilesThroughExportAllAndImportAll) {
  sample();
  for (std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    // Named by format so that each pass imports into a fresh register; in a shared one the second
    // pass would find the nine records already there.
    const std::string first = make_dir("first-" + format), second = make_dir("second-" + format),
                      empty = make_dir("empty-" + format);
    Result r = run({"export", "--all", "-o", first, "--format", format});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_in(empty, {"import", "--all", first});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two each of agency, branch, contact and location, and one staff record: 2+2+2+2+1 = 9.
    EXPECT_EQ(r.out, "9 added, 0 changed\n");
    r = run_in(empty, {"export", "--all", "-o", second, "--format", format});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : kFiles) {
      const std::string name = std::string("/") + f + "." + format;
      // Two empty texts would compare equal, so the first export must hold something.
      EXPECT_FALSE(read(first + name).empty()) << name;
      EXPECT_EQ(read(first + name), read(second + name)) << name;
    }
  }
}

TEST_F(RoundTrip, EmptyFilesGoOutAsAHeaderOrNothingAndComeBack) {
  open_files();
  AGY.AGENCYCODE = "ONE";
  AGY.AGENCYNAME = "The only agency";
  ASSERT_EQ(store::add(AGENCY), 0);
  close();
  for (std::string format : {"csv", "jsonl"}) {
    const std::string out = make_dir("out-" + format), empty = make_dir("empty-" + format);
    ASSERT_EQ(run({"export", "--all", "-o", out, "--format", format}).status, 0);
    // A CSV header stands without rows; JSON Lines has no header, so the file is empty and the
    // import must take it as no records.
    EXPECT_EQ(read(out + "/staff." + format),
              format == "csv" ? "INITIALS,AGENCYCODE,BRANCHCODE,STAFFNAME,RATING\r\n" : "");
    Result r = run_in(empty, {"import", "--all", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 added, 0 changed\n");
  }
}

TEST_F(RoundTrip, OneFileAtATimeParentsFirst) {
  sample();
  // The CSV pass adds every record; the JSON Lines pass, with --replace,
  // finds each as it is: every byte came back.
  const std::string again = make_dir("again");
  for (std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    // Not the order of kFiles, where location comes last: agency and location go in before the
    // records that carry their codes.
    for (const char* f : {"agency", "location", "branch", "staff", "contact"}) {
      Result out = run({"export", f, "--format", format});
      ASSERT_EQ(out.status, 0) << out.err;
      const std::string input = scratch() + "/" + f + "." + format;
      write(input, out.out);
      Result in = run_in(again, {"import", f, input, "--replace"});
      ASSERT_EQ(in.status, 0) << f << ": " << in.err;
      // f is a char pointer; the std::string makes this compare text, not addresses.
      const std::string n = f == std::string("staff") ? "1" : "2";
      EXPECT_EQ(in.out, format == "csv" ? n + " added, 0 changed, 0 unchanged\n"
                                        : "0 added, 0 changed, " + n + " unchanged\n");
      EXPECT_EQ(run_in(again, {"export", f, "--format", format}).out, out.out) << f;
    }
  }
}

TEST_F(RoundTrip, ExportedFormOfEachKindOfValue) {
  sample();
  Result r = run({"export", "contact"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Header without prefixes, the memo last; CRLF row ends; ISO dates; the
  // memo's inner empty line kept, its trailing blanks trimmed; UTF-8.
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")),
            "AGENCYCODE,LOCATIONCODE,STAFFCODE,CNTCTDATE,INFO,NOTIFY,PRINT,MEMO");
  // A comma or quote puts the value in quotes, with inner quotes doubled; the memo's own line ends
  // stay a bare \n.
  EXPECT_NE(r.out.find("SOC,01,FG,2026-12-22,\"Rates agreed; the CAFÉ invoice, \"\"final\"\"\",Y,N,"
                       "\"  Line 1 of the notes, with a comma, and \"\"quotes\"\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("quotes\"\"\n\n  Line 8"), std::string::npos) << r.out;
  // No staff code leaves two commas together, and a memo without commas, quotes or line breaks
  // goes unquoted.
  EXPECT_NE(r.out.find("\r\nZED,02,,2025-01-05,\"Phoned, nobody named\",N,Y,Left a message.\r\n"),
            std::string::npos)
      << r.out;
  // The file's name is taken in capitals too, and an empty RATING keeps its key.
  r = run({"export", "AGENCY", "--format", "jsonl"});
  EXPECT_EQ(r.out,
            "{\"AGENCYCODE\":\"SOC\",\"AGENCYNAME\":\"Société Générale, \\\"Paris\\\"\","
            "\"RATING\":\"Très bien\"}\n"
            "{\"AGENCYCODE\":\"ZED\",\"AGENCYNAME\":\"Zed Agency\",\"RATING\":\"\"}\n");
}

}  // namespace
}  // namespace cli_test
