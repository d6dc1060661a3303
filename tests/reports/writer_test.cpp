// The report writer on its own: structures, slots, paging, the counters and
// the reset sequence, printed to the session's printer file.
#include "reports/writer.h"

#include <gtest/gtest.h>

#include "data/globals.h"
#include "tests/support/harness.h"

namespace {

using report::Structure;

// Slots stay bound to these variables and read them when a structure is appended, so the tests can
// change the values after building it.
Str<5> g_text;
Long g_date;
std::int16_t g_number;

TEST(Structure, FillsSlotsOverTheImage) {
  using namespace std::string_literals;
  const Structure s("L1 LF CR L3 CR LF FF CR", {{1, 3, "ab"}, {3, 2, "xyz"}},
                    {{1, 6, 3, report::text(g_text)}, {3, 6, 8, report::date(g_date)}});
  // The layout goes from L1 straight to L3, and the skipped number adds no line.
  EXPECT_EQ(s.lines(), 2);
  EXPECT_EQ(s.image(), "  ab    \n\r xyz         \r\n\f\r");
  struct Case {
    std::string text;
    std::int32_t date;
    std::string bytes;
  };
  // Text is cut or padded on the right to the slot's width, so ABCDE prints as ABC. The day is
  // padded with a blank, and a date of 0 keeps just its slashes. NUL bytes in the text pass
  // through unchanged, which is why that expected value needs the s suffix to keep its length.
  const Case cases[] = {
      {"ABCDE", dates::day_number(1991, 6, 5), "  ab ABC\n\r xyz  5/06/91\r\n\f\r"},
      {"A", 0, "  ab A  \n\r xyz   /  /  \r\n\f\r"},
      {"", dates::day_number(2000, 1, 31), "  ab    \n\r xyz 31/01/00\r\n\f\r"},
      {std::string(5, '\0'), dates::day_number(2026, 12, 22),
       "  ab \0\0\0\n\r xyz 22/12/26\r\n\f\r"s},
  };
  for (const Case& c : cases) {
    g_text = c.text;
    g_date = c.date;
    // The leading mark shows that append_to() adds to the string and does not replace it.
    std::string out = ">";
    s.append_to(out);
    EXPECT_EQ(out, ">" + c.bytes) << "text '" << c.text << "' date " << c.date;
  }
}

TEST(Structure, NumberSlotIsRightAlignedWithStarsWhenTooWide) {
  const Structure s("L1", {}, {{1, 1, 3, report::number(g_number)}});
  struct Case {
    std::int16_t n;
    const char* bytes;
  };
  // 999 is the last value that fits three columns; from 1000 on the slot fills with stars instead
  // of losing digits.
  const Case cases[] = {{1, "  1"}, {42, " 42"}, {999, "999"}, {1000, "***"}, {32767, "***"}};
  for (const Case& c : cases) {
    g_number = c.n;
    std::string out;
    s.append_to(out);
    EXPECT_EQ(out, c.bytes) << c.n;
  }
}

// A small report: 1-line heading, 1-line footer with the page number, body
// length 3. Each step lists the bytes it adds (the printer sends them at
// close) and the counters after it.
TEST(Writer, PagesCountsAndFills) {
  harness::Session s;
  const Structure head("L1 LF CR", {{1, 1, "H"}});
  const Structure foot("L1 LF CR FF CR", {{1, 1, "P"}}, {{1, 2, 4, report::number(PAGENUMBER)}});
  const Structure one("L1 LF CR", {{1, 1, "b"}});
  const Structure two("L1 LF CR L2 LF CR", {{1, 1, "c"}, {2, 1, "d"}});
  const Structure none("CR");
  report::Report r{&head, &foot, 3, &PAGENUMBER, &LINENUMBER};
  // Arbitrary values, to show that opening the report restarts both counters.
  PAGENUMBER = 41;
  LINENUMBER = 17;
  struct Step {
    const char* what;
    const Structure* print;  // nullptr: close
    const char* bytes;
    int page, line;
  };
  const Step steps[] = {
      {"first print opens", &one, "H\n\rb\n\r", 1, 3},
      {"fits exactly", &two, "c\n\rd\n\r", 1, 5},
      {"0 lines fit on a full page", &none, "\r", 1, 5},
      {"breaks, no fill", &one, "\rP   1\n\r\f\rH\n\rb\n\r", 2, 3},
      {"fits", &one, "b\n\r", 2, 4},
      {"never split: fill 1", &two, "\r\nP   2\n\r\f\rH\n\rc\n\rd\n\r", 3, 4},
      {"footer given: fill 1", &foot, "\r\nP   3\n\r\f\r", 3, 6},
      {"past the body: no second footer", &one, "H\n\rb\n\r", 4, 3},
      {"heading given", &head, "H\n\r", 5, 2},
      {"close fills", nullptr, "\r\n\n\nP   5\n\r\f\r", 5, 6},
  };
  std::string want;
  for (const Step& st : steps) {
    if (st.print != nullptr)
      report::print(r, *st.print);
    else
      report::close(r);
    want += st.bytes;
    EXPECT_EQ(PAGENUMBER, st.page) << st.what;
    EXPECT_EQ(LINENUMBER, st.line) << st.what;
  }
  EXPECT_EQ(s.printed(), want);
  EXPECT_FALSE(r.is_open);
  report::close(r);  // a closed report is left alone
  EXPECT_EQ(s.printed(), want);
}

// The page number slot past three digits, driven through the writer.
TEST(Writer, PageNumbersFrom1000PrintAsStars) {
  harness::Session s;
  const Structure head("CR");
  const Structure foot("L1 CR FF", {}, {{1, 1, 3, report::number(PAGENUMBER)}});
  report::Report r{&head, &foot, 0, &PAGENUMBER, &LINENUMBER};
  report::open(r);
  // Set after open(), which has already printed the heading of page 1. The next heading given
  // raises the number to 999.
  PAGENUMBER = 998;
  for (int i = 0; i < 3; ++i) {
    report::print(r, head);
    report::print(r, foot);
  }
  // Closing adds one more footer even though one was just given, still on page 1001.
  report::close(r);
  EXPECT_EQ(s.printed(), std::string("\r") +       // page 1 heading
                             "\r" + "\r999\r\f" +  // page 999
                             "\r" + "\r***\r\f" +  // page 1000
                             "\r" + "\r***\r\f" +  // page 1001
                             "\r***\r\f");         // closed on 1001
}

TEST(Writer, ResetSequenceLeavesTheCountersAlone) {
  harness::Session s;
  PAGENUMBER = 7;
  LINENUMBER = 12;
  // Two calls in a row must send the same five bytes twice, CR LF CR FF CR.
  report::reset_printer();
  report::reset_printer();
  EXPECT_EQ(s.printed(), "\r\n\r\f\r\r\n\r\f\r");
  EXPECT_EQ(PAGENUMBER, 7);
  EXPECT_EQ(LINENUMBER, 12);
}

}  // namespace
