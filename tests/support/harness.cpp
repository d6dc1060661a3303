/*
 * Sets the state the whole process shares (store, globals, clock, exit hook, screen, printer) for
 * one test and undoes it afterwards. The constructor makes the directory first, since the store
 * and the printer are pointed into it, and opens the data files last, once the back end is chosen.
 * The reading methods take what the program left in the screen's cell buffer and the printer file.
 * Two sessions alive at once would overwrite each other's settings.
 */
#include "tests/support/harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/globals.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#ifdef TARVEN_TEST_ON_POSTGRES
#include <gtest/gtest.h>

#include "runtime/store/backend.h"
#include "tests/support/pg_server.h"
#endif

namespace harness {
namespace {
[[noreturn]] void throw_ended(int status, const std::string& message) {
  throw ProgramEnded{status, message};
}
}  // namespace

Session::Session(std::int32_t today, bool open_files) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarven-test-XXXXXX").string();
  // mkdtemp writes the new name over the X's in tmpl, so it needs a writable buffer; dir_ then
  // takes a copy.
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) std::abort();
  dir_ = made;
  store::close_all();
  reset_globals();
  store::set_directory(dir_);
  printer::set_destination(printer_path());
  rt::set_today(today);
  rt::set_exit_hook(throw_ended);
  screen::attach(&term_);
  screen::reset();
#ifdef TARVEN_TEST_ON_POSTGRES
  // The back end by the connection's form, as the program chooses it.
  auto db = std::make_shared<pg_test::ScratchDatabase>();
  std::string message;
  auto medium = store::backend::connect(db->conninfo(), message);
  if (db->conninfo().empty() || !medium) {
    ADD_FAILURE() << "no scratch database on the test server: " << message;
    std::abort();
  }
  store::backend::set_backend(std::move(medium));
  // The shared_ptr<void> keeps the deleter of ScratchDatabase, so the reset in the destructor
  // still drops the database.
  database_ = db;
#endif
  if (open_files) {
    for (const auto& f : kDataFiles) {
      if (store::open(*f.file) == store::kFileNotFound) store::create(*f.file);
    }
  }
}

Session::~Session() {
  store::close_all();
#ifdef TARVEN_TEST_ON_POSTGRES
  // close_all has run with the back end still in place; the back end goes before the database
  // under it is dropped.
  store::backend::set_backend(nullptr);
  database_.reset();
#endif
  screen::reset();
  // The screen must let go of term_ before this member is destroyed, or it would keep a dangling
  // pointer.
  screen::attach(nullptr);
  rt::set_exit_hook(nullptr);
  rt::set_today(0);
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Session::row(int r) const {
  std::string s(80, ' ');
  const auto& f = screen::frame();
  for (int c = 0; c < 80; ++c)
    s[static_cast<std::size_t>(c)] = static_cast<char>(f.cells[r - 1][c].ch);
  return s;
}

std::uint8_t Session::hue(int r, int c) const { return screen::frame().cells[r - 1][c - 1].hue; }

std::string Session::text(int r, int c, int width) const {
  // Columns count from 1: text(9, 28, 30) takes 30 bytes from index 27, columns 28 to 57. A width
  // past column 80 is cut short.
  std::string s = row(r).substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Session::printed() const {
  std::ifstream in(printer_path(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace harness
