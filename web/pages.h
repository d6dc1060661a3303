// The web view's pages over the register: each reads the store under the
// one lock that keeps the program's record buffers to one request at a
// time, inside one snapshot, and renders what it read after.
#pragma once

#include <functional>
#include <kainjow/mustache.hpp>
#include <mutex>
#include <stdexcept>
#include <string>

namespace web {

// A request's query or form value by name; "" when absent.
using Param = std::function<std::string(const char* name)>;

struct Page {
  int status = 200;
  std::string title;
  std::string body;  // rendered HTML, every value escaped
};

// The store's record buffers and sequences are program-wide: every reading
// holds this lock. While it lives, every read sees one consistent moment:
// with the files, the private copies (store::open_copies), first renewed
// when the files were written since, so that the moment is current when a
// request starts; on a server, one snapshot. A request takes one reading.
// The constructor throws Unavailable when the copies could not be renewed.
class Reading {
 public:
  Reading();
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// The register could not be read now (what() says why, for the page).
struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Rows a page shows at most.
constexpr int kPageRows = 50;

std::string render(const char* tmpl, const kainjow::mustache::data& values);

Page agencies_page(const Param& p);
Page agency_page(const Param& p);
Page contact_page(const Param& p);
Page search_page(const Param& p);
Page stale_page(const Param& p);
Page message_page(int status, const std::string& title, const std::string& message);

}  // namespace web
