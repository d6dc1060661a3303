// export's formats through the real program: the format from the output's
// suffix, CSV for spreadsheets and back, and the staff as vCards read by a
// vCard parser (python3-vobject, as khard reads them).
#include <filesystem>

#include "data/globals.h"
#include "runtime/store/store.h"
#include "tests/cli/support.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {

using Formats = Register;

// Cases run through one loop: the suffix is matched whatever its case (.JSON gives JSON Lines),
// .txt falls to CSV but yields to --format, while .csv and .jsonl refuse a --format that differs
// from them.
TEST_F(Formats, TheOutputsSuffixGivesTheFormatAndMustNotContradictIt) {
  sample();
  struct Case {
    // args[1] must be the output's name, because the loop swaps it for its path in the test's
    // directory and later looks for the file there.
    std::vector<std::string> args;
    int status;
    std::string start;  // of the file written, or of stderr when refused
  };
  const Case cases[] = {
      {{"-o", "a.jsonl"}, 0, "{\"AGENCYCODE\":\"SOC\""},
      {{"-o", "a.JSON"}, 0, "{\"AGENCYCODE\":\"SOC\""},
      {{"-o", "a.csv"}, 0, "AGENCYCODE,AGENCYNAME,RATING\r\n"},
      {{"-o", "a.txt"}, 0, "AGENCYCODE,AGENCYNAME,RATING\r\n"},
      {{"-o", "a.jsonl", "--format", "jsonl"}, 0, "{\"AGENCYCODE\""},
      {{"-o", "a.txt", "--format", "jsonl"}, 0, "{\"AGENCYCODE\""},
      {{"-o", "a.csv", "--format", "jsonl"}, 2, "tarven export: "},
      {{"-o", "a.jsonl", "--format", "csv"}, 2, "tarven export: "},
      {{"-o", "a.vcf"}, 2, "tarven export: vcard is for the staff file alone\n"},
      {{"-o", "a.jsonl", "--excel"}, 2, "tarven export: --excel writes CSV"},
      {{"-o", "a.csv", "--delimiter", ";"}, 2, "tarven export: --delimiter goes with --excel"},
  };
  for (const Case& c : cases) {
    // Names recur between cases: a.jsonl is written by the first and must be absent after a later
    // refusal, so what an earlier case left has to go first.
    std::filesystem::remove(path(c.args[1]));
    std::vector<std::string> args = {"export", "agency"};
    for (const std::string& a : c.args) args.push_back(a == c.args[1] ? path(a) : a);
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A success is judged by the file and a refusal by stderr; only the beginning is compared, and
    // substr merely shortens when the text is too short, so that fails as a mismatch.
    const std::string got = c.status == 0 ? read(path(c.args[1])) : r.err;
    EXPECT_EQ(got.substr(0, c.start.size()), c.start) << got;
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(path(c.args[1])));
    }
  }
}

TEST_F(Formats, ExcelCsvDisarmsFormulasAndSemicolonFilesComeBackIn) {
  sample();
  // The seeds are written from this process, so the files are closed again before the program is
  // started on them.
  open_files();
  // The name begins with = and also holds quotes and a semicolon, so one value tests the
  // disarming, the doubling of quotes and the quoting for the delimiter together.
  seed::agency({.code = "EVL", .name = "=HYPERLINK(\"http://x\";\"y\")", .rating = "@SUM(A1)"});
  seed::agency({.code = "PLS", .name = "+1 555", .rating = "-2"});
  seed::agency({.code = "TAB", .name = "x", .rating = "ok; fine"});
  close();
  Result plain = run({"export", "agency"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Plain CSV keeps every value as it is.
  EXPECT_NE(plain.out.find("EVL,\"=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\",@SUM(A1)\r\n"),
            std::string::npos)
      << plain.out;
  Result sheet = run({"export", "agency", "--excel", "--delimiter", ";"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  // 33 bytes are the 3 of the byte order mark and the 30 of the header with its line end.
  EXPECT_EQ(sheet.out.substr(0, 33),
            "\xEF\xBB\xBF"
            "AGENCYCODE;AGENCYNAME;RATING\r\n");
  // A leading =, +, - or @ gets a ' in front, inside the quotes where there are any. "ok; fine" is
  // quoted because it holds the delimiter, while '@SUM(A1) needs no quotes.
  for (const char* row :
       {"EVL;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";'@SUM(A1)\r\n", "PLS;'+1 555;'-2\r\n",
        "TAB;x;\"ok; fine\"\r\n", "SOC;\"Société Générale, \"\"Paris\"\"\";Très bien\r\n"})
    EXPECT_NE(sheet.out.find(row), std::string::npos) << row << "\n" << sheet.out;
  // Without --delimiter the spreadsheet form keeps the comma, still with the mark in front.
  EXPECT_EQ(run({"export", "agency", "--excel"}).out.substr(0, 33),
            "\xEF\xBB\xBF"
            "AGENCYCODE,AGENCYNAME,RATING\r\n");

  // A semicolon file (with its byte order mark) is read back: the values
  // are those of the spreadsheet's cells, the ' included.
  const std::string empty = make_dir("empty");
  write(path("sheet.csv"), sheet.out);
  // No option tells the import about the semicolon. Five rows are the three seeded here and the
  // two agencies of sample().
  Result in = run_in(empty, {"import", "agency", path("sheet.csv")});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "5 added, 0 changed\n");
  Result back = run_in(empty, {"export", "agency"});
  EXPECT_NE(back.out.find("PLS,'+1 555,'-2\r\n"), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("SOC,\"Société Générale, \"\"Paris\"\"\",Très bien\r\n"),
            std::string::npos);
}

// Each staff member's card, parsed as a contact program parses it.
TEST_F(Formats, StaffAsVcardsReadByAVcardParser) {
  sample();
  open_files();
  // A long address is folded, here inside accented text.
  seed::location({.code = "03", .name = "Gen\x8ave"});
  // The store's text is in code page 437, so \x82 is é and \x8a is è, and the card must carry them
  // as UTF-8. The semicolon in address1 separates address parts in a vCard: unescaped, it would
  // cut the street short.
  seed::branch({.agency = "SOC",
                .location = "03",
                .telephone = "+41 22 1",
                .address1 = "H\x93tel-Dieu; c\x93t\x82 lac",
                .address2 = "B\x83timent \x82, 2e \x82tage",
                .address3 = "Quai G\x82n\x82ral-Guisan",
                .address4 = "CH-1204 Gen\x8ave"});
  // A name of one word has to come out as the family name with an empty given name.
  seed::staff({.agency = "SOC", .branch = "03", .initials = "AB", .name = "Alone"});
  close();
  const std::string out = path("staff.vcf");
  Result r = run({"export", "staff", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cards = read(out);
  // Lengths are counted in bytes, without the line end, as the vCard limit of 75 is; an accented
  // letter therefore counts as two.
  for (std::size_t at = 0, end; (end = cards.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 75u) << cards.substr(at, end - at);
  EXPECT_EQ(run({"export", "staff", "--format", "vcard"}).out, cards);
  // Prints one line per card with | between the values and - for a missing organisation or
  // address. The parser may give the street as a string or as a list, which the lambda evens out.
  const char* script = R"(
import sys, vobject
street = lambda s: s if isinstance(s, str) else ','.join(s)
for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    n = c.n.value
    print('|'.join([c.version.value, c.fn.value, n.family, n.given, c.uid.value,
                    ';'.join(c.org.value) if hasattr(c, 'org') else '-',
                    ','.join(t.value + '/' + '+'.join(t.params['TYPE'])
                             for t in c.contents.get('tel', [])),
                    street(c.adr.value.street) if hasattr(c, 'adr') else '-',
                    c.adr.value.city if hasattr(c, 'adr') else '-']))
)";
  Result parsed = run_program("/usr/bin/python3", {"-c", script, out}, {});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  // The uid joins agency, branch and initials; the telephone and address are the branch's, and the
  // city is the name of its location.
  EXPECT_EQ(parsed.out,
            "4.0|Françoise Garçon|Garçon|Françoise|urn:tarven:staff:SOC:01:FG|"
            "Société Générale, \"Paris\"|01 23 45/work+voice|1 Rue de la Gare|Zürich\n"
            "4.0|Alone|Alone||urn:tarven:staff:SOC:03:AB|Société Générale, \"Paris\"|"
            "+41 22 1/work+voice|Hôtel-Dieu; côté lac,Bâtiment é, 2e étage,"
            "Quai Général-Guisan,CH-1204 Genève|Genève\n");
  // vCard is refused for another file, for --all and as an input, with status 2 as for other
  // misuse.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"export", "agency", "--format", "vcard"},
        {"export", "--all", "-o", path("all"), "--format", "vcard"},
        {"import", "staff", out}})
    EXPECT_EQ(run(refused).status, 2) << refused[1];
}

}  // namespace
}  // namespace cli_test
