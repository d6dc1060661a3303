#include "runtime/store/postgres/setup.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "runtime/store/postgres/schema.h"

namespace store::pg {
namespace {

enum class Kind { kOperator, kViewer };

// Each object of the schema with what `role` holds on it by a grant of its
// own (not through PUBLIC or another role): kind, name as SQL spells it,
// privileges joined by ",". Tables, sequences and functions the program or
// a later version of it adds are covered without naming them.
constexpr const char* kHeld = R"(
WITH r AS (SELECT oid FROM pg_roles WHERE rolname = $1)
SELECT kind, name, coalesce((SELECT string_agg(a.privilege_type, ',' ORDER BY a.privilege_type)
  FROM aclexplode(acl) a, r WHERE a.grantee = r.oid), '')
FROM (
  SELECT 'SCHEMA' AS kind, 'tarven' AS name, coalesce(nspacl, acldefault('n'::"char", nspowner)) AS acl
    FROM pg_namespace WHERE nspname = 'tarven'
  UNION ALL
  SELECT CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, c.oid::regclass::text,
    coalesce(c.relacl, acldefault((CASE c.relkind WHEN 'S' THEN 's' ELSE 'r' END)::"char",
      c.relowner))
    FROM pg_class c WHERE c.relnamespace = 'tarven'::regnamespace AND c.relkind IN ('r', 'p', 'S')
  UNION ALL
  SELECT 'FUNCTION', p.oid::regprocedure::text, coalesce(p.proacl, acldefault('f'::"char", p.proowner))
    FROM pg_proc p WHERE p.pronamespace = 'tarven'::regnamespace AND p.prokind = 'f'
) o ORDER BY 1, 2)";

// What a role of the kind needs on an object: the screens and verbs read
// and write every table but the layout record, which only setup and the
// program's start-up write; sequences give versions (and numbers) to
// writes; every function is called by the key order.
std::set<std::string> wanted(Kind k, const std::string& kind, const std::string& name) {
  if (kind == "SCHEMA") return {"USAGE"};
  if (kind == "FUNCTION") return {"EXECUTE"};
  if (kind == "SEQUENCE")
    return k == Kind::kOperator ? std::set<std::string>{"USAGE"} : std::set<std::string>{};
  if (k == Kind::kViewer || name == "tarven.layout") return {"SELECT"};
  return {"DELETE", "INSERT", "SELECT", "UPDATE"};
}

std::set<std::string> split(std::string_view list) {
  std::set<std::string> out;
  std::stringstream in{std::string(list)};
  for (std::string p; std::getline(in, p, ',');)
    if (!p.empty()) out.insert(p);
  return out;
}

std::string joined(const std::set<std::string>& privileges) {
  std::string out;
  for (const std::string& p : privileges) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Grants the role what it lacks and revokes what it holds beyond that.
int grant(pq::Connection& c, const std::string& role, Kind k, SetupReport& report) {
  pq::Result held = c.query(kHeld, {role});
  if (!held.ok()) {
    report.why = held.message();
    return write_code(held);
  }
  const std::string who = c.identifier(role);
  for (int i = 0; i < held.rows(); ++i) {
    const std::string kind(held.text(i, 0)), name(held.text(i, 1));
    const std::set<std::string> has = split(held.text(i, 2)), want = wanted(k, kind, name);
    std::set<std::string> add, drop;
    std::set_difference(want.begin(), want.end(), has.begin(), has.end(),
                        std::inserter(add, add.end()));
    std::set_difference(has.begin(), has.end(), want.begin(), want.end(),
                        std::inserter(drop, drop.end()));
    const std::string object = kind + " " + name;
    for (const auto& [privileges, sql, said] :
         {std::tuple{add, "GRANT " + joined(add) + " ON " + object + " TO " + who, "granted"},
          std::tuple{drop, "REVOKE " + joined(drop) + " ON " + object + " FROM " + who,
                     "revoked"}}) {
      if (privileges.empty()) continue;
      pq::Result r = c.exec(sql.c_str());
      if (!r.ok()) {
        report.why = r.message();
        return write_code(r);
      }
      report.changes.push_back(std::string(said) + " " + role + ": " + joined(privileges) + " on " +
                               object);
    }
  }
  return 0;
}

int run(pq::Connection& c, const std::vector<const FileDecl*>& files, const SetupRoles& roles,
        SetupReport& report) {
  pq::Result r = c.exec(
      "SELECT current_user, (SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = "
      "'tarven')");
  if (!r.ok()) {
    report.why = r.message();
    return write_code(r);
  }
  report.owner = std::string(r.text(0, 0));
  if (!r.null(0, 1) && r.text(0, 1) != report.owner) {
    report.why =
        "schema tarven belongs to role " + std::string(r.text(0, 1)) + ": run setup as that role";
    return kAccessDenied;
  }
  for (const auto* list : {&roles.operators, &roles.viewers})
    for (const std::string& role : *list) {
      r = c.query("SELECT 1 FROM pg_roles WHERE rolname = $1", {role});
      if (!r.ok()) return write_code(r);
      if (r.rows() == 0) report.missing.push_back(role);
    }
  if (!report.missing.empty()) return kNotFound;
  // What is missing is made and an order function of an earlier program
  // brought up to date; then everything there must be the program's, or
  // the whole run is undone.
  for (const FileDecl* d : files) {
    Table t(*d);
    std::string failure;
    int code = make(c, t, true, report.changes, failure);
    if (code == 0) code = build(c, t, &report.changes, &failure);
    if (code != 0) {
      report.why = failure;
      return code;
    }
  }
  if (int code = foreign_object(c, report.why); code != 0) return code;
  for (const FileDecl* d : files)
    if (int code = check(c, Table(*d), &report.why); code != 0)
      return code == kRebuild ? kWriteFailed : code;
  for (const auto& [list, kind] :
       {std::pair{&roles.operators, Kind::kOperator}, std::pair{&roles.viewers, Kind::kViewer}})
    for (const std::string& role : *list)
      if (role != report.owner)
        if (int code = grant(c, role, kind, report)) return code;
  return 0;
}

}  // namespace

int setup(pq::Connection& c, const std::vector<const FileDecl*>& files, const SetupRoles& roles,
          SetupReport& report) {
  int code = transaction(c, [&] { return run(c, files, roles, report); });
  if (code != 0) report.changes.clear();  // rolled back: none of them stands
  return code;
}

std::string missing_writes(pq::Connection& c, const std::string& table) {
  pq::Result r = c.query(
      "SELECT concat_ws(', ', CASE WHEN NOT has_table_privilege($1, 'INSERT') THEN 'INSERT on ' "
      "|| $1 END, CASE WHEN NOT has_table_privilege($1, 'UPDATE') THEN 'UPDATE on ' || $1 END, "
      "CASE WHEN NOT has_table_privilege($1, 'DELETE') THEN 'DELETE on ' || $1 END, CASE WHEN NOT "
      "(has_table_privilege('tarven.deleted', 'SELECT') AND has_table_privilege('tarven.deleted', "
      "'INSERT') AND has_table_privilege('tarven.deleted', 'DELETE')) THEN 'SELECT, INSERT, "
      "DELETE on tarven.deleted' END, (SELECT string_agg('USAGE on ' || c.oid::regclass::text, ', "
      "') FROM pg_class c WHERE c.relnamespace = 'tarven'::regnamespace AND CASE WHEN c.relkind = "
      "'S' THEN NOT has_sequence_privilege(c.oid, 'USAGE') END))",
      {table});
  return r.ok() && r.rows() == 1 ? std::string(r.text(0, 0)) : "";
}

}  // namespace store::pg
