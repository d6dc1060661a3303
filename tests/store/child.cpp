// A second program on the data directory, for the two-process tests.
//   store_child hold DIR       opens AGENCY, says "ready", holds it until
//                              its standard input ends
//   store_child batches DIR [slow]  one batch after another over two
//                              files (slow: on a slow disk)
//   store_child churn DIR RUN  adds and rewrites contacts for ever, telling
//                              each durable change on standard output:
//                              "A <recno> <date>" after an add returns,
//                              "P <recno> <counter>" after a put returns
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/globals.h"
#include "tests/support/fault.h"

namespace {

void say(const std::string& line) {
  std::string s = line + "\n";
  // One write per line, so that a line in the pipe is a change done.
  if (::write(1, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::exit(3);
}

int open_or_create(store::File& f) {
  int rc = store::open(f);
  if (rc == store::kFileNotFound) rc = store::create(f);
  return rc;
}

int hold() {
  if (int rc = open_or_create(AGENCY)) return rc;
  say("ready");
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  store::close_all();
  return 0;
}

int churn(long run) {
  if (int rc = open_or_create(CONTACT)) return rc;
  std::int32_t added[64] = {};
  for (std::int32_t i = 0;; ++i) {
    const std::int32_t date = static_cast<std::int32_t>(run * 1000000 + i);
    CON = ContactRecord{};
    CON.AGENCYCODE = "CRA";
    CON.LOCATIONCODE = "01";
    CON.CNTCTDATE = date;
    CON.INFO = "0";
    CON.NOTIFY = i % 2 ? "Y" : "N";
    CON.MEMO = std::string(1014, static_cast<char>('a' + i % 26));
    if (store::add(CONTACT) != 0) return 10;
    const std::int32_t recno = store::pointer(CONTACT);
    added[i % 64] = recno;
    say("A " + std::to_string(recno) + " " + std::to_string(date));
    if (i % 3 == 2) {
      const int filled = i < 64 ? i + 1 : 64;
      const std::int32_t target = added[(i * 7) % filled];
      if (store::get(CONTACT, target) != 0) return 11;
      CON.INFO = std::to_string(i);
      if (store::put(CONTACT) != 0) return 12;
      say("P " + std::to_string(target) + " " + std::to_string(i));
    }
  }
}

// Batches over AGENCY and LOCATION for ever, batch i writing the agency and
// the location of code i % 256, both named i: between batches the files
// hold the same codes under the same names.
int batches(bool slow) {
  if (slow) {
    store::fault::install();
    store::fault::slow_down(3);
  }
  if (int rc = open_or_create(AGENCY)) return rc;
  if (int rc = open_or_create(LOCATION)) return rc;
  say("ready");
  for (long i = 0;; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%02lx", i % 256);
    AGY = AgencyRecord{};
    AGY.AGENCYCODE = code;
    AGY.AGENCYNAME = std::to_string(i);
    LOC = LocationRecord{};
    LOC.LOCATIONCODE = code;
    LOC.LOCATION = std::to_string(i);
    if (store::begin({&AGENCY, &LOCATION}) != 0) return 20;
    // Rewritten once the codes come round again (get reads the old one).
    const AgencyRecord agy = AGY;
    const LocationRecord loc = LOC;
    bool had = store::get(AGENCY, AGENCYKEY) == 0;
    AGY = agy;
    if ((had ? store::put(AGENCY) : store::add(AGENCY)) != 0) return 22;
    had = store::get(LOCATION, LOCATIONKEY) == 0;
    LOC = loc;
    if ((had ? store::put(LOCATION) : store::add(LOCATION)) != 0) return 23;
    if (store::commit() != 0) return 21;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  store::set_directory(argv[2]);
  if (std::strcmp(argv[1], "hold") == 0) return hold();
  if (std::strcmp(argv[1], "batches") == 0) return batches(argc > 3);
  if (std::strcmp(argv[1], "churn") == 0 && argc > 3) return churn(std::atol(argv[3]));
  return 2;
}
