// The printer device.
//
// A job runs from open() to close(). A path destination is opened for
// appending in binary, so reports follow one another as a printer queue
// would print them. A "|command" destination is spooled: the job's bytes go
// to an anonymous temporary file, and close() runs the command once with
// that file as its standard input. So a command that fails or exits early
// never breaks a write half-way, and Retry can send the whole job again.
//
// A "pdf:PATH" destination is spooled too, for a whole document: every job
// from begin_document() to end_document() goes to one spool, which then
// becomes one PDF written beside PATH and renamed over it. A job outside a
// document is a document of its own.
//
// Faults raise the critical-error prompt. Ignore and Fail hold for the rest
// of the job: every later write of the job counts as done (Ignore) or as
// failed (Fail) without asking again, so one fault costs the operator one
// answer, not one per printed line.
//
// Nothing here blocks for long without running the signal poll (the shell's
// check for the signals that end the program): a FIFO without a reader or a
// device that is not ready is opened without waiting (and then raises the
// prompt), a full one is waited on in short polls, and so is a spooler
// command that runs long.
#include "runtime/printer/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/fatal.h"
#include "runtime/printer/fault_prompt.h"
#include "runtime/printer/pdf.h"
#include "runtime/store/output.h"
#include "runtime/store/status.h"
#include "runtime/store/store.h"

extern char** environ;

namespace printer {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
// A wait on the destination or the command lasts this long before the
// signal poll runs.
constexpr int kWaitMs = 100;

enum class Held { kNone, kIgnore, kFail };

struct Job {
  bool open = false;
  bool spooled = false;        // "|command" or "pdf:": bytes go to a spool first
  std::FILE* spool = nullptr;  // a command's spool (a document's is its own)
  int fd = -1;                 // the destination, or the spool's descriptor
  std::string pending;         // bytes not yet written to fd
  Held held = Held::kNone;
};

// The jobs of one document on a "pdf:" destination.
struct DocumentState {
  bool open = false;
  bool implicit = false;  // opened by a job printed outside any document
  bool failed = false;    // a job of it was failed by the operator
  std::string title;
  std::string path;  // PATH with %d replaced
  std::FILE* spool = nullptr;
};

std::string g_destination;
Job g_job;
DocumentState g_doc;
void (*g_signal_poll)() = nullptr;

constexpr std::string_view kPdfPrefix = "pdf:";

bool is_command() { return !g_destination.empty() && g_destination[0] == '|'; }
bool is_pdf() { return g_destination.starts_with(kPdfPrefix); }
std::string command() { return g_destination.substr(1); }
// What the operator is told a fault is about.
const std::string& fault_target() {
  static std::string target;
  target = is_command() ? command() : is_pdf() ? g_doc.path : g_destination;
  return target;
}

// PATH with each %d replaced by the local date and time, 2026-12-22-143005.
std::string expand_path(std::string_view path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'd') {
      out += stamp;
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string file_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int failed() {
  store::set_error(store::kWriteFailed);
  return store::kWriteFailed;
}

// One short wait for fd to take more bytes (fd < 0: just the pause).
void wait_a_moment(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  ::poll(&p, fd < 0 ? 0 : 1, kWaitMs);
  if (g_signal_poll != nullptr) g_signal_poll();
}

// Asks the operator about a fault. Returns true for Retry; Ignore and Fail
// are held for the rest of the job. Abort ends the program.
bool retry_after(const std::string& fault, const std::string& detail) {
  switch (ask(fault, detail)) {
    case Answer::kRetry:
      return true;
    case Answer::kIgnore:
      g_job.held = Held::kIgnore;
      return false;
    case Answer::kFail:
      g_job.held = Held::kFail;
      return false;
    case Answer::kAbort:
      break;
  }
  rt::end_program(1, "Printer fault: " + fault + " (" + detail + "); ended by Abort");
}

// The outcome of a held answer.
int held_result() { return g_job.held == Held::kFail ? failed() : 0; }

void close_fd() {
  if (g_job.spooled && !is_command()) {
    // The document's spool outlives its jobs.
  } else if (g_job.spool != nullptr) {
    std::fclose(g_job.spool);
    g_job.spool = nullptr;
  } else if (g_job.fd >= 0) {
    ::close(g_job.fd);
  }
  g_job.fd = -1;
}

// Opens the destination (or the spool), asking until it opens or the
// operator gives up on it.
int open_destination() {
  for (;;) {
    errno = 0;
    if (g_job.spooled && !is_command()) {
      if (g_doc.spool == nullptr) g_doc.spool = std::tmpfile();
      if (g_doc.spool != nullptr) {
        g_job.fd = fileno(g_doc.spool);
        return 0;
      }
    } else if (g_job.spooled) {
      g_job.spool = std::tmpfile();
      if (g_job.spool != nullptr) {
        g_job.fd = fileno(g_job.spool);
        return 0;
      }
    } else {
      // A data file is never opened, not even to look (store::is_data_file),
      // however the path is changed meanwhile (store::open_checked).
      std::string file;
      g_job.fd = store::open_checked(g_destination, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK,
                                     0666, &file);
      if (g_job.fd >= 0) return 0;
      if (!file.empty()) {
        if (!retry_after("The printer is a data file: " + file, g_destination))
          return held_result();
        continue;
      }
    }
    std::string why = std::strerror(errno != 0 ? errno : EIO);
    bool again = g_job.spooled ? retry_after("Cannot make the print spool: " + why, fault_target())
                               : retry_after("Cannot open the printer: " + why, g_destination);
    if (!again) return held_result();
  }
}

// A write that reports a closed pipe or FIFO as EPIPE instead of ending the
// program with SIGPIPE.
ssize_t write_some(int fd, const char* data, std::size_t size) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  sigaction(SIGPIPE, &old, nullptr);
  errno = saved;
  return n;
}

int flush() {
  std::size_t done = 0;
  int result = 0;
  while (done < g_job.pending.size()) {
    if (g_job.held != Held::kNone) {
      result = held_result();
      break;
    }
    ssize_t n = g_job.fd < 0 ? -1
                             : write_some(g_job.fd, g_job.pending.data() + done,
                                          g_job.pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      wait_a_moment(g_job.fd);
      continue;
    }
    std::string why = std::strerror(n < 0 && errno != 0 ? errno : EIO);
    if (!retry_after("Printer write failed: " + why, fault_target()))
      continue;  // held: settled at the top of the loop
    // Retry on a fresh descriptor: a FIFO whose reader went away, or a
    // device that was unplugged, never recovers on the old one.
    if (!g_job.spooled) {
      close_fd();
      if (open_destination() != 0 || g_job.held != Held::kNone) continue;
    }
  }
  g_job.pending.clear();
  return result;
}

// Runs the command with the spooled job as its standard input; its own
// output is thrown away so that it cannot write over the screen.
int run_command(std::string& why) {
  if (::lseek(g_job.fd, 0, SEEK_SET) != 0) {
    why = std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, g_job.fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string cmd = command();
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    why = std::strerror(rc);
    return -1;
  }
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      why = std::strerror(errno);
      return -1;
    }
    wait_a_moment(-1);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                          : "ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

// Drops the document without printing it.
void discard_document() {
  if (g_doc.spool != nullptr) std::fclose(g_doc.spool);
  g_doc = DocumentState{};
}

void start_document(const std::string& title, bool implicit) {
  discard_document();
  g_doc.open = true;
  g_doc.implicit = implicit;
  g_doc.path = expand_path(std::string_view(g_destination).substr(kPdfPrefix.size()));
  g_doc.title = title.empty() ? file_name(g_doc.path) : title;
}

// Asks about a fault at the end of a document: true for Retry. Abort ends
// the program; Fail counts the document as failed.
bool retry_document(const std::string& fault) {
  switch (ask(fault, g_doc.path)) {
    case Answer::kRetry:
      return true;
    case Answer::kIgnore:
      return false;
    case Answer::kFail:
      failed();
      return false;
    case Answer::kAbort:
      break;
  }
  rt::end_program(1, "Printer fault: " + fault + " (" + g_doc.path + "); ended by Abort");
}

// The document's spool made into one PDF at its path.
void finish_document() {
  if (g_doc.spool != nullptr && !g_doc.failed) {
    PdfOptions options;
    options.title = g_doc.title;
    for (;;) {
      std::string file, why;
      if (store::is_data_file(g_doc.path, &file)) {
        why = "The printer is a data file: " + file;
      } else if (std::fseek(g_doc.spool, 0, SEEK_SET) != 0) {
        why = std::string("Cannot read the print spool: ") + std::strerror(errno);
      } else if (std::string fault = write_pdf(g_doc.spool, g_doc.path, options); !fault.empty()) {
        why = "Cannot write the PDF: " + fault;
      }
      if (why.empty() || !retry_document(why)) break;
    }
  }
  discard_document();
}

}  // namespace

void set_signal_poll(void (*poll)()) { g_signal_poll = poll; }

void set_destination(const std::string& destination) {
  // A new destination ends any job left open (the program ended mid-job).
  close_fd();
  g_job = Job{};
  discard_document();
  g_destination = destination;
}
const std::string& destination() { return g_destination; }

void begin_document(const std::string& title) {
  if (is_pdf()) start_document(title, false);
}

void end_document() {
  if (g_job.open) close();
  if (g_doc.open) finish_document();
}

int open() {
  if (g_job.open) return 0;
  g_job = Job{};
  g_job.open = true;
  g_job.spooled = is_command() || is_pdf();
  if (is_pdf() && !g_doc.open) start_document("", true);
  return open_destination();
}

int write(std::string_view bytes) {
  if (!g_job.open) {
    int rc = open();
    if (rc != 0) return rc;
  }
  if (g_job.held != Held::kNone) return held_result();
  g_job.pending.append(bytes);
  return g_job.pending.size() >= kFlushAt ? flush() : 0;
}

void close() {
  if (!g_job.open) return;
  flush();
  // A spooled job prints what reached the spool, unless the operator failed it.
  if (is_command() && g_job.held != Held::kFail && g_job.fd >= 0) {
    std::string why;
    while (run_command(why) != 0) {
      if (!retry_after("The printer command failed: " + why, command())) break;
    }
    if (g_job.held == Held::kFail) failed();
  }
  if (is_pdf() && g_job.held == Held::kFail) g_doc.failed = true;
  close_fd();
  g_job = Job{};
  if (g_doc.open && g_doc.implicit) finish_document();
}

}  // namespace printer
