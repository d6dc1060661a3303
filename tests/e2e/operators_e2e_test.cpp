// Several operators on one shared register, with the command-line verbs
// writing beside the screens: a change refused because another changed the
// record shows the record as it now is and reverts nothing; a delete never
// overtakes an import adding a child of the record; a record in use is a
// notice, not the stop message. And a contact made with a staff member of
// another branch of its agency, on the files and on the server.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/program.h"
#include "tests/support/pg_server.h"

namespace {

namespace fs = std::filesystem;

e2e::Launch on_database(const std::string& dir, const std::string& conninfo) {
  e2e::Launch l = e2e::program("--data-dir " + dir);
  l.env.emplace_back("TARVEN_DATABASE", conninfo);
  return l;
}

// The program's verbs: `args` after the program's name, standard input from
// `input` (nothing when empty); its status, with its output in `out`.
int verb(const std::string& args, std::string& out, const std::string& input = "") {
  const std::string in =
      fs::temp_directory_path() / ("tarven-verb-in-" + std::to_string(::getpid()));
  std::ofstream(in) << input;
  const std::string cmd = std::string(TARVEN_PATH) + " " + args + " <" + in + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  out.clear();
  char buf[4096];
  for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = p ? ::pclose(p) : -1;
  fs::remove(in);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files of `files` (name, CSV text) written into a new directory and
// imported with import --all; the directory is removed again.
void import_all(const std::string& where,
                const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string dir = fs::temp_directory_path() / ("tarven-seed-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, text] : files) std::ofstream(dir + "/" + name) << text;
  std::string out;
  EXPECT_EQ(verb(where + " import --all " + dir, out), 0) << out;
  fs::remove_all(dir);
}

// The first column of the first row `sql` gives on `conninfo`, "" for none.
std::string value_of(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
  std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(c);
  return v;
}

using e2e::enter_fields;

// Agency A2 open in the change form; an import changes it meanwhile. The
// refusal shows the record as it now is, the typing gone, and the next
// write keeps what the import wrote.
TEST(Operators, ARefusedChangeShowsTheRecordAsItNowIsAndRevertsNothing) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("operators-changed");
  data.add_help();
  const std::string where = "--database '" + db.conninfo() + "'";
  e2e::Tmux a(on_database(data.dir(), db.conninfo()));
  e2e::open_agency_form(a);
  enter_fields(a, {"A2", "Agency two", "2"});
  ASSERT_TRUE(a.wait_for("A2    Agency two")) << a.dump();
  a.keys({"Home", "Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();

  std::string out;
  ASSERT_EQ(verb(where + " import agency - --format csv --replace", out,
                 "AGENCYCODE,AGENCYNAME,RATING\nA2,Import 1,7\n"),
            0)
      << out;

  a.keys({"Enter"});
  a.type("Screen 1");
  ASSERT_TRUE(a.wait_for("Name : Screen 1wo")) << a.dump();
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("RECORD CHANGED BY ANOTHER USER")) << a.dump();
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Name : Import 1")) << a.dump();
  ASSERT_TRUE(a.shows(7, 20, "7")) << a.dump();
  // Taken as shown: the import's record, nothing of the typing.
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("A2    Import 1")) << a.dump();
  EXPECT_EQ(value_of(db.conninfo(), "SELECT agencyname || '/' || rating FROM tarven.agency"),
            "Import 1/7");

  // Typed again over what the form now shows, the change is written.
  a.keys({"Home", "Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  a.keys({"Enter"});
  a.type("Screen 2");
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("A2    Screen 2")) << a.dump();
  EXPECT_EQ(value_of(db.conninfo(), "SELECT agencyname || '/' || rating FROM tarven.agency"),
            "Screen 2/7");
}

// An import adding a branch of agency 001 is still reading its input when
// an operator confirms the delete of 001: the delete waits a moment, is
// refused as a record in use (a notice; Esc does not end the program), and
// once the import has committed the delete check finds the branch.
TEST(Operators, ADeleteNeverOvertakesAnImportAddingAChild) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("operators-orphan");
  data.add_help();
  const std::string where = "--database '" + db.conninfo() + "'";
  // 001 to 006, and locations enough for more branches than the import
  // checks at a time (it reads a chunk's parents, locked, at once).
  std::string locations = "LOCATIONCODE,LOCATION\n";
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 1000; ++i)
    locations += std::string{digits[i / 36], digits[i % 36]} + ",Place " + std::to_string(i) + "\n";
  std::string agencies = "AGENCYCODE,AGENCYNAME\n001,Agency one\n";
  for (int a = 2; a <= 6; ++a)
    agencies += "00" + std::to_string(a) + ",Agency " + std::to_string(a) + "\n";
  import_all(where, {{"agency.csv", agencies}, {"location.csv", locations}});

  e2e::Tmux a(on_database(data.dir(), db.conninfo()));
  e2e::open_agencies(a);
  ASSERT_TRUE(a.wait_for("001   Agency one")) << a.dump();
  a.keys({"DC"});
  ASSERT_TRUE(a.wait_for("Press Enter to Delete")) << a.dump();

  // The import: a branch of 001, then padding, and its input left open.
  const std::string cmd = std::string(TARVEN_PATH) + " " + where +
                          " import branch - --format csv >" + data.path("import.out") + " 2>&1";
  FILE* import = ::popen(cmd.c_str(), "w");
  ASSERT_NE(import, nullptr);
  std::string rows =
      "AGENCYCODE,LOCATIONCDE,ADDRESS1,ADDRESS2,ADDRESS3,ADDRESS4\n001,00,1 High Street,,,\n";
  int padding = 0;
  for (int n = 2; n <= 6; ++n)
    for (int i = 1; i < 1000; ++i, ++padding)
      rows += "00" + std::to_string(n) + "," + digits[i / 36] + digits[i % 36] +
              ",1 Long Street Name,Second Line Of It,Third Line Of It,Fourth Line Of It\n";
  // All but the last rows: more than the first block the import reads, and
  // more than it checks at a time.
  const std::size_t first = rows.size() - 2000;
  ASSERT_GT(first, std::size_t{4200 * 70});
  std::fwrite(rows.data(), 1, first, import);
  std::fflush(import);
  // Until the import's transaction holds its rows.
  bool open = false;
  for (int i = 0; i < 200 && !open; ++i) {
    open = value_of(db.conninfo(),
                    "SELECT count(*) FROM pg_stat_activity WHERE state = 'idle in transaction' "
                    "AND datname = current_database()") == "1";
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(open);

  const auto asked = std::chrono::steady_clock::now();
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("RECORD IN USE by ", 10000)) << a.dump();
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(waited, 6.0);
  EXPECT_GE(waited, 1.5);
  // Esc closes the notice like any key; the form stays at its pause.
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_until([](const std::vector<std::string>& screen) {
    for (const std::string& r : screen)
      if (r.find("Press any key") != std::string::npos) return false;
    return true;
  })) << a.dump();
  ASSERT_TRUE(a.wait_for("RECORD IN USE")) << a.dump();
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();

  std::fwrite(rows.data() + first, 1, rows.size() - first, import);
  EXPECT_EQ(::pclose(import), 0) << e2e::slurp(data.path("import.out"));
  EXPECT_NE(e2e::slurp(data.path("import.out")).find(std::to_string(padding + 1) + " added"),
            std::string::npos)
      << e2e::slurp(data.path("import.out"));

  // Asked again, the delete meets the branch.
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Other information exists for this Agency")) << a.dump();
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("001   Agency one")) << a.dump();
  std::string out;
  EXPECT_EQ(verb(where + " check", out), 0) << out;
}

// Staff member XY works at branch MA of agency ABC; a contact at branch LN
// typed with XY opens ENQSTAFF, the pick gives the contact XY with the name
// beside it blank, and the contact is written.
void a_contact_with_staff_of_another_branch(const std::string& where, const e2e::Launch& launch,
                                            const std::string& data_dir) {
  import_all(
      where,
      {{"agency.csv", "AGENCYCODE,AGENCYNAME\nABC,Alpha Agency\n"},
       {"location.csv", "LOCATIONCODE,LOCATION\nLN,London\nMA,Manchester\n"},
       {"branch.csv", "AGENCYCODE,LOCATIONCDE,ADDRESS1\nABC,LN,1 Strand\nABC,MA,2 Deansgate\n"},
       {"staff.csv", "AGENCYCODE,BRANCHCODE,INITIALS,STAFFNAME\nABC,MA,XY,Xavier Young\n"}});
  e2e::Tmux a(launch);
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update an Agency Contact")) << a.dump();
  enter_fields(a, {"ABC", "LN", "XY"});
  ASSERT_TRUE(a.wait_for("Xavier Young")) << a.dump();
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update an Agency Contact")) << a.dump();
  ASSERT_TRUE(a.shows(7, 22, "XY")) << a.dump();
  EXPECT_EQ(a.at(7, 32, 30), std::string(30, ' ')) << a.dump();
  a.keys({"C-j"});
  a.type("Met at the Strand");
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("Met at the Strand", 5000)) << a.dump();
  ASSERT_TRUE(a.wait_until([](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (r.find("Update an Agency Contact") != std::string::npos) return false;
    return true;
  })) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_exit());
  const std::string csv = data_dir + "/contacts.csv";
  std::string out;
  ASSERT_EQ(verb(where + " export contact -o " + csv, out), 0) << out;
  EXPECT_NE(e2e::slurp(csv).find("ABC,LN,XY,"), std::string::npos) << e2e::slurp(csv);
}

TEST(Operators, AContactWithStaffOfAnotherBranchOnTheFiles) {
  e2e::DataDir data("operators-staff-files");
  data.add_help();
  data.make_files();
  a_contact_with_staff_of_another_branch("--data-dir " + data.dir(),
                                         e2e::program("--data-dir " + data.dir()), data.dir());
}

TEST(Operators, AContactWithStaffOfAnotherBranchOnTheServer) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("operators-staff-server");
  data.add_help();
  a_contact_with_staff_of_another_branch("--database '" + db.conninfo() + "'",
                                         on_database(data.dir(), db.conninfo()), data.dir());
}

}  // namespace
