// The back end on PostgreSQL: one session, the tables on it (table.cpp),
// the schema's making and setup (schema.h, setup.h), snapshots.
#include <map>

#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/schema.h"
#include "runtime/store/postgres/session.h"
#include "runtime/store/postgres/setup.h"
#include "runtime/store/postgres/table.h"

namespace store::pg {
namespace {

class PgBackend final : public backend::Backend {
 public:
  bool connect(const std::string& conninfo) { return s_.connect(conninfo); }
  std::string error() const { return s_.error(); }

  int open(const FileDecl& decl, std::unique_ptr<backend::Table>& out) override {
    std::string& why = why_[decl.name];
    why.clear();
    return open_table(s_, decl, why, out);
  }

  int create(const FileDecl& decl, std::unique_ptr<backend::Table>& out) override {
    if (!s_.revive()) return kWriteFailed;
    Table t(decl);
    std::string& why = why_[decl.name];
    int code = check(s_.conn(), t, &why);
    if (code != kFileNotFound) return code == kReadFailed ? code : kAccessDenied;
    if ((code = pg::create(s_.conn(), t, &why)) != 0) return code;
    return open(decl, out);
  }

  std::string place(const FileDecl& decl) const override { return Table(decl).name(); }
  std::string reason(const FileDecl& decl) const override {
    auto it = why_.find(decl.name);
    return it == why_.end() ? "" : it->second;
  }
  int setup(const std::vector<const FileDecl*>& files, const SetupRoles& roles,
            SetupReport& report) override {
    if (!s_.revive()) {
      report.why = s_.error();
      return kWriteFailed;
    }
    return pg::setup(s_.conn(), files, roles, report);
  }

  int begin_snapshot() override { return s_.begin_snapshot(); }
  void end_snapshot() override { s_.end_snapshot(); }
  void set_lock_wait(int ms) override { s_.set_lock_wait(ms); }
  std::string unreachable() const override { return s_.alive() ? "" : s_.error(); }
  bool commits_together() const override { return true; }

 private:
  Session s_;
  // Each table's reason for its last failure (reason()), by file name;
  // entries stay where they are for the tables that point at them.
  std::map<std::string, std::string> why_;
};

}  // namespace

std::unique_ptr<backend::Backend> connect(const std::string& conninfo, std::string& message) {
  auto b = std::make_unique<PgBackend>();
  if (!b->connect(conninfo)) {
    message = b->error();
    return nullptr;
  }
  message.clear();
  return b;
}

}  // namespace store::pg
