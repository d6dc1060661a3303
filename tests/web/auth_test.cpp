// The web view's own machinery without a server: escaping for each place a
// value goes, sessions and their idle end, the login form's tokens, the
// slowing of failed logins, and the users file.
#include "web/auth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "web/html.h"

namespace {

TEST(Escaping, EveryPlaceGetsItsOwnForm) {
  struct Case {
    const char* in;
    const char* html;
    const char* url;
  };
  // HTML escaping rewrites only the markup characters and both quotes, so ?, = and # pass through;
  // URL escaping works byte by byte, so the two UTF-8 bytes of é become %C3%A9.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "%3Cscript%3Ealert%281%29%3C%2Fscript%3E"},
      {"\"' onmouseover=x", "&quot;&#39; onmouseover=x", "%22%27%20onmouseover%3Dx"},
      {"a&b=c?d#e", "a&amp;b=c?d#e", "a%26b%3Dc%3Fd%23e"},
      {"Bérénice", "Bérénice", "B%C3%A9r%C3%A9nice"},
      {"A-Z_0.9~", "A-Z_0.9~", "A-Z_0.9~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::escape_html(c.in), c.html) << c.in;
    EXPECT_EQ(web::escape_url(c.in), c.url) << c.in;
  }
}

TEST(Escaping, CodePage437ComesOutAsUtf8WithoutTrailingBlanks) {
  // Only the two blanks at the end go; the one between the words stays. Day number 0 stands for no
  // date and gives empty text in both formats.
  EXPECT_EQ(web::utf8("Caf\x82 \xC9\xCD  "), "Café ╔═");
  EXPECT_EQ(web::screen_date(0), "");
  EXPECT_EQ(web::iso_date(0), "");
}

// The sessions' clock in the test: moved by hand, so that no pause of a
// busy machine ends a session early.
web::Clock::time_point g_now{};
web::Clock::time_point test_now() { return g_now; }

TEST(Sessions, EndAtCloseAndAfterTheIdleTime) {
  web::Sessions s(std::chrono::seconds(1), test_now);
  std::string user, csrf;
  const std::string a = s.open("alice"), b = s.open("bob");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 64u);
  ASSERT_TRUE(s.find(a, user, csrf));
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(csrf.size(), 64u);
  EXPECT_FALSE(s.find("0" + a.substr(1), user, csrf));
  s.close(a);
  EXPECT_FALSE(s.find(a, user, csrf));
  g_now += std::chrono::milliseconds(900);
  EXPECT_TRUE(s.find(b, user, csrf)) << "within its time";
  // This step alone exceeds the one-second limit, so bob's session ends whether or not the
  // successful find at 900 ms restarted its idle time.
  g_now += std::chrono::milliseconds(1100);
  EXPECT_FALSE(s.find(b, user, csrf)) << "idle past its time";
}

TEST(Sessions, ALoginTokenServesOnce) {
  web::Sessions s(std::chrono::seconds(60));
  const std::string t = s.login_token();
  // Neither refused attempt may use up t, which must still be accepted once afterwards.
  EXPECT_FALSE(s.take_login(""));
  EXPECT_FALSE(s.take_login(web::random_token()));
  EXPECT_TRUE(s.take_login(t));
  EXPECT_FALSE(s.take_login(t));
}

TEST(Throttle, EachFailureInARowDoublesTheWait) {
  web::Throttle t;
  EXPECT_EQ(t.wait("user a"), 0);
  t.failed("user a");
  EXPECT_EQ(t.wait("user a"), 1);
  t.failed("user a");
  t.failed("user a");
  // Three failures in a row give 1, 2, then 4 seconds.
  EXPECT_EQ(t.wait("user a"), 4);
  EXPECT_EQ(t.wait("user b"), 0);
  // With 33 failures, plain doubling would reach 2^32 seconds, too big for a 32-bit int, so the
  // cap has to hold well past the point where it is first reached.
  for (int i = 0; i < 30; ++i) t.failed("user a");
  EXPECT_EQ(t.wait("user a"), 300) << "at most five minutes";
  t.succeeded("user a");
  EXPECT_EQ(t.wait("user a"), 0);
}

TEST(Users, AFileThatIsNotOneLineAUserIsRefused) {
  const std::string path = ::testing::TempDir() + "/web-users";
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"alice $argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\n", true},
      {"alice\n", false},
      {"alice $2y$10$bcrypt\n", false},
      {"alice $argon2id$x extra\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before load
    // reads it; opening it again truncates the previous case.
    std::ofstream(path) << c.text;
    web::Users u;
    // load returns an error text, empty on success.
    EXPECT_EQ(u.load(path).empty(), c.ok) << c.text;
  }
  std::remove(path.c_str());
}

}  // namespace
