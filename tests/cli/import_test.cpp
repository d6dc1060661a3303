// import: what it takes, what it refuses (one line per faulty row, nothing
// written), and a run that fails or is killed half-way.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "runtime/types.h"
#include "tests/cli/support.h"

namespace cli_test {
namespace {

class Import : public Register {};

// Eight columns, so a row needs seven commas outside quotes. It ends in a newline so that rows can
// be appended directly.
const char* const kContactHeader =
    "AGENCYCODE,LOCATIONCODE,STAFFCODE,CNTCTDATE,INFO,NOTIFY,PRINT,MEMO\n";

TEST_F(Import, EachFaultNamesFileLineAndFieldAndNothingIsWritten) {
  struct Case {
    // Names the data file for the import and for the exports before and after it.
    const char* file;
    const char* name;  // the input's file name
    std::string input;
    std::string said;  // on stderr after "PATH:"
  };
  const std::string h = kContactHeader;
  const Case cases[] = {
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,\"Bad \"quote\n", "2: AGENCYNAME: bad quote"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,\"Never closed\n",
       "2: AGENCYNAME: quote not closed"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,Name,extra\n",
       "2: row: 3 fields, the header names 2"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,Caf\xe9\n", "2: AGENCYNAME: invalid UTF-8"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,Price \xe2\x82\xac\n",
       "2: AGENCYNAME: U+20AC is not in code page 437"},
      {"agency", "a.csv", "", "1: header: empty file"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\n", "2: row: no rows after the header"},
      {"agency", "a.jsonl", "", "1: row: empty file"},
      {"agency", "a.csv", "AGENCYCODE,NAME\nNEW,x\n", "1: NAME: unknown column"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"NEW\",\"NICKNAME\":\"x\"}\n",
       "1: NICKNAME: unknown column"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"NEW\",\n", "1: row: not JSON (or invalid UTF-8)"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"NEW\",\"AGENCYCODE\":\"OLD\"}\n",
       "1: AGENCYCODE: column named twice"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"NEW\",\"agencyName\":\"x\",\"AgencyName\":\"y\"}\n",
       "1: AgencyName: column named twice"},
      // No field is near this long: the reading stops, memory stays flat.
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW," + std::string(70000, 'n') + "\n",
       "2: AGENCYNAME: too long"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,\"" + std::string(70000, '\n') + "\"\n",
       "2: AGENCYNAME: too long"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"" + std::string(70000, 'n') + "\"}\n",
       "1: row: too long"},
      {"agency", "a.jsonl", "{\"AGENCYCODE\":\"NEW\",\"AGENCYNAME\":7}\n",
       "1: AGENCYNAME: not a string"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nLONG,x\n",
       "2: AGENCYCODE: longer than 3 characters"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,\n", "2: AGENCYNAME: required"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nsoc,Again\n",
       "2: AGENCYCODE: key SOC already on file (--replace changes it)"},
      {"agency", "a.csv", "AGENCYCODE,AGENCYNAME\nNEW,One\nnew,Two\n",
       "3: AGENCYCODE: key NEW also on line 2"},
      {"branch", "b.csv", "AGENCYCODE,LOCATIONCDE,ADDRESS1\nXXX,01,Street\n",
       "2: AGENCYCODE: agency XXX not on file"},
      {"branch", "b.csv", "AGENCYCODE,LOCATIONCDE,ADDRESS1\nSOC,09,Street\n",
       "2: LOCATIONCDE: location 09 not on file"},
      {"staff", "s.csv", "AGENCYCODE,BRANCHCODE,INITIALS,STAFFNAME\nSOC,02,AB,Someone\n",
       "2: BRANCHCODE: branch SOC/02 not on file"},
      {"contact", "c.csv", h + "SOC,01,ZZ,2026-12-01,x,Y,Y,\n",
       "2: STAFFCODE: staff SOC/01/ZZ not on file"},
      {"contact", "c.csv", h + "SOC,01,,31/02/26,x,Y,Y,\n", "2: CNTCTDATE: not a date"},
      {"contact", "c.csv", h + "SOC,01,,,x,Y,Y,\n", "2: CNTCTDATE: required"},
      {"contact", "c.csv", h + "SOC,01,,2026-12-01,x,Yes,Y,\n", "2: NOTIFY: not Y or N"},
      {"contact", "c.csv", h + "SOC,01,,2026-12-01,x,Y,Y,\"" + std::string(79, 'm') + "\"\n",
       "2: MEMO: line 1 longer than 78 characters"},
      {"contact", "c.csv",
       h + "SOC,01,,2026-12-01,x,Y,Y,\"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\"\n",
       "2: MEMO: more than 13 lines"},
      // The row starts on line 2 even though its memo runs over lines.
      {"contact", "c.csv", h + "SOC,01,,2026-12-01,x,Y,Y,\"a\nb\"\nSOC,01,,22/12/26,y,Y,Y,\n",
       "4: CNTCTDATE: key SOC/01/2026-12-22 already on file (--replace changes it)"},
  };
  // The cases count on these records: agency SOC, its branch 01 and a contact there on 2026-12-22
  // exist, while location 09 and branch SOC/02 do not.
  sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string before = run({"export", c.file}).out;
    const std::string input = path(c.name);
    write(input, c.input);
    Result r = run({"import", c.file, input});
    // Status 1 stands for faulty input; misuse of the options and a full disk give 2.
    EXPECT_EQ(r.status, 1);
    // The path in front and the newline behind pin the whole message, so extra words at its end
    // would fail too.
    EXPECT_NE(r.err.find(input + ":" + c.said + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run({"export", c.file}).out, before);
  }
}

TEST_F(Import, CheckedAsTheFormsCheckAnEntry) {
  sample();
  // Codes upper-cased, leading blanks dropped, day/month/year dates, columns
  // in any order and missing ones blank, a good row beside a faulty one
  // written only when all are good.
  write(path("c.csv"), std::string("info,cntctdate,agencycode,locationcode,notify,print\n") +
                           "\"  Lower case codes\",1/2/27,soc,01,y,n\n");
  Result r = run({"import", "contact", path("c.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 added, 0 changed\n");
  // The date 1/2/27 is read day first, as 1 February 2027. STAFFCODE and MEMO, absent from the
  // input, come out blank, and the line end in front makes sure that the match starts a row.
  EXPECT_NE(run({"export", "contact"}).out.find("\r\nSOC,01,,2027-02-01,Lower case codes,Y,N,\r\n"),
            std::string::npos);
  // A staff member and a contact with them, from standard input as JSON.
  r = run(
      {"import", "staff", "-", "--format", "jsonl"},
      "{\"AGENCYCODE\":\"ZED\",\"BRANCHCODE\":\"02\",\"INITIALS\":\"jb\",\"STAFFNAME\":\"Jo B\","
      "\"RATING\":null}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The JSON null becomes a blank rating and jb becomes JB. The export puts INITIALS first,
  // whatever order the input used.
  EXPECT_NE(run({"export", "staff"}).out.find("JB,ZED,02,Jo B,\r\n"), std::string::npos);
}

TEST_F(Import, DryRunAndReplace) {
  sample();
  // One code is on file and one is not, so the same input exercises both a change and an addition.
  write(path("a.csv"), "AGENCYCODE,AGENCYNAME\nSOC,Renamed\nNEW,New agency\n");
  const std::string before = run({"export", "agency"}).out;
  Result r = run({"import", "agency", path("a.csv"), "--dry-run", "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --replace the summary has a third count, of unchanged rows; a plain import gives two.
  EXPECT_EQ(r.out, "1 added, 1 changed, 0 unchanged (dry run: nothing written)\n");
  EXPECT_EQ(run({"export", "agency"}).out, before);
  // A dry run into an empty directory creates no file.
  const std::string empty = make_dir("empty");
  // No --replace is needed here: the directory has no agency SOC for the row to clash with.
  EXPECT_EQ(run_in(empty, {"import", "agency", path("a.csv"), "--dry-run"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(empty + "/AGENCY.DAT"));
  r = run({"import", "agency", path("a.csv"), "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A replacement covers the whole record: SOC had a rating, the input has no RATING column, and
  // so it ends up blank rather than keeping the old one. ZED, not named in the input, stays.
  EXPECT_EQ(
      run({"export", "agency"}).out,
      "AGENCYCODE,AGENCYNAME,RATING\r\nNEW,New agency,\r\nSOC,Renamed,\r\nZED,Zed Agency,\r\n");
}

TEST_F(Import, AllChecksEveryFileAgainstTheOthersAndWritesNoneOnAFault) {
  sample();
  const std::string in = make_dir("in");
  // The name before the suffix picks the data file in either case, and the suffix its format, so
  // CSV and JSON Lines may be mixed in one directory.
  write(in + "/AGENCY.csv", "AGENCYCODE,AGENCYNAME\nNEW,New\n");
  write(in + "/branch.jsonl",
        "{\"AGENCYCODE\":\"NEW\",\"LOCATIONCDE\":\"02\",\"ADDRESS1\":\"x\"}\n");
  write(in + "/contact.csv", std::string(kContactHeader) + "NEW,02,,2026-01-01,fine,Y,Y,\n" +
                                 "NEW,01,,2026-01-01,no such branch,Y,Y,\n");
  Result r = run({"import", "--all", in});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(in + "/contact.csv:3: LOCATIONCODE: branch NEW/01 not on file\n"),
            std::string::npos)
      << r.err;
  // The agency and branch rows were good in themselves, yet the one bad contact must hold them
  // back as well.
  EXPECT_EQ(run({"export", "agency"}).out.find("NEW"), std::string::npos);
  EXPECT_EQ(run({"export", "branch"}).out.find("NEW"), std::string::npos);
  write(in + "/contact.csv", std::string(kContactHeader) + "NEW,02,,2026-01-01,fine,Y,Y,\n");
  r = run({"import", "--all", in});
  ASSERT_EQ(r.status, 0) << r.err;
  // One agency, one branch and one contact: the same input passes once the faulty line is gone.
  EXPECT_EQ(r.out, "3 added, 0 changed\n");
}

// Contacts for the branch ZED/02 on consecutive days, each with a memo of
// `memo_lines` full lines.
std::string contacts(int count, int memo_lines = 0) {
  std::string csv = kContactHeader;
  // Room for 48 bytes a row, 80 a memo line and 100 for the header. The cast makes the product a
  // size_t before it can outgrow an int; 200000 rows with 13 memo lines ask for about 218 MB.
  csv.reserve(static_cast<std::size_t>(count) * (48 + 80 * memo_lines) + 100);
  std::string memo;
  // 78 characters and 13 lines are the most a memo may have, so memo_lines must not go above 13 if
  // the import is to accept the rows.
  for (int l = 0; l < memo_lines; ++l)
    memo += (l ? "\n" : "") + std::string(78, static_cast<char>('a' + l));
  // The quotes let the memo run over several lines; an empty one stays a plain empty field.
  if (!memo.empty()) memo = "\"" + memo + "\"";
  char row[64];
  for (int i = 0; i < count; ++i) {
    int y, m, d;
    // A contact's key is agency, location and date, so a new day for each row keeps the keys from
    // clashing.
    dates::civil(100000 + i, y, m, d);
    std::snprintf(row, sizeof row, "ZED,02,,%04d-%02d-%02d,Contact %d,N,Y,", y, m, d, i);
    csv += row;
    csv += memo;
    csv += '\n';
  }
  return csv;
}

TEST_F(Import, AMillionRowsWhoseLastIsBadAddNothing) {
  sample();
  const int n = 1000000;
  // The added row has a valid date and valid codes, so the missing INFO is its one fault, found
  // after a million good rows.
  write(path("big.csv"), contacts(n) + "ZED,02,,9999-12-31,,N,Y,\n");  // no summary
  const std::string before = run({"export", "contact"}).out;
  Result r = run({"import", "contact", path("big.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 300),
            path("big.csv") + ":" + std::to_string(n + 2) +
                ": INFO: required\ntarven import: nothing written: 1 faulty row\n");
  EXPECT_EQ(run({"export", "contact"}).out, before);
  EXPECT_EQ(run({"check"}).status, 0);
}

TEST_F(Import, ADiskThatFillsLeavesTheFilesAsTheyWere) {
  sample();
  // An empty name means that the small file system could not be mounted, and the test is skipped
  // rather than failed.
  const std::string full = mounted_copy("full", "400k");
  if (full.empty()) GTEST_SKIP() << "no tmpfs mount here";
  // The memos alone come to 2000 x 13 x 78, about 2 million characters, far more than the 400k
  // there is.
  write(path("many.csv"), contacts(2000, 13));
  const std::string before = run_in(full, {"export", "contact"}).out;
  Result r = run_in(full, {"import", "contact", path("many.csv")});
  // The rows are good, so this is not the status 1 of faulty input.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("DISK FULL"), std::string::npos) << r.err;
  EXPECT_EQ(run_in(full, {"export", "contact"}).out, before);
  EXPECT_EQ(run_in(full, {"check"}).status, 0);
  ::umount2(full.c_str(), MNT_DETACH);
}

// Stopped by a signal it can catch, an import puts back what it began and
// says so, leaving nothing beside the files (no journal, undo part or batch
// marker); killed outright, the next open puts it back.
TEST_F(Import, StoppedHalfWayLeavesTheFilesSoundAndUnchanged) {
  namespace fs = std::filesystem;
  sample();
  // Large enough that the import should still be at work when the signal comes.
  write(path("many.csv"), contacts(200000, 13));
  fs::create_directory(path("all"));
  // --all finds its inputs by name, so the same rows are needed again as contact.csv in a
  // directory.
  fs::copy_file(path("many.csv"), path("all/contact.csv"));
  const std::string before = run({"export", "contact"}).out;
  auto listing = [&] {
    // A directory is read in no fixed order; the set sorts the names so that two listings can be
    // compared.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.insert(e.path().filename().string());
    return names;
  };
  // Taken after the inputs are in place, so that they do not count as something the import left
  // behind.
  const std::set<std::string> files = listing();
  struct Case {
    int sig;
    bool all;
  };
  // Both signals are tried with and without --all. The rounds share one set of files, so each also
  // starts from what the one before it put back.
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGTERM, false},
                       Case{SIGINT, true}, Case{SIGKILL, false}}) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.all ? " --all" : ""));
    // Kept out of the listed directory, where it would show up as a new file.
    const std::string err = scratch() + "/import.err";
    // Started by hand rather than with run(), since the test needs the process id while the import
    // is still going.
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 1);
      ::dup2(e, 2);
      if (c.all)
        ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", dir().c_str(), "import", "--all",
                path("all").c_str(), static_cast<char*>(nullptr));
      else
        ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", dir().c_str(), "import", "contact",
                path("many.csv").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Time to get into the work but not to finish it. An import that ends sooner is reported by
    // the assertion below instead of passing unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::kill(pid, c.sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Even where the signal is caught and the files are put back, the process must end by that
    // signal and not by an ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before the signal: " << read(err);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    // SIGKILL cannot be caught, so no message can be expected and leftovers are allowed until the
    // next open.
    if (c.sig != SIGKILL) {
      EXPECT_EQ(read(err), "tarven import: interrupted: nothing written\n");
      EXPECT_EQ(listing(), files);
    }
    // After SIGKILL this is the next open, which has to put the files back before it checks them.
    Result check = run({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(run({"export", "contact"}).out, before);
  }
}

// With --replace a row equal to its record changes nothing and is counted
// apart.
TEST_F(Import, ReplaceCountsRowsThatChangeNothing) {
  sample();
  Result out = run({"export", "agency"});
  ASSERT_EQ(out.status, 0);
  // The export's own output serves as input, so its two agencies equal their records and just the
  // appended row is new.
  write(path("a.csv"), out.out + "NEW,New Agency,\r\n");
  Result r = run({"import", "agency", path("a.csv"), "--replace", "--dry-run"});
  EXPECT_EQ(r.out, "1 added, 0 changed, 2 unchanged (dry run: nothing written)\n") << r.err;
  // ZED has no rating on file, so leaving out the RATING column still makes an equal record. NEW
  // counts as added because the run before was a dry one.
  write(path("a.csv"), "AGENCYCODE,AGENCYNAME\r\nZED,Zed Agency\r\nSOC,Renamed\r\nNEW,New\r\n");
  r = run({"import", "agency", path("a.csv"), "--replace"});
  EXPECT_EQ(r.out, "1 added, 1 changed, 1 unchanged\n") << r.err;
  // Contacts go out and in again with their dates, flags and memos, and both must compare equal to
  // what is stored.
  write(path("c.csv"), run({"export", "contact"}).out);
  EXPECT_EQ(run({"import", "contact", path("c.csv"), "--replace"}).out,
            "0 added, 0 changed, 2 unchanged\n");
}

}  // namespace
}  // namespace cli_test
