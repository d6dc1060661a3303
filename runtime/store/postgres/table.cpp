// The seam's tables on PostgreSQL (postgres.h); their back end is backend.cpp.
#include "runtime/store/postgres/table.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/store/key.h"
#include "runtime/store/postgres/bulk.h"
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/schema.h"
#include "runtime/store/postgres/session.h"
#include "runtime/store/postgres/setup.h"
#include "runtime/store/postgres/statements.h"

namespace store::pg {
namespace {

using backend::Bound;
using backend::Order;
using backend::RecnoState;
using backend::RowView;
using backend::RowWrite;

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
// The const overload lets view() hand out row bytes without copying them.
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Rows read in one go grow from a page's worth to a report's.
constexpr int kFirstBatch = 17;
// Batches grow fourfold up to this: 17, 68, 272, then 1024, because 1088 is cut down to the limit.
constexpr int kLargestBatch = 1024;

class PgTable final : public backend::Table {
 public:
  // `why`: where the back end keeps the table's reason for a failure.
  PgTable(Session& s, const FileDecl& decl, std::string& why) : s_(s), table_(decl), why_(why) {}
  // A copy still running uses the table's layout.
  ~PgTable() override { s_.conn().copied(); }

  // 0, kFileNotFound, kMismatch, kRebuild, kAccessDenied, kReadFailed.
  int open() {
    if (!s_.revive()) return kReadFailed;
    renew(s_.conn());  // what it could not do, check() tells
    int code = check(s_.conn(), table_, &why_);
    if (code != 0 && code != kRebuild) return code;
    pq::Result r = s_.conn().query("SELECT $1::regclass::oid", {table_.qualified()});
    if (!r.ok()) return kReadFailed;
    // The lock key only needs to be the table's own: oids above 2^31 wrap.
    oid_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.integer(0, 0)));
    const std::string lacks = missing_writes(s_.conn(), table_.qualified());
    if (!lacks.empty())
      read_only_ = "role " + current_role() + " may only read the register: it has no " + lacks;
    numbered_ = recno_sequence(s_.conn(), table_, oid_);
    return code;
  }

  // The reason goes with the refusal, not with the table's other failures.
  bool read_only() override {
    if (!read_only_.empty()) why_ = read_only_;
    return !read_only_.empty();
  }

  // --- reads ------------------------------------------------------------

  int seek(Order o, int dir, int filter, const Bound& from) override {
    order_ = o;
    dir_ = dir;
    filter_ =
        o == Order::kKey && filter >= 0 && filter < static_cast<int>(table_.decl().filters.size())
            ? filter
            : -1;
    from_ = from;
    ahead_ = false;
    batch_.clear();
    at_ = 0;
    done_ = (dir > 0 && from.inf > 0) || (dir < 0 && from.inf < 0);
    next_batch_ = kFirstBatch;
    return 0;
  }

  int step(RowView& row) override {
    if (at_ == batch_.size()) {
      if (done_) return kNotAvailable;
      if (!batch_.empty()) {
        // On from the last row read, leaving it out.
        const Row& last = batch_.back();
        from_.inf = 0;
        from_.key = last.key;
        from_.recno = last.recno;
        from_.inclusive = false;
      }
      int limit = next_batch_;
      next_batch_ = std::min(next_batch_ * 4, kLargestBatch);
      if (int code = fetch(limit)) {
        done_ = true;
        batch_.clear();
        at_ = 0;
        return code;
      }
      at_ = 0;
      if (static_cast<int>(batch_.size()) < limit) done_ = true;
      if (batch_.empty()) return kNotAvailable;
      if (!done_ && limit == kLargestBatch) read_ahead();
    }
    view(batch_[at_++], row);
    return 0;
  }

  void stop() override {
    ahead_ = false;
    batch_.clear();
    at_ = 0;
    done_ = true;
  }

  // The row lives in one_, which find() and get_state() also fill, so the view holds only until
  // the next of these calls.
  int get(std::int64_t recno, RowView& row) override {
    if (int code = read("get", {std::to_string(recno)}, one_)) return code;
    if (one_.empty()) return kNotFound;
    view(one_.front(), row);
    return 0;
  }

  // Looks the key up through the same parameters as the ordered reads; a row without a key is
  // never found.
  int find(const std::string& key, RowView& row) override {
    std::vector<pq::Param> params;
    key_params(key, params);
    if (int code = read("get_key", params, one_)) return code;
    if (one_.empty()) return kNotFound;
    view(one_.front(), row);
    return 0;
  }

  // The key's parameters come first and the record number after them: with two key fields, $1 and
  // $2 are the key and $3 the record to leave out.
  int other_has_key(const std::string& key, std::int64_t recno, bool& found) override {
    std::vector<pq::Param> params;
    key_params(key, params);
    params.emplace_back(std::to_string(recno));
    pq::Result r;
    if (int code = run("dup", params, r)) return code;
    found = r.rows() > 0;
    return 0;
  }

  int count(std::int64_t& n) override {
    pq::Result r;
    if (int code = run("count", {}, r)) return code;
    n = r.integer(0, 0);
    return 0;
  }

  std::unique_ptr<backend::Part> holding(const std::vector<int>& fields, bool memo,
                                         const std::vector<std::string>& pieces) override {
    if (s_.depth() > 0 || (!s_.in_snapshot() && !s_.revive())) return nullptr;
    const std::string sql = holding_query(table_, fields, memo);
    return sql.empty() ? nullptr : streamed(s_.conn(), table_, sql, {like_pattern(pieces)}, false);
  }

  // Sorted by the server over the whole table (no index order, which reads
  // the rows one by one): the few without a key are left out.
  std::unique_ptr<backend::Part> in_key_order() override {
    if (s_.depth() > 0 || (!s_.in_snapshot() && !s_.revive())) return nullptr;
    const std::string sql = "SELECT " + table_.select_list() + " FROM " + table_.qualified() +
                            " ORDER BY " + table_.key_order();
    return streamed(s_.conn(), table_, sql, {}, true);
  }

  // --- writes -------------------------------------------------------------

  int begin() override {
    if (read_only()) return kReadOnlyRegister;
    int code = s_.begin();
    if (code == 0 && !ready()) {
      s_.rollback();
      return kWriteFailed;
    }
    return code;
  }
  int commit() override {
    if (int code = copy_failed()) {
      // The server refused the rows: the transaction can only roll back.
      s_.refused_commit();
      return code;
    }
    return s_.commit();
  }
  bool nothing_committed() override { return s_.nothing_committed(); }
  void rollback() override { s_.rollback(); }
  bool active() override { return s_.active(); }

  int mark() override {
    int code = exec_write("SAVEPOINT one_write");
    // Counted only once the server has the savepoint, since the count tells the session whether a
    // failure can still be undone.
    if (code == 0) s_.marked(1);
    return code;
  }
  int unmark(bool keep) override {
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE follows in both
    // cases.
    int code = keep ? 0 : exec_write("ROLLBACK TO SAVEPOINT one_write");
    if (code == 0) code = exec_write("RELEASE SAVEPOINT one_write");
    // Comes after the statements: after a failure the session stays usable only while the
    // savepoint is counted, and the rollback above needs that.
    s_.marked(-1);
    return code;
  }

  int allocate(std::int64_t& recno) override {
    pq::Result r;
    if (numbered_) {
      if (int code = write("next_number", {}, r)) return code;
      recno = r.integer(0, 0);
      return recno > INT32_MAX ? kDiskFull : 0;
    }
    if (int code = write("add_lock", {std::to_string(oid_)}, r)) return code;
    if (int code = write("next_free", {table_.name()}, r)) return code;
    recno = r.integer(0, 0);
    return recno > INT32_MAX ? kDiskFull : 0;
  }

  int insert(std::int64_t recno, const RowWrite& row, std::int64_t& version) override {
    const std::string n = std::to_string(recno);
    pq::Result r;
    // A fresh number is on no free list.
    if (!numbered_)
      if (int code = write("take_free", {table_.name(), n}, r)) return code;
    std::vector<pq::Param> params{n};
    table_.add_field_params(row.data, row.memo, params);
    if (int code = write("insert", params, r)) return code;
    // A key held already: refused without breaking the transaction.
    if (r.rows() == 0) return kDuplicate;
    version = r.integer(0, 0);
    s_.wrote(table_.qualified(), recno, version);
    return 0;
  }

  int update(std::int64_t recno, const RowWrite& row, std::int64_t& version) override {
    std::vector<pq::Param> params{std::to_string(recno), std::to_string(version)};
    table_.add_field_params(row.data, row.memo, params);
    pq::Result r;
    if (int code = write("update", params, r)) return code;
    if (r.rows() == 0) return missed(recno);
    version = r.integer(0, 0);
    s_.wrote(table_.qualified(), recno, version);
    return 0;
  }

  int remove(std::int64_t recno) override {
    pq::Result r;
    if (int code = write("delete", {std::to_string(recno)}, r)) return code;
    if (r.changed() == 0) return kNotAvailable;
    s_.wrote(table_.qualified(), recno, 0);
    return write("free", {table_.name(), std::to_string(recno)}, r);
  }

  // Takes a copy of all that is stored under a number, both the row and its place on the free
  // list, in the form put_state() writes back. A missing row is no error: state.row stays as the
  // fresh RecnoState has it.
  int get_state(std::int64_t recno, RecnoState& state) override {
    state = RecnoState{};
    state.recno = recno;
    if (int code = read("get", {std::to_string(recno)}, one_)) return code;
    if (!one_.empty()) {
      Row& r = one_.front();
      state.row = true;
      state.key_null = r.key_null;
      state.key = r.key;
      state.data = r.record;
      state.memo = table_.decl().memo_size ? r.memo : "";
    }
    pq::Result r;
    if (int code = run("is_free", {table_.name(), std::to_string(recno)}, r)) return code;
    state.free = r.rows() > 0;
    return 0;
  }

  int put_state(const RecnoState& state) override {
    s_.wrote_unproven();
    const std::string n = std::to_string(state.recno);
    pq::Result r;
    if (int code = write("delete", {n}, r)) return code;
    if (int code = write("take_free", {table_.name(), n}, r)) return code;
    if (state.row) {
      std::string data = state.data;
      data.resize(table_.decl().record_size, ' ');
      std::string memo = state.memo;
      memo.resize(table_.decl().memo_size, ' ');
      std::vector<pq::Param> params{n};
      table_.add_field_params(bytes(data), table_.decl().memo_size ? bytes(memo) : nullptr, params);
      if (int code = write("insert", params, r)) return code;
      if (r.rows() == 0) return kDuplicate;
    }
    if (state.free) return write("free", {table_.name(), n}, r);
    return 0;
  }

  // Counts the free list as well as the rows: with rows up to 5 and 8 on the free list it gives 8.
  // An empty table with no free numbers gives 0.
  int highest(std::int64_t& recno) override {
    pq::Result r;
    if (int code = run("highest", {table_.name()}, r)) return code;
    recno = r.integer(0, 0);
    return 0;
  }

  int remove_above(std::int64_t recno) override {
    s_.wrote_unproven();
    pq::Result r;
    if (int code = write("remove_above", {std::to_string(recno)}, r)) return code;
    return write("free_above", {table_.name(), std::to_string(recno)}, r);
  }

  int build() override {
    if (!s_.active()) return kWriteFailed;
    s_.wrote_unproven();
    std::string refused;
    int code = pg::build(s_.conn(), table_, nullptr, &refused);
    if (code == kAccessDenied) why_ = refused_build(s_.conn(), table_, refused);
    return code;
  }

  // --- fresh numbers and bulk writes ---------------------------------------

  bool fresh_numbers() const override { return numbered_; }

  int remove_rows(const std::vector<std::int64_t>& recnos) override {
    s_.wrote_unproven();
    const std::string list = integer_array(recnos);
    pq::Result r;
    if (int code = write("remove_rows", {list}, r)) return code;
    return write("unfree_rows", {table_.name(), list}, r);
  }

  int find_keys(const std::vector<std::string>& keys, bool lock,
                std::vector<std::int64_t>& recnos) override {
    recnos.assign(keys.size(), 0);
    if (keys.empty()) return 0;
    const std::size_t k = table_.decl().key_fields.size();
    const bool locking = lock && s_.depth() > 0;
    pq::Result r;
    if (!locking) {
      // No row between the least and the greatest key (an import of new
      // rows): one probe of the key's index answers for them all.
      auto [least, most] = std::minmax_element(keys.begin(), keys.end());
      std::vector<pq::Param> range;
      key_params(*least, range);
      key_params(*most, range);
      if (int code = run("any_between", range, r)) return code;
      if (r.rows() == 0) return 0;
    }
    // One array a key component, as the order expressions have them.
    std::vector<std::vector<pq::Param>> all(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) key_params(keys[i], all[i]);
    const std::vector<pq::Param> params = component_arrays(all, k);
    int code = locking ? write("find_keys_lock", params, r) : run("find_keys", params, r);
    if (code) return code;
    for (int i = 0; i < r.rows(); ++i)
      recnos[static_cast<std::size_t>(r.integer(i, 0) - 1)] = r.integer(i, 1);
    return 0;
  }

  int insert_rows(const std::vector<RowWrite>& rows, std::vector<std::int64_t>& recnos) override {
    recnos.clear();
    if (!numbered_) return kNotSupported;
    if (rows.empty()) return 0;
    s_.wrote_unproven();
    pq::Result r;
    if (int code = write("next_numbers", {std::to_string(rows.size())}, r)) return code;
    // The rows' bytes kept for the copy's thread, which makes the text.
    const FileDecl& d = table_.decl();
    std::string raw;
    raw.reserve(rows.size() * (d.record_size + d.memo_size));
    for (int i = 0; i < r.rows(); ++i) {
      const std::int64_t n = r.integer(i, 0);
      if (n > INT32_MAX) return kDiskFull;
      recnos.push_back(n);
      const RowWrite& w = rows[static_cast<std::size_t>(i)];
      raw.append(reinterpret_cast<const char*>(w.data), d.record_size);
      if (d.memo_size)
        w.memo ? raw.append(reinterpret_cast<const char*>(w.memo), d.memo_size)
               : raw.append(d.memo_size, ' ');
    }
    if (!s_.active()) return kWriteFailed;
    // The server takes the rows while the caller reads on; its answer
    // comes with the next statement (copy_failed()).
    const std::string copy =
        "COPY " + table_.qualified() + "(recno, " + table_.field_columns() + ") FROM STDIN";
    auto text = copy_text(table_, std::move(raw), recnos);
    if (s_.conn().copy_in(copy, text)) return 0;
    s_.failed();
    return kWriteFailed;
  }

  // --- several users ------------------------------------------------------

  int hold(std::int64_t recno) override {
    int code = s_.hold(oid_, recno);
    if (code == kInUse) holder_ = s_.holder(oid_, recno);
    return code;
  }
  void release(std::int64_t recno) override { s_.release(oid_, recno); }
  int lock(std::int64_t recno) override {
    pq::Result r;
    if (int code = write("lock", {std::to_string(recno)}, r)) return code;
    return r.rows() > 0 ? 0 : kNotFound;
  }
  int find_parent(const std::string& key, RowView& row) override {
    if (!s_.active()) return find(key, row);
    std::vector<pq::Param> params;
    key_params(key, params);
    pq::Result r;
    if (int code = write("get_key_parent", params, r)) return code;
    rows_of(r, one_);
    if (one_.empty()) return kNotFound;
    view(one_.front(), row);
    return 0;
  }
  std::string holder() override { return holder_; }

  // --- the whole file -----------------------------------------------------

  // The server keeps the key and filter indexes itself; what is left to
  // check is the free list, and the rows are read only for visit.
  int verify(std::vector<Problem>& problems, const RecordVisit& visit) override {
    pq::Result r;
    if (int code = run("free_live", {table_.name()}, r)) return code;
    for (int i = 0; i < r.rows(); ++i)
      problems.push_back(
          {static_cast<std::int32_t>(r.integer(i, 0)), "", "free-list entry names a live record"});
    if (!visit) return 0;
    int code = seek(Order::kRecno, +1, -1, Bound{});
    RowView row;
    while (code == 0 && (code = step(row)) == 0)
      if (row.data_size == table_.decl().record_size)
        visit(static_cast<std::int32_t>(row.recno), row.data);
    stop();
    return code == kNotAvailable ? 0 : code;
  }

 private:
  void view(const Row& r, RowView& out) const { pg::view(table_.decl(), r, out); }

  // A key (key.h) as the order expressions' parameters: through a record
  // image holding its components.
  void key_params(const std::string& key, std::vector<pq::Param>& out) const {
    const FileDecl& d = table_.decl();
    std::string image(d.record_size, ' ');
    std::size_t at = 0;
    for (int k : d.key_fields) {
      const FieldDecl& f = d.fields[static_cast<std::size_t>(k)];
      unsigned char* p = bytes(image) + f.offset;
      if (f.type == FieldType::kString) {
        std::memcpy(p, key.data() + at, std::min<std::size_t>(f.size, key.size() - at));
        at += f.size;
      } else {
        std::uint32_t u = 0;
        // A number in the key is four bytes, highest first, with the sign bit turned over so that
        // byte order is number order. The record wants it lowest first: key bytes 80 00 00 05 give
        // 5, stored as 05 00 00 00, and 7F FF FF FF gives -1.
        for (int i = 0; i < 4 && at < key.size(); ++i)
          u = (u << 8) | static_cast<unsigned char>(key[at++]);
        u ^= 0x80000000u;
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
      }
    }
    table_.add_key_params(bytes(image), out);
  }

  // Reads `limit` rows from from_ in the cursor's order and direction into
  // batch_, leaving out the point itself when the bound does.
  // The statement that reads `limit` rows from `from` in the cursor's order
  // and direction; `point` the key parameters of the point, if any.
  void request(const Bound& from, int limit, std::string& name, std::vector<pq::Param>& params,
               std::vector<pq::Param>& point) const {
    const bool all = from.inf != 0;
    const std::string sign = dir_ > 0 ? "+" : "-";
    // The point's own row is fetched too and dropped when left out.
    const int n = limit + (all ? 0 : 1);
    params.clear();
    point.clear();
    if (order_ == Order::kRecno) {
      std::int64_t start = all ? (dir_ > 0 ? 0 : INT32_MAX) : from.recno;
      name = "recno" + sign;
      params = {std::to_string(start), std::to_string(n)};
      return;
    }
    const std::string suffix = filter_ < 0 ? "" : "/" + std::to_string(filter_);
    name = "key" + sign + (all ? "all" : "from") + suffix;
    if (!all) key_params(from.key, point);
    params = point;
    params.emplace_back(std::to_string(n));
  }

  // Sends the statement of the batch after a full one, so that the server
  // reads it while the caller works through this one (outside writes).
  void read_ahead() {
    ahead_ = false;
    if (s_.depth() > 0 || batch_.empty()) return;
    const Row& last = batch_.back();
    Bound next{0, last.key, last.recno, false};
    std::vector<pq::Param> point;
    request(next, next_batch_, ahead_name_, ahead_params_, point);
    ahead_ = s_.conn().prefetch(table_.name() + "." + ahead_name_, ahead_params_, this);
  }

  int fetch(int limit) {
    const bool all = from_.inf != 0;
    std::string name;
    std::vector<pq::Param> params, point;
    request(from_, limit, name, params, point);
    int code = -1;
    if (ahead_ && name == ahead_name_ && params == ahead_params_) {
      pq::Result r = s_.conn().prefetched(this);
      if (r.ok()) code = rows_of(r, batch_);
    }
    ahead_ = false;
    if (code != 0) code = read(name, params, batch_);
    if (code != 0 || all || batch_.empty()) return code;
    // Only the first row can stand on the point (keys are unique).
    const Row& first = batch_.front();
    bool on_point;
    if (order_ == Order::kKey) {
      std::vector<pq::Param> k;
      table_.add_key_params(bytes(first.record), k);
      on_point = k == point;
    } else {
      on_point = first.recno == from_.recno;
    }
    if (on_point) {
      bool keep = from_.inclusive;
      if (order_ == Order::kKey)
        keep = dir_ > 0
                   ? (from_.inclusive ? first.recno >= from_.recno : first.recno > from_.recno)
                   : (from_.inclusive ? first.recno <= from_.recno : first.recno < from_.recno);
      if (!keep) batch_.erase(batch_.begin());
    }
    if (static_cast<int>(batch_.size()) > limit) batch_.resize(static_cast<std::size_t>(limit));
    return 0;
  }

  // After an update that met no row of the version: 33 gone, else 68.
  int missed(std::int64_t recno) {
    pq::Result r;
    if (int code = write("version", {std::to_string(recno)}, r)) return code;
    return r.rows() == 0 ? kNotAvailable : kChanged;
  }

  // Prepares the statements on the current connection once.
  bool ready();

  // The failure of the rows insert_rows() handed over, as the code of the
  // statement after it: 0 when they were taken (or there were none).
  int copy_failed() {
    pq::Result r = s_.conn().copied();
    if (!r.exists() || r.ok()) return 0;
    s_.failed();
    return write_code(r);
  }

  // A read outside a transaction replaces a lost connection once.
  int run(const std::string& name, const std::vector<pq::Param>& params, pq::Result& r) {
    if (int code = copy_failed()) return code;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (s_.depth() == 0 && !s_.in_snapshot() && !s_.revive()) break;
      if (!ready()) break;
      r = s_.conn().run(table_.name() + "." + name, params);
      if (r.ok()) return 0;
      if (s_.conn().alive() || s_.depth() > 0 || s_.in_snapshot()) break;
    }
    return kReadFailed;
  }

  int read(const std::string& name, const std::vector<pq::Param>& params, std::vector<Row>& out) {
    out.clear();
    pq::Result r;
    if (int code = run(name, params, r)) return code;
    return rows_of(r, out);
  }
  int rows_of(const pq::Result& r, std::vector<Row>& out) const {
    out.resize(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) load_row(table_, r, i, out[static_cast<std::size_t>(i)]);
    return 0;
  }

  // A statement inside the transaction begin() opened.
  int write(const std::string& name, const std::vector<pq::Param>& params, pq::Result& r) {
    if (int code = copy_failed()) return code;
    if (!s_.active() || !ready()) return kWriteFailed;
    r = s_.conn().run(table_.name() + "." + name, params);
    if (r.ok()) return 0;
    s_.failed();
    const int code = write_code(r);
    // A lock wait that outlasted the bound: who had the rows.
    if (code == kInUse) holder_ = s_.locker(table_.qualified());
    return code;
  }
  int exec_write(const char* sql) {
    if (int code = copy_failed()) return code;
    if (!s_.active()) return kWriteFailed;
    pq::Result r = s_.conn().exec(sql);
    if (r.ok()) return 0;
    s_.failed();
    return write_code(r);
  }

  std::string current_role() {
    pq::Result r = s_.conn().exec("SELECT current_user");
    return r.ok() && r.rows() == 1 ? std::string(r.text(0, 0)) : "?";
  }

  Session& s_;
  pg::Table table_;
  std::string& why_;
  std::string read_only_;  // why this role may only read the table; "" it may write
  std::int32_t oid_ = 0;
  bool numbered_ = false;  // record numbers from the table's sequence
  int generation_ = -1;    // of the connection the statements were made on

  Order order_ = Order::kRecno;
  int dir_ = 1;
  int filter_ = -1;
  Bound from_;
  std::vector<Row> batch_;
  std::size_t at_ = 0;
  bool done_ = true;
  int next_batch_ = kFirstBatch;
  std::vector<Row> one_;  // the row get/find last read
  std::string holder_;    // who had what the last kInUse met
  // The batch sent ahead (read_ahead), valid while the cursor goes on.
  bool ahead_ = false;
  std::string ahead_name_;
  std::vector<pq::Param> ahead_params_;
};

bool PgTable::ready() {
  if (generation_ == s_.generation() && s_.conn().alive()) return true;
  if (!s_.conn().alive()) return false;
  const std::string n = table_.name() + ".";
  for (const auto& [name, sql] : table_statements(table_))
    if (!s_.conn().prepare(n + name, sql)) return false;
  generation_ = s_.generation();
  return true;
}

}  // namespace

int open_table(Session& s, const FileDecl& decl, std::string& why,
               std::unique_ptr<backend::Table>& out) {
  auto t = std::make_unique<PgTable>(s, decl, why);
  int code = t->open();
  if (code == 0 || code == kRebuild) out = std::move(t);
  return code;
}

}  // namespace store::pg
