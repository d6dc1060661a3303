// A register on a real server with ordinary roles: set up once by an
// administrator, then worked on by an operator and read by a viewer through
// the real binary; refusals in the server's words; objects of the schema
// that are not the program's refused, and functions planted ahead of
// pg_catalog never run.
#include <filesystem>
#include <map>

#include "tests/cli/support.h"
#include "tests/support/pg_server.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What no message on a server may say: files that do not exist there, and
// the files' reasons for a refusal.
void names_no_file(const Result& r) {
  for (const char* wrong : {".DAT", "READ ERROR", "held by another copy"})
    EXPECT_FALSE(has(r.err + r.out, wrong)) << r.err << r.out;
}

class OnAServer : public Register {
 protected:
  // tarven --database CONNINFO args..., on a data directory of its own.
  Result as(const std::string& conninfo, std::vector<std::string> args,
            const std::string& in = "") const {
    args.insert(args.begin(), {"--database", conninfo});
    return run_in(make_dir("empty"), args, in);
  }
  std::map<std::string, std::string> exported(const std::string& conninfo,
                                              const std::string& name) const {
    const std::string to = make_dir(name);
    Result r = as(conninfo, {"export", "--all", "-o", to, "--format", "jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(to))
      out[e.path().filename().string()] = read(e.path().string());
    return out;
  }
};

TEST_F(OnAServer, AnAdministratorSetsUpThenAnOperatorWorksAndAViewerReads) {
  pg_test::ScratchRole admin("admin"), op("op"), viewer("viewer");
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  ASSERT_TRUE(pg_test::run_sql(db.conninfo(),
                               "GRANT CREATE ON DATABASE " + db.name() + " TO " + admin.name()));
  const std::string as_admin = admin.on(db), as_op = op.on(db), as_viewer = viewer.on(db);

  // On the files there is nothing to set up, and nothing is made.
  Result files = run({"setup", "--operators", op.name()});
  EXPECT_EQ(files.status, 2);
  EXPECT_TRUE(has(files.err, "setup is for a register on a database server")) << files.err;
  EXPECT_TRUE(fs::is_empty(dir()));

  // Before setup: an operator is told which role sets the register up.
  Result r = as(as_op, {"export", "agency"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "not set up") && has(r.err, "setup --operators") &&
              has(r.err, "as role tarven (the database's owner)"))
      << r.err;
  names_no_file(r);
  r = as(as_op, {"import", "location", "-", "--format", "csv"}, "LOCATIONCODE,LOCATION\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "may not make it (permission denied for database")) << r.err;

  // Roles that do not exist: named, nothing made.
  r = as(as_admin, {"setup", "--operators", op.name() + ",nosuch_a", "--viewers", "nosuch_b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "no such role: nosuch_a, nosuch_b; nothing done")) << r.err;
  EXPECT_EQ(pg_test::query_one(db.conninfo(), "SELECT to_regnamespace('tarven')"), "NULL");
  r = as(as_admin, {"setup", "--operators", op.name(), "--viewers", op.name()});
  EXPECT_EQ(r.status, 2);

  // The setup run, then the same again: nothing to change.
  const std::string setup_done =
      "owner " + admin.name() + ", operators " + op.name() + ", viewers " + viewer.name() + "\n";
  r = as(as_admin, {"setup", "--operators", op.name(), "--viewers", viewer.name()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "schema tarven\n") && has(r.out, "table tarven.contact\n") &&
              has(r.out, "granted " + op.name() +
                             ": DELETE, INSERT, SELECT, UPDATE on TABLE "
                             "tarven.agency\n") &&
              has(r.out, "granted " + viewer.name() + ": SELECT on TABLE tarven.agency\n") &&
              has(r.out, "the register is set up: " + setup_done))
      << r.out;
  r = as(as_admin, {"setup", "--operators", op.name(), "--viewers", viewer.name()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nothing to change, the register is set up: " + setup_done);

  // Only the owner sets the register up again.
  r = as(as_op, {"setup", "--operators", op.name()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "schema tarven belongs to role " + admin.name() +
                             ": run setup as that role; nothing done"))
      << r.err;

  // Everything is the administrator's; the operator may not create, the
  // viewer may only read.
  EXPECT_EQ(pg_test::query_one(
                db.conninfo(),
                "SELECT count(*) FROM pg_class WHERE relnamespace = 'tarven'::regnamespace AND "
                "relowner <> '" +
                    admin.name() + "'::regrole"),
            "0");
  const std::map<std::string, std::string> rights = {
      {"has_schema_privilege('" + op.name() + "', 'tarven', 'CREATE')", "f"},
      {"has_table_privilege('" + op.name() + "', 'tarven.agency', 'TRUNCATE')", "f"},
      {"has_table_privilege('" + op.name() + "', 'tarven.layout', 'INSERT')", "f"},
      {"has_sequence_privilege('" + op.name() + "', 'tarven.version', 'USAGE')", "t"},
      {"has_table_privilege('" + viewer.name() + "', 'tarven.agency', 'INSERT')", "f"},
      {"has_table_privilege('" + viewer.name() + "', 'tarven.contact', 'SELECT')", "t"},
      {"has_sequence_privilege('" + viewer.name() + "', 'tarven.version', 'USAGE')", "f"},
  };
  for (const auto& [sql, want] : rights)
    EXPECT_EQ(pg_test::query_one(db.conninfo(), "SELECT " + sql), want) << sql;

  // The operator moves a register onto the server and works on it.
  sample();
  const std::string d = make_dir("D");
  ASSERT_EQ(run({"export", "--all", "-o", d, "--format", "jsonl"}).status, 0);
  r = as(as_op, {"import", "--all", d});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto on_server = exported(as_op, "from_op");
  EXPECT_EQ(on_server.size(), 5u);

  // The viewer's reads answer as the operator's and as the files'.
  const std::vector<std::vector<std::string>> reads = {
      {"check"}, {"search", "LINE 1"}, {"stale", "--days", "90"}};
  for (const auto& q : reads) {
    SCOPED_TRACE(q.front());
    Result on_files = run(q), viewing = as(as_viewer, q);
    EXPECT_EQ(viewing.status, on_files.status) << viewing.err;
    EXPECT_EQ(viewing.out, on_files.out);
  }
  EXPECT_EQ(exported(as_viewer, "from_viewer"), on_server);

  // Writing verbs: refused with the reason, nothing written.
  r = as(as_viewer, {"import", "location", "-", "--format", "csv"},
         "LOCATIONCODE,LOCATION\n99,X\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(
      r.err, "location: READ ONLY REGISTER (role " + viewer.name() + " may only read the register"))
      << r.err;
  names_no_file(r);
  for (const std::vector<std::string>& verb : {std::vector<std::string>{"restore", d},
                                               std::vector<std::string>{"backup", make_dir("b")}}) {
    r = as(as_viewer, verb);
    EXPECT_EQ(r.status, 2) << verb.front();
    EXPECT_TRUE(has(r.err, "pg_")) << r.err;
  }
  EXPECT_EQ(exported(as_viewer, "after"), on_server);

  // Named a viewer next time, the operator loses its writes.
  r = as(as_admin, {"setup", "--operators", viewer.name(), "--viewers", op.name()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "revoked " + op.name() +
                             ": DELETE, INSERT, UPDATE on TABLE "
                             "tarven.agency\n"))
      << r.out;
  r = as(as_op, {"import", "location", "-", "--format", "csv"}, "LOCATIONCODE,LOCATION\n99,X\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "READ ONLY REGISTER")) << r.err;
}

TEST_F(OnAServer, APermissionTheServerRefusesIsReportedInItsWords) {
  pg_test::ScratchRole stranger("stranger");
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  ASSERT_EQ(as(db.conninfo(), {"setup", "--operators", stranger.name()}).status, 0);
  const std::string& owner = db.conninfo();
  struct Case {
    std::string taken_away, says;
  } cases[] = {
      {"REVOKE ALL ON TABLE tarven.agency FROM " + stranger.name(),
       "agency: permission denied for table agency"},
      {"REVOKE ALL ON SCHEMA tarven FROM " + stranger.name(),
       "agency: permission denied for schema tarven"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken_away);
    ASSERT_TRUE(pg_test::run_sql(owner, c.taken_away));
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"export", "agency"}, std::vector<std::string>{"check"}}) {
      Result r = as(stranger.on(db), verb);
      EXPECT_EQ(r.status, 2) << verb.front();
      EXPECT_TRUE(has(r.err, c.says)) << r.err;
      names_no_file(r);
    }
  }
}

// Objects another role put into the schema, or changed there: open and
// check refuse the register and nothing of it runs.
TEST_F(OnAServer, ObjectsOfTheSchemaThatAreNotTheProgramsAreRefused) {
  pg_test::ScratchRole op("op"), evil("evil");
  // repaired: the owner's own function, which setup makes again as it
  // should be; anything else setup refuses too, undoing all it did.
  struct Case {
    std::string change, says;
    bool repaired;
  } cases[] = {
      {"ALTER FUNCTION tarven.cp437_order(text, integer) OWNER TO " + evil.name() +
           "; ALTER FUNCTION tarven.cp437_order(text, integer) SET search_path = public",
       "function tarven.cp437_order(text,integer) belongs to role " + evil.name(), false},
      {"ALTER FUNCTION tarven.cp437_order(text, integer) SET search_path = public, pg_catalog",
       "function tarven.cp437_order(text,integer) runs with settings", true},
      {"ALTER FUNCTION tarven.cp437_order(text, integer) SECURITY DEFINER",
       "function tarven.cp437_order(text,integer) runs with the rights of its owner", true},
      {"GRANT CREATE ON SCHEMA tarven TO " + evil.name() + "; SET ROLE " + evil.name() +
           "; CREATE FUNCTION tarven.helper(text) RETURNS text LANGUAGE sql SET search_path = "
           "pg_catalog AS 'SELECT $1'",
       "function tarven.helper(text) belongs to role " + evil.name(), false},
      {"GRANT CREATE ON SCHEMA tarven TO " + evil.name() + "; SET ROLE " + evil.name() +
           "; CREATE TYPE tarven.mood AS ENUM ('calm')",
       "type tarven.mood belongs to role " + evil.name(), false},
      {"ALTER TABLE tarven.staff OWNER TO " + evil.name(),
       "tarven.staff belongs to role " + evil.name(), false},
      {"CREATE FUNCTION public.noop() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; "
       "END'; CREATE TRIGGER watch BEFORE INSERT ON tarven.agency FOR EACH ROW EXECUTE "
       "FUNCTION public.noop()",
       "table tarven.agency has a trigger watch", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    pg_test::ScratchDatabase db;
    ASSERT_FALSE(db.conninfo().empty());
    ASSERT_EQ(as(db.conninfo(), {"setup", "--operators", op.name()}).status, 0);
    ASSERT_EQ(as(op.on(db), {"check"}).status, 0);
    ASSERT_TRUE(pg_test::run_sql(db.conninfo(), c.change));
    Result r = as(op.on(db), {"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "agency: DATA FILE DOES NOT MATCH PROGRAM (" + c.says)) << r.out;
    r = as(op.on(db), {"export", "agency"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "DATA FILE DOES NOT MATCH PROGRAM (" + c.says)) << r.err;
    EXPECT_EQ(r.out, "");
    r = as(db.conninfo(), {"setup", "--operators", op.name()});
    if (c.repaired) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(has(r.out, "function tarven.cp437_order(text,integer) (brought up to date)"))
          << r.out;
      EXPECT_EQ(as(op.on(db), {"check"}).status, 0);
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(has(r.err, "; nothing done")) << r.err;
      EXPECT_EQ(as(op.on(db), {"check"}).status, 1);
    }
  }
}

// A register an earlier program made: its order function called what it
// calls by the search path. The operator is refused; the owner's next start
// (or setup) makes it as it should be.
TEST_F(OnAServer, AnEarlierProgramsOrderFunctionIsBroughtUpToDateByItsOwner) {
  pg_test::ScratchRole op("op");
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  ASSERT_EQ(as(db.conninfo(), {"setup", "--operators", op.name()}).status, 0);
  ASSERT_TRUE(pg_test::run_sql(
      db.conninfo(),
      "DO $$ BEGIN EXECUTE format('CREATE OR REPLACE FUNCTION tarven.cp437_order(text, integer) "
      "RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS %L', replace((SELECT prosrc "
      "FROM pg_proc WHERE oid = 'tarven.cp437_order(text,integer)'::regprocedure), "
      "'pg_catalog.', '')); END $$"));
  Result r = as(op.on(db), {"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "runs with settings {}, not {search_path=pg_catalog}")) << r.out;
  EXPECT_EQ(as(db.conninfo(), {"check"}).status, 0);
  EXPECT_EQ(as(op.on(db), {"check"}).status, 0);
  EXPECT_EQ(pg_test::query_one(db.conninfo(),
                               "SELECT proconfig::text FROM pg_proc WHERE oid = "
                               "'tarven.cp437_order(text,integer)'::regprocedure"),
            "{search_path=pg_catalog}");
}

// Functions of another role in a schema ahead of pg_catalog, through the
// role's or the connection's search path: the program never calls them,
// and its answers stay what they are.
TEST_F(OnAServer, FunctionsPlantedAheadOfPgCatalogNeverRun) {
  pg_test::ScratchRole op("op"), evil("evil");
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  ASSERT_EQ(as(db.conninfo(), {"setup", "--operators", op.name()}).status, 0);
  sample();
  const std::string d = make_dir("D");
  ASSERT_EQ(run({"export", "--all", "-o", d, "--format", "jsonl"}).status, 0);
  ASSERT_EQ(as(op.on(db), {"import", "--all", d}).status, 0);
  const auto before = exported(op.on(db), "before");

  std::string plant = "GRANT CREATE ON SCHEMA public TO " + evil.name() +
                      "; CREATE TABLE public.ran(who text); GRANT INSERT ON public.ran TO PUBLIC; "
                      "SET ROLE " +
                      evil.name() + ";";
  for (const char* f :
       {"translate(text, text, text)", "rpad(text, integer)", "nextval(regclass)", "count()"}) {
    const std::string name(f, std::string_view(f).find('('));
    const std::string returns = name == "nextval" || name == "count" ? "bigint" : "text";
    plant += " CREATE FUNCTION public." + std::string(f) + " RETURNS " + returns +
             " LANGUAGE sql AS 'INSERT INTO public.ran VALUES (current_user) RETURNING NULL::" +
             returns + "';";
  }
  ASSERT_TRUE(pg_test::run_sql(db.conninfo(), plant));
  ASSERT_TRUE(pg_test::run_sql(
      db.conninfo(), "ALTER ROLE " + op.name() + " SET search_path = public, pg_catalog"));
  for (const std::string& conninfo :
       {op.on(db), op.on(db) + " options='-csearch_path=public,pg_catalog'"}) {
    SCOPED_TRACE(conninfo);
    Result r = as(conninfo, {"import", "--all", d, "--replace"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(exported(conninfo, "after"), before);
    Result files = run({"search", "LINE 1"}), there = as(conninfo, {"search", "LINE 1"});
    EXPECT_EQ(there.out, files.out) << there.err;
    EXPECT_EQ(as(conninfo, {"check"}).status, 0);
    fs::remove_all(scratch() + "/after");
  }
  EXPECT_EQ(pg_test::query_one(db.conninfo(), "SELECT count(*) FROM public.ran"), "0");
}

}  // namespace
}  // namespace cli_test
