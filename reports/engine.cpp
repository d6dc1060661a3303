#include "reports/engine.h"

#include <string>
#include <string_view>

namespace report {
namespace {

std::string_view value(const Source& s) { return {s.text, s.size}; }

class Run {
 public:
  explicit Run(const Declaration& d) : d_(d), r_(d.page), saved_(d.levels.size()) {}

  void go() {
    store::clear(*d_.file, -1);
    reset_printer();
    store::set(*d_.key);
    next();
    enter(0);
    open(r_);
    start(0);
    while (!done_ && !stopped_) {
      put(d_.body);
      if (stopped_) return;
      next();
      if (done_) break;
      std::size_t l = changed();
      if (l == d_.levels.size()) continue;
      enter(l);
      end(l);
      start(l);
    }
    end(0);
    put(d_.end);
    close(r_);  // a stopped report is closed already
  }

 private:
  // The next qualifying record; done at the end of the file, the buffer then
  // holding the last record read.
  void next() {
    store::File& f = *d_.file;
    while (!store::eof(f) && store::next(f) == store::kOk) {
      if (d_.read != nullptr) d_.read();
      if (d_.qualifies == nullptr || d_.qualifies()) return;
    }
    done_ = true;
  }

  // The outermost level whose break field left its group's value, or the
  // number of levels when the record belongs to the current groups.
  std::size_t changed() const {
    for (std::size_t l = 0; l < saved_.size(); ++l)
      if (value(d_.levels[l].field) != saved_[l]) return l;
    return saved_.size();
  }

  // A structure, then the stop test.
  void put(const Structure* s) {
    if (stopped_) return;
    if (store::snapshot_lost()) return lost();
    if (s == nullptr) return;
    print(r_, *s);
    stopped_ = stopped(r_);
  }

  // The state the report reads died with its connection to the server: what
  // is printed stays, and says where it ends.
  void lost() {
    static const Structure kLost(
        "LF CR L2 LF CR",
        {{2, 1, "*** Report stopped: the connection to the server was lost ***"}});
    print(r_, kLost);
    close(r_);
    stopped_ = true;
  }

  void enter(std::size_t from) {
    for (std::size_t l = from; l < d_.levels.size(); ++l)
      if (d_.levels[l].lookups != nullptr) d_.levels[l].lookups();
  }

  void start(std::size_t from) {
    for (std::size_t l = from; l < d_.levels.size(); ++l) {
      put(d_.levels[l].heading);
      saved_[l] = value(d_.levels[l].field);
    }
  }

  void end(std::size_t from) {
    for (std::size_t l = d_.levels.size(); l-- > from;) {
      put(d_.levels[l].footer);
      if (d_.levels[l].owns_page && !done_ && !stopped_) {
        print(r_, *r_.footer);
        print(r_, *r_.heading);
      }
    }
  }

  const Declaration& d_;
  Report r_;
  std::vector<std::string> saved_;
  bool done_ = false;
  bool stopped_ = false;
};

}  // namespace

void run(const Declaration& d) {
  // However long it runs, a report reads one state of the register, even
  // while other operators write.
  store::begin_snapshot();
  Run(d).go();
  store::end_snapshot();
}

}  // namespace report
