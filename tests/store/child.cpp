// A second program on the data directory, for the two-process tests.
//   store_child hold DIR       opens AGENCY, says "ready", holds it until
//                              its standard input ends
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  store::set_directory(argv[2]);
  if (std::strcmp(argv[1], "hold") == 0) return hold();
  if (std::strcmp(argv[1], "churn") == 0 && argc > 3) return churn(std::atol(argv[3]));
  return 2;
}
