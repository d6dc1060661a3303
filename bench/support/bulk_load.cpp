/*
 * Produces the benchmarks' test data by writing rows straight into a store file's SQLite table. In
 * bulk_load() a fill callback puts each record into a global buffer such as CON, and the loop
 * inserts that same buffer under the number a second callback gives. memo_register() reuses a
 * directory that already holds the contacts, or forks a child whose build() adds the parent
 * records through the store and then bulk-loads the contacts. The child's exit status tells the
 * caller how it went.
 */
#include "bench/support/bulk_load.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/globals.h"

namespace bench {

Options read_options(int argc, char** argv, long records, const std::string& cache) {
  Options o{records, cache};
  // Arguments are taken as option and value pairs, so a last option without a value is ignored.
  // atol() gives 0 for text that is no number, which the floor turns into 1000.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--records") o.records = std::max(1000L, std::atol(argv[i + 1]));
    if (std::string(argv[i]) == "--cache") o.cache = argv[i + 1];
  }
  return o;
}

bool bulk_load(store::File& f, const void* record, const void* memo, long n,
               const std::function<void(long)>& fill, const std::function<long(long)>& recno) {
  if (store::create(f) != 0) return false;
  // The store has made the table by now; its own handle is closed before a separate connection
  // writes to the file.
  store::close(f);
  sqlite3* db = nullptr;
  const std::string file = store::directory() + "/" + f.decl().file_name;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN; DROP INDEX key_index;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(recno, data, memo) VALUES(?1, ?2, ?3)", -1, &ins,
                     nullptr);
  const auto& decl = f.decl();
  for (long i = 0; i < n; ++i) {
    fill(i);
    sqlite3_bind_int64(ins, 1, recno(i));
    // SQLITE_STATIC makes SQLite keep the pointer, not a copy: the buffer must stay unchanged
    // until sqlite3_step() has run. The next fill(i) comes only after that.
    sqlite3_bind_blob(ins, 2, record, decl.record_size, SQLITE_STATIC);
    if (memo != nullptr)
      sqlite3_bind_blob(ins, 3, memo, decl.memo_size, SQLITE_STATIC);
    else
      sqlite3_bind_null(ins, 3);
    if (sqlite3_step(ins) != SQLITE_DONE) {
      std::printf("record %ld of %s: %s\n", i, file.c_str(), sqlite3_errmsg(db));
      return false;
    }
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::printf("%s: %s\n", file.c_str(), sqlite3_errmsg(db));
  sqlite3_close(db);
  // With the index dropped, open() has to answer kRebuild; any other result, even 0, counts as a
  // failure.
  return ok && store::open(f) == store::kRebuild && store::build(f) == 0;
}

void fill_contact(long i) {
  store::clear(CONTACT);
  char code[24];
  // For i = 123456 this gives agency 123, location 04 and date 70056.
  std::snprintf(code, sizeof code, "%03ld", i / 1000);
  CON.AGENCYCODE = code;
  std::snprintf(code, sizeof code, "%02ld", (i / 100) % 10);
  CON.LOCATIONCODE = code;
  CON.CNTCTDATE = static_cast<std::int32_t>(70000 + i % 100);
  CON.STAFFCODE = "JB";
  CON.INFO = "Contact number " + std::to_string(i);
  CON.NOTIFY = i % 1000 == 500 ? "Y" : "N";
  CON.PRINT = "Y";
}

// For i = 2712345, in the second round, the agency is B12, the location 03 and the date 70000 + 45
// + 100 = 70145.
void fill_memo_contact_key(long i) {
  char agency[8];
  std::snprintf(agency, sizeof agency, "%c%02ld", static_cast<char>('A' + (i / 100000) % 26),
                (i / 1000) % 100);
  CON.AGENCYCODE = agency;
  char loc[4];
  std::snprintf(loc, sizeof loc, "%02ld", (i / 100) % 10);
  CON.LOCATIONCODE = loc;
  // Each round of the agencies' codes a hundred days after the one before.
  CON.CNTCTDATE = static_cast<std::int32_t>(70000 + i % 100 + 100 * (i / kMemoAgencyRound));
}

void fill_memo_contact(long i) {
  CON = ContactRecord{};
  fill_memo_contact_key(i);
  CON.STAFFCODE = "JB";
  CON.INFO = "Contact number " + std::to_string(i);
  CON.NOTIFY = i % 1000 == 500 ? "Y" : "N";
  CON.PRINT = "Y";
  std::string memo;
  while (memo.size() < 1014)
    memo += "Details of the contact, line by line. " + std::to_string(i) + " ";
  CON.MEMO = memo;
}

long scattered_recno(long i, long n) {
  const long step = 7919;  // prime, coprime with any n it does not divide
  // With n = 1000, ordinals 0, 1 and 2 get record numbers 1, 920 and 839. If 7919 divided n, the
  // products would repeat a few remainders and record numbers would collide, hence the plain order
  // below.
  long r = (i * step) % n;
  if (n % step == 0) r = i;
  return r + 1;
}

// The parents every contact refers to: agencies, locations, branches, staff.
static bool add_parents(long n) {
  for (store::File* f : {&AGENCY, &LOCATION, &BRANCH, &STAFF})
    if (store::create(*f) != 0) return false;
  if (store::begin({&AGENCY, &LOCATION, &BRANCH, &STAFF}) != 0) return false;
  bool ok = true;
  for (int l = 0; l < 10; ++l) {
    LOC.LOCATIONCODE =
        std::string(1, static_cast<char>('0' + l / 10)) + static_cast<char>('0' + l % 10);
    LOC.LOCATION = "Location " + std::to_string(l);
    ok = ok && store::add(LOCATION) == 0;
  }
  // Contacts past the first round share its agencies and branches.
  for (long i = 0; i < std::min(n, kMemoAgencyRound) && ok; i += 100) {
    // Borrows the CON buffer to work out the codes, so parents and contacts agree by construction.
    // Steps of 100 visit each branch once, and every tenth step starts a new agency.
    fill_memo_contact(i);
    if (i % 1000 == 0) {
      AGY.AGENCYCODE = CON.AGENCYCODE;
      AGY.AGENCYNAME = "Agency " + CON.AGENCYCODE.trimmed();
      ok = store::add(AGENCY) == 0;
    }
    BRA = BranchRecord{};
    BRA.AGENCYCODE = CON.AGENCYCODE;
    BRA.LOCATIONCDE = CON.LOCATIONCODE;
    BRA.ADDRESS1 = "1 High Street";
    STA = StaffRecord{};
    STA.AGENCYCODE = CON.AGENCYCODE;
    STA.BRANCHCODE = CON.LOCATIONCODE;
    STA.INITIALS = "JB";
    STA.STAFFNAME = "Jo Bloggs";
    ok = ok && store::add(BRANCH) == 0 && store::add(STAFF) == 0;
  }
  return ok && store::commit() == 0;
}

static int build(const std::string& dir, long n) {
  std::filesystem::create_directories(dir);
  store::set_directory(dir);
  if (!add_parents(n)) {
    std::printf("adding the agencies, branches and staff: %s\n", store::error().c_str());
    return 1;
  }
  if (!bulk_load(CONTACT, &CON, CON.MEMO.c, n, fill_memo_contact,
                 [n](long i) { return scattered_recno(i, n); })) {
    const std::string& why = store::error();  // empty when said above
    std::printf("loading the contacts failed%s%s\n", why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  // The child leaves through _exit(), which runs no destructors, so the files are closed here.
  store::close_all();
  return 0;
}

std::string memo_register_dir(const std::string& cache, long n) {
  return cache + "/register-" + std::to_string(n);
}

bool memo_register(const std::string& dir, long n) {
  // The contacts are loaded last, so a failure among the parents leaves no CONTACT.DAT and the
  // next call starts afresh.
  if (std::filesystem::exists(dir + "/CONTACT.DAT")) return true;
  std::filesystem::remove_all(dir);
  std::printf("building a register of %ld contacts in %s\n", n, dir.c_str());
  // Text still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(stdout);
  // In a process of its own: the files it opens stay out of the caller's.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(build(dir, n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal fails WIFEXITED and counts as a failed build.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::printf("build failed\n");
  std::filesystem::remove_all(dir);
  return false;
}

}  // namespace bench
