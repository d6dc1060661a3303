// One operator of the stress test: random adds, changes and deletes of a
// small shared register for a while, through the store's public interface
// and the rule every writer follows (parents read with get_parent inside
// the write's batch; a delete locks its record and checks for children
// under the lock). Every answer is logged, one line each:
//   W FILE KEY TOKEN START ACK   an add or change the store said was written
//   D FILE KEY - START ACK       a delete it said was done
//   R FILE KEY TOKEN CODE        a write it refused (TOKEN "-" for a delete)
// START and ACK are CLOCK_MONOTONIC nanoseconds before the write began and
// after its commit returned. Usage: stress_client CONNINFO ID SECONDS LOG SEED
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "cli/columns.h"
#include "data/globals.h"
#include "runtime/store/postgres/postgres.h"

namespace {

long long now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

const DataFile& data_file(store::File& f) {
  for (const DataFile& d : kDataFiles)
    if (d.file == &f) return d;
  std::abort();
}

// The parent's key bytes from its own buffer, as parent_key_bytes gives a
// child's reference to it.
std::string own_key(const DataFile& parent) {
  std::string out;
  for (int k : parent.file->decl().key_fields) {
    const store::FieldDecl& fd = parent.columns[k].field;
    out.append(static_cast<const char*>(parent.record) + fd.offset, fd.size);
  }
  return out;
}

std::mt19937 g_rng;

// The record in f's buffer written as the forms write: 0 or the code. Now
// and then the write takes its time after reading its parents, as a slow
// link or a long import does, so that a delete of a parent comes between.
int write_record(const DataFile& f) {
  if (int code = store::begin({f.file})) return code;
  int code = 0;
  for (const Reference& r : kReferences) {
    if (r.child != &f || !cli::reference_applies(r)) continue;
    if ((code = cli::read_parent(r)) != 0) break;
  }
  if (g_rng() % 2 == 0) ::usleep(g_rng() % 10000);
  if (code == 0) {
    const std::size_t size = f.file->decl().record_size;
    std::string edited(static_cast<const char*>(f.record), size);
    const bool exists = store::get(*f.file, store::Key{f.file}) == 0;
    std::memcpy(f.record, edited.data(), size);
    code = exists ? store::put(*f.file) : store::add(*f.file);
  }
  if (code == 0) return store::commit();
  store::rollback();
  return code;
}

// The record with the key in f's buffer deleted as the forms delete: its
// record locked, then no child may refer to it. 0, 35 none, -1 a child.
int delete_record(const DataFile& f) {
  if (int code = store::begin({f.file})) return code;
  int code = store::get(*f.file, store::Key{f.file});
  if (code == 0) code = store::lock(*f.file);
  const std::string key = own_key(f);
  for (const Reference& r : kReferences) {
    if (code != 0 || r.parent != &f) continue;
    store::set(*r.child->file);
    while (code == 0 && store::next(*r.child->file) == 0)
      if (cli::reference_applies(r) && cli::parent_key_bytes(r) == key) code = -1;
  }
  if (code == 0) code = store::del(*f.file);
  if (code == 0) return store::commit();
  store::rollback();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string id = argv[2];
  const double seconds = std::atof(argv[3]);
  std::FILE* log = std::fopen(argv[4], "w");
  if (!log) return 2;
  std::string why;
  auto medium = store::pg::connect(argv[1], why);
  if (!medium) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  store::backend::set_backend(std::move(medium));
  store::set_lock_wait(2000);
  for (const DataFile& d : kDataFiles)
    if (store::open(*d.file) != 0) {
      std::fprintf(stderr, "%s: %s\n", d.name, store::error().c_str());
      return 2;
    }

  g_rng.seed(static_cast<unsigned>(std::atoi(argv[5])));
  auto pick = [](int n) { return static_cast<int>(g_rng() % static_cast<unsigned>(n)); };
  const long long end = now_ns() + static_cast<long long>(seconds * 1e9);
  long serial = 0;
  while (now_ns() < end) {
    const std::string a = "A" + std::to_string(pick(3)), l = "L" + std::to_string(pick(2));
    const std::string s = "S" + std::to_string(pick(2));
    const std::string token = "c" + id + "n" + std::to_string(++serial);
    // Children go more often than they come, so that parents are often
    // without them and their deletes meet the adds of new ones.
    const int which = pick(9);
    const int kind = which < 2 ? 0 : which < 5 ? 1 : which < 7 ? 2 : 3;
    const bool remove = kind < 2 ? pick(2) == 0 : pick(3) != 0;
    store::File* file = nullptr;
    std::string key;
    switch (kind) {
      case 0:
        store::clear(AGENCY);
        AGY.AGENCYCODE = a;
        AGY.AGENCYNAME = token;
        file = &AGENCY;
        key = a;
        break;
      case 1:
        store::clear(BRANCH);
        BRA.AGENCYCODE = a;
        BRA.LOCATIONCDE = l;
        BRA.ADDRESS1 = token;
        file = &BRANCH;
        key = a + "/" + l;
        break;
      case 2:
        store::clear(STAFF);
        STA.AGENCYCODE = a;
        STA.BRANCHCODE = l;
        STA.INITIALS = s;
        STA.STAFFNAME = token;
        file = &STAFF;
        key = a + "/" + l + "/" + s;
        break;
      default: {
        store::clear(CONTACT);
        const int day = 1000 + pick(2);
        CON.AGENCYCODE = a;
        CON.LOCATIONCODE = l;
        CON.STAFFCODE = pick(2) ? s : "";
        CON.CNTCTDATE = day;
        CON.INFO = token;
        CON.NOTIFY = "Y";
        CON.PRINT = "Y";
        file = &CONTACT;
        key = a + "/" + l + "/" + std::to_string(day);
        break;
      }
    }
    const DataFile& f = data_file(*file);
    const long long start = now_ns();
    const int code = remove ? delete_record(f) : write_record(f);
    const long long ack = now_ns();
    if (code == 0)
      std::fprintf(log, "%c %s %s %s %lld %lld\n", remove ? 'D' : 'W', f.name, key.c_str(),
                   remove ? "-" : token.c_str(), start, ack);
    else
      std::fprintf(log, "R %s %s %s %d\n", f.name, key.c_str(), remove ? "-" : token.c_str(), code);
  }
  std::fclose(log);
  store::close_all();
  return 0;
}
