// What every verb shares: option parsing, exit statuses, opening the data
// files, messages and the progress line. Internal to cli/.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "data/globals.h"

namespace cli {

// A verb's option parser: name "tarven VERB", --version, help on --help.
void prepare(CLI::App& app, const char* verb);
// Parses the verb's arguments (argv[0] is the verb). -1 to go on, else the
// status to end with (help and version printed: 0; a usage error: 2).
int parse(CLI::App& app, int argc, char** argv);

// "tarven VERB: " + text on stderr, one line.
void say(std::string_view text);

// " (why)" for a data file refused with ACCESS DENIED: what forbids writing
// it, or that another copy of the program holds it.
std::string denied_because(const store::File& f);
// How messages name the file: "AGENCY.DAT", or its table on a server
// ("agency").
std::string named(const store::File& f);
// The file refused with `code`, as a message says it: "AGENCY.DAT: ACCESS
// DENIED (held by another copy of the program)" with the files; on a
// server in its own words, "agency: permission denied for table agency".
std::string refusal(const store::File& f, int code);
// " (what)" naming the file beside a data file that its open failed on
// (store::open_detail()), or "".
std::string open_detail_said();
// The verb that runs, as the dispatch calls it before the verb's own run:
// its name for messages, the status a damaged file read on the way ends the
// program with (the store's fatal path), and what it may do to the files.
void begin_verb(const Verb& verb);

// The data file of a name given on the command line ("agency", "CONTACT"...).
const DataFile* find_file(std::string_view name);

// Opens the files for reading: a missing or unusable file is reported (its
// file name and the store's text) and gives kCannotRun; nothing is created
// or rebuilt. 0 when all are open.
int open_for_reading(std::initializer_list<const DataFile*> files);
// The same for a reader that stays (the web view): with the files, from
// private copies even while nobody else holds them (store::open_copies),
// so that the screens start and write meanwhile.
int open_to_keep_reading(std::initializer_list<const DataFile*> files);
// The same for writing: as at start-up a missing file is created and a
// missing key rebuilt.
int open_for_writing(std::initializer_list<const DataFile*> files);
int open_for_writing(const std::vector<const DataFile*>& files);

// True, once said, when `path` reaches a data file or one of its journals
// (however spelt or linked): those are opened by nothing but the store, so
// a verb refuses the path before touching anything.
bool refuse_data_file(const std::string& path);
// The same words for a path found to reach the store's file `which` later
// (store::Output::refused()).
void say_refused(const std::string& path, const std::string& which);

// The input a verb reads: standard input for "-", else the file opened for
// reading. nullptr with errno set when it cannot be read; a directory, which
// opens but cannot be read, gives EISDIR.
std::FILE* open_input(const std::string& path);

// A file being written that the store's fatal path (a damaged file met on
// the way) or a stop signal (SIGINT, SIGTERM, SIGHUP) removes before the
// program ends; "" when none.
void remove_on_fatal(const std::string& path);
// The private copies of the data files that a command that only reads takes
// (store::open_consistent, store::open_copies) are removed by
// a stop signal too, and by the fatal path.
void remove_copies_on_stop();
// mkstemp(tmpl) whose file is at once the one remove_on_fatal names, with no
// moment between where a stop signal would leave it: the descriptor, or -1.
int make_removable(std::string& tmpl);

// From this call on, a stop signal (SIGINT, SIGTERM, SIGHUP) only asks the
// verb to stop: stop_requested() turns true (a blocked read returns early),
// and the verb, once it has undone what it began, ends as the signal would
// have ended it with end_as_stopped().
void defer_stop_signals();
bool stop_requested();
[[noreturn]] void end_as_stopped();

// Today as the clock gives it (faketime fixes it from outside).
std::int32_t today();

// A line on stderr while a long run goes on: rows done, rate and time left
// (from the total of rows, or the share of the input read). Only when stderr
// is a terminal; cleared at the end.
class Progress {
 public:
  // `counted`: the file whose records are the total (counted only when the
  // line is shown: a count reads the whole file).
  explicit Progress(const char* what, store::File* counted = nullptr);
  ~Progress();
  // `share`: the part of the work done (0..1), or < 0 to count by rows.
  void tick(std::int64_t done, double share = -1) {
    if (on_ && (done & 1023) == 0) show(done, share);
  }

 private:
  void show(std::int64_t done, double share);
  const char* what_;
  std::int64_t total_;
  bool on_;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace cli
