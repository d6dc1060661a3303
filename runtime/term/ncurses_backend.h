// The real terminal: ncurses (wide-character) output, our own key decoding
// (keydecode.h) over the raw input bytes.
//
// Output: every cell through the code page 437 table; PC colours as curses
// colours (16 backgrounds where the terminal has 16 colours or more, else
// bright foregrounds as bold and bright backgrounds as their base colour);
// only changed cells are handed to curses, which sends the least it can.
// With no colours (Options::monochrome, or a terminal without them) each hue
// is normal, bold, reverse or reverse-bold, and the selection reversed. The
// cursor, when the frame has it off, still stands at the frame's focus; the
// frame's title goes to the window title where the terminal has one, and
// the old title comes back at the end.
// The 80x25 screen sits at the top left; a smaller terminal is asked once to
// grow (xterm's window-size request) and shows a message asking for 80x25
// instead, and the screen comes back when it is resized; keys typed
// meanwhile are refused with a beep, except Esc and Ctrl-C, which end the
// program (status 1) through rt::end_program.
//
// Signals: SIGTERM, SIGHUP and SIGINT set a flag that read_key (which waits
// in short steps), key_waiting and present notice; they then end the program
// through rt::end_program with status 128 + signal, which restores the
// terminal. SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS and
// SIGQUIT write a precomputed reset of the terminal and re-raise.
//
// Use: construct one with default options, start() it before anything is
// drawn (on failure print the text and exit; nothing was changed), attach
// it to the screen, and end through rt::end_program, which calls shutdown().
#pragma once

#include <string>

#include "runtime/term/backend.h"
#include "runtime/term/keydecode.h"

namespace term {

class Ncurses final : public Backend {
 public:
  struct Options {
    int in_fd = 0;
    int out_fd = 1;
    // Terminal type; nullptr: $TERM.
    const char* term = nullptr;
    // Refuse to start unless both descriptors are terminals. Tests and the
    // benchmark draw into files and pipes with this off.
    bool require_tty = true;
    // Install the signal handlers (at most one started back end may).
    bool handle_signals = true;
    // Size to assume when the output is not a terminal.
    int rows = kRows, cols = kCols;
    // No colour at all: each hue as normal, bold, reverse or reverse-bold
    // (also what a terminal without colours gets).
    bool monochrome = false;
  };

  Ncurses() = default;
  explicit Ncurses(const Options& options) : opt_(options) {}
  ~Ncurses() override { shutdown(); }
  Ncurses(const Ncurses&) = delete;
  Ncurses& operator=(const Ncurses&) = delete;

  // Takes over the terminal: UTF-8 character type (falling back to
  // C.UTF-8), raw input, no echo, keypad transmit, extended key reporting
  // on, screen cleared. Returns "" on success, else why it could not (not a
  // terminal, unknown terminal type, no UTF-8 locale); then nothing changed.
  // Registers shutdown() with rt::at_exit_terminal.
  std::string start();

  void present(const Frame& frame) override;
  int read_key() override;
  bool key_waiting() override;
  void beep() override;
  // Extended key reporting off, terminal modes restored, curses ended.
  void shutdown() override;

  bool started() const { return started_; }

 private:
  enum class Fill { kData, kTimeout, kInterrupted, kClosed };
  // The steps of start().
  std::string refusal() const;
  bool start_curses(void* fin, void* fout);
  void set_up_colours();
  void set_up_title();
  void prepare_reset();
  void become_active();
  void first_update();
  void draw();
  void draw_cell(int r, int c, const Cell& cell);
  void show_too_small();
  bool fits() const;
  void check_signals();
  Fill fill(int timeout_ms);
  void input_closed();
  // A key the program does not get: a beep, or the end on Esc and Ctrl-C
  // while the terminal is too small.
  void refuse(const Decoded& d);
  int attr_of(unsigned hue, bool selected, short* pair) const;
  void show_title();

  Options opt_;
  void* sp_ = nullptr;        // SCREEN* (kept opaque: its tag clashes with namespace screen)
  void* in_file_ = nullptr;   // FILE*
  void* out_file_ = nullptr;  // FILE*
  bool started_ = false;
  bool colours16_ = false, colours8_ = false;
  bool key_reporting_ = false;
  bool xterm_like_ = false;
  bool asked_size_ = false;    // the window-size request has been sent
  std::string clear_on_exit_;  // clears a terminal with no alternate screen
  // The title sequence round a title, what gives the old one back, and
  // the title last sent ("" none yet).
  std::string title_start_, title_end_, title_restore_, title_shown_;
  Frame want_{};   // the frame the program last presented
  Frame shown_{};  // what curses has been given
  bool shown_valid_ = false;
  int cursor_state_ = -1;
  std::string input_;
  KeyDecoder decoder_;
};

}  // namespace term
