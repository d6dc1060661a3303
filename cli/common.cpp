/*
 * Carries the state of the running verb that messages, file opening and early endings share.
 * begin_verb records its row, message prefix and damaged-file status and hooks the fatal path, so
 * it comes before the verb's own work. Opening goes through open_all, which holds the verb to its
 * row and turns a store code into one line on stderr and a status. A temporary file registered
 * with remove_on_fatal, and the private copies of the data files, are removed by both the fatal
 * hook and the stop-signal handler, unless defer_stop_signals has replaced that handler with one
 * that only records the signal.
 */
#include "cli/common.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/store/store.h"

namespace cli {
// Why a data file was refused with 5: what forbids writing it, or the
// lock of another copy of the program.
std::string denied_because(const store::File& f) {
  std::string why = store::write_refusal(f.decl());
  return " (" + (why.empty() ? std::string("held by another copy of the program") : why) + ")";
}

std::string named(const store::File& f) { return store::place(f.decl()); }

std::string refusal(const store::File& f, int code) {
  const std::string why = store::reason(f.decl());
  if (why.empty())
    return named(f) + ": " + store::text_of(code) +
           (code == store::kRebuild ? " (start the program once to rebuild it)" : "") +
           (code == store::kAccessDenied ? denied_because(f) : "");
  // With the store's own reason at hand, a denial gives just that reason; other codes keep their
  // text and add the reason in brackets.
  if (code == store::kAccessDenied) return named(f) + ": " + why;
  return named(f) + ": " + store::text_of(code) + " (" + why + ")";
}

std::string open_detail_said() {
  return store::open_detail().empty() ? "" : " (" + store::open_detail() + ")";
}

namespace {
std::string g_verb = "tarven";
int g_damaged_status = kCannotRun;
const Verb* g_row = nullptr;  // the verb that runs (begin_verb), if any
std::string g_pending;        // see remove_on_fatal

// The same path for the stop signals' handler, which may only read it: set
// while g_signal_armed is 0.
char g_signal_path[4096];
// Nonzero only while g_signal_path holds a complete path, since the handler can run between any
// two steps of remove_on_fatal.
volatile std::sig_atomic_t g_signal_armed = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: removes the file and the copies of the data files,
// then ends the program as the signal would have.
void on_stop_signal(int sig) {
  if (g_signal_armed) ::unlink(g_signal_path);
  store::drop_snapshots();
  // The signal is blocked while its own handler runs, so the raised one stays pending and takes
  // its default action once the handler returns.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Handlers for the stop signals not ignored (a program started under nohup
// keeps ignoring SIGHUP). Once.
void catch_stop_signals() {
  // Installing just once also means that a later call does not put this handler back over the one
  // defer_stop_signals set in between.
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // The other stop signals wait while one is handled, so the removal is not entered a second
    // time halfway.
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

volatile std::sig_atomic_t g_stop_signal = 0;  // see defer_stop_signals
void on_deferred_signal(int sig) { g_stop_signal = sig; }

// _Exit runs no destructors and flushes no streams, so the output so far is flushed and the files
// are removed by hand first.
[[noreturn]] void on_fatal(int, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", g_verb.c_str(), message.c_str());
  std::fflush(stdout);
  if (!g_pending.empty()) ::unlink(g_pending.c_str());
  store::drop_snapshots();
  std::_Exit(g_damaged_status);
}

// Says why f could not be opened with `code`; the verb's status.
int refused(const DataFile* f, int code) {
  // This code is about the directory and not about f, so the message names the directory.
  if (code == store::kPathNotFound) {
    say(store::directory() + ": no such data directory");
    return kCannotRun;
  }
  say(refusal(*f->file, code) + open_detail_said());
  return kCannotRun;
}

enum class Use { kRead, kKeepReading, kWrite };

int open_all(const std::vector<const DataFile*>& files, Use use) {
  // A verb does to the data files what its row says and no more: the
  // manual lets the commands that only read run beside the screens.
  const bool write = use == Use::kWrite;
  // Reading is refused only to a row of kNone, so a verb that writes may read too; writing needs
  // kWrites. Without a row nothing is checked.
  if (g_row != nullptr && (write ? g_row->files != Files::kWrites : g_row->files == Files::kNone)) {
    say(std::string("its row in the verb table says it does not ") + (write ? "write" : "read") +
        " the data files");
    return kCannotRun;
  }
  if (!write) {
    // One moment of them all, also while the screens have them open.
    std::vector<store::File*> all;
    all.reserve(files.size());
    for (const DataFile* f : files) all.push_back(f->file);
    std::size_t failed = 0;
    // The handlers go in before the store makes its copies, so a signal during the open finds them
    // in place.
    remove_copies_on_stop();
    const int code =
        use == Use::kRead ? store::open_consistent(all, &failed) : store::open_copies(all, &failed);
    return code == 0 ? 0 : refused(files[failed], code);
  }
  for (const DataFile* f : files) {
    // A file that is already open counts as opened, so a verb may ask for the same file twice.
    if (store::open(*f->file) == 0 || store::errorcode() == store::kAlreadyOpen) continue;
    int code = store::errorcode();
    // Each step replaces code with its own result: a missing file is created, a key to rebuild is
    // built, and whatever is still not 0 is refused.
    if (code == store::kFileNotFound) code = store::create(*f->file);
    if (code == store::kRebuild) code = store::build(*f->file);
    if (code == 0) continue;
    return refused(f, code);
  }
  return 0;
}

// A parse error's text in the program's words, one short line.
std::string usage_text(const CLI::ParseError& e) {
  std::string m = e.what();
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"The following arguments were not expected: ", "unexpected arguments: "},
      {"The following argument was not expected: ", "unexpected argument: "},
  };
  for (const auto& [theirs, ours] : kWords)
    if (m.starts_with(theirs)) return std::string(ours) + m.substr(theirs.size());
  constexpr std::string_view kConvert = "Could not convert: ";
  // "Could not convert: N = abc" becomes "N: not a number: abc": the name lies between the
  // 19-character prefix and " = ", the value after it.
  if (std::size_t eq = m.find(" = "); m.starts_with(kConvert) && eq != std::string::npos)
    return m.substr(kConvert.size(), eq - kConvert.size()) + ": not a number: " + m.substr(eq + 3);
  return m;
}
}  // namespace

void prepare(CLI::App& app, const char* verb) {
  app.name(std::string("tarven ") + verb);
  app.set_version_flag("--version", std::string("Harrowdale (tarven) ") + TARVEN_VERSION);
}

int parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output; a usage error is one line.
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kDone : kCannotRun;
    say(usage_text(e));
    return kCannotRun;
  }
  return -1;
}

void say(std::string_view text) {
  // Output written so far goes out first, so the message follows it where both streams share a
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", g_verb.c_str(), static_cast<int>(text.size()), text.data());
}

void begin_verb(const Verb& verb) {
  g_row = &verb;
  g_verb = std::string("tarven ") + verb.name;
  g_damaged_status = verb.damaged_status;
  rt::set_exit_hook(on_fatal);
}

const DataFile* find_file(std::string_view name) {
  // The lengths are compared first, so a mere beginning of a name does not match and the view
  // needs no terminating null.
  for (const DataFile& f : kDataFiles)
    if (name.size() == std::strlen(f.name) && strncasecmp(name.data(), f.name, name.size()) == 0)
      return &f;
  return nullptr;
}

int open_for_reading(std::initializer_list<const DataFile*> files) {
  return open_all(std::vector<const DataFile*>(files), Use::kRead);
}
namespace {
std::vector<const DataFile*> every_file() {
  std::vector<const DataFile*> all;
  for (const DataFile& f : kDataFiles) all.push_back(&f);
  return all;
}
}  // namespace
int open_all_for_reading() { return open_all(every_file(), Use::kRead); }
int open_all_to_keep_reading() { return open_all(every_file(), Use::kKeepReading); }
int open_for_writing(std::initializer_list<const DataFile*> files) {
  return open_all(std::vector<const DataFile*>(files), Use::kWrite);
}
int open_for_writing(const std::vector<const DataFile*>& files) {
  return open_all(files, Use::kWrite);
}

void remove_copies_on_stop() { catch_stop_signals(); }

void remove_on_fatal(const std::string& path) {
  g_pending = path;
  // Disarmed before the path is touched and armed again after the copy, so the handler does not
  // see half a path. An empty path, or one of 4096 bytes or more, stays disarmed; g_pending still
  // holds the long one for the fatal path.
  g_signal_armed = 0;
  if (path.empty() || path.size() >= sizeof g_signal_path) return;
  std::memcpy(g_signal_path, path.c_str(), path.size() + 1);
  catch_stop_signals();
  g_signal_armed = 1;
}

int make_removable(std::string& tmpl) {
  sigset_t stops, was;
  sigemptyset(&stops);
  // A stop signal arriving between mkstemp and the registration stays pending until the old mask
  // returns, when the handler already knows the name.
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_BLOCK, &stops, &was);
  int fd = ::mkstemp(tmpl.data());
  if (fd >= 0) remove_on_fatal(tmpl);
  ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return fd;
}

bool refuse_data_file(const std::string& path) {
  std::string which;
  if (!store::is_data_file(path, &which)) return false;
  say_refused(path, which);
  return true;
}

void defer_stop_signals() {
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_deferred_signal;  // no SA_RESTART: a read waiting returns
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

bool stop_requested() { return g_stop_signal != 0; }

void end_as_stopped() {
  std::fflush(stdout);
  std::fflush(stderr);
  // SIGTERM stands in when no signal was recorded.
  const int sig = g_stop_signal != 0 ? static_cast<int>(g_stop_signal) : SIGTERM;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  // Reached only if raise returns, as when the signal is blocked: 143 for SIGTERM (128 + 15).
  std::_Exit(128 + sig);
}

void say_refused(const std::string& path, const std::string& which) {
  say(path + ": is " + store::describe_own(which) + ": refused, nothing done");
}

std::int32_t today() { return rt::today(); }

Progress::Progress(const char* what, store::File* counted)
    : what_(what),
      total_(-1),
      on_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {
  if (on_ && counted) total_ = store::count(*counted);
}

Progress::~Progress() {
  if (on_) std::fputs("\r\033[K", stderr);
}

void Progress::show(std::int64_t done, double share) {
  auto now = std::chrono::steady_clock::now();
  // At most four lines a second; last_ begins as start_, so a run shorter than 250 ms shows
  // nothing.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  double secs = std::chrono::duration<double>(now - start_).count();
  double rate = secs > 0 ? static_cast<double>(done) / secs : 0;
  // With 2048 of 8192 rows done in 3 s, share is 0.25 and the time left 3 * 0.75 / 0.25 = 9 s.
  if (share < 0 && total_ > 0) share = static_cast<double>(done) / static_cast<double>(total_);
  char left[32] = "";
  if (share > 0 && share <= 1)
    std::snprintf(left, sizeof left, ", %.0f s left", secs * (1 - share) / share);
  std::fprintf(stderr, "\r\033[K%s: %lld rows, %.0f rows/s%s", what_, static_cast<long long>(done),
               rate, left);
  std::fflush(stderr);
}

std::FILE* open_input(const std::string& path) {
  if (path == "-") return stdin;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (struct stat st; in != nullptr && ::fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(in);
    // Set after fclose, which may change errno itself.
    errno = EISDIR;
    return nullptr;
  }
  return in;
}

}  // namespace cli
