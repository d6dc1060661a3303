// The folding every search shares: case and accents, the same length.
#include "runtime/fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fold, CaseAndAccentsFoldAlikeInBothForms) {
  struct Case {
    const char* utf8;   // what is looked for
    const char* cp437;  // stored text it folds like
  };
  const Case cases[] = {
      {"resume", "R\x82SUM\x90"},  // résumé as RéSUMÉ
      {"geneve", "Gen\x8ave"},     // Genève
      {"GENÈVE", "geneve"},        // È has no code page 437 byte
      {"ÇA",
       "\x87"
       "a"},                           // ça
      {"Ångström", "\x8fngstr\x94m"},  // Å, ö
      {"Łódź", "lodz"},                // beyond code page 437: Latin Extended-A
      {"ÿ", "y"},
      {"ñ", "\xa5"},  // Ñ
      {"Æ", "\x91"},  // æ: a letter of its own, case only
      {"ß", "\xe1"},
  };
  for (const Case& c : cases) {
    std::string needle, folded;
    ASSERT_TRUE(rt::search_fold_utf8(c.utf8, needle)) << c.utf8;
    rt::search_fold_cp437(c.cp437, folded);
    EXPECT_EQ(needle, folded) << c.utf8;
    EXPECT_EQ(folded.size(), std::string(c.cp437).size());
  }
  std::string out;
  EXPECT_FALSE(rt::search_fold_utf8("€", out));     // no stored text holds it
  EXPECT_FALSE(rt::search_fold_utf8("\xff", out));  // not UTF-8
  EXPECT_FALSE(rt::search_fold_utf8("a\tb", out));  // a control character
  // Not letters: box drawing and digits stay as they are; æ is not ae.
  rt::search_fold_cp437(
      "\xd4\xc9"
      "19\x91",
      out);
  EXPECT_EQ(out,
            "\xd4\xc9"
            "19\x91");
  EXPECT_EQ(rt::search_fold(U'Ø'), U'o');
  EXPECT_EQ(rt::search_fold(U'Σ'), U'σ');
  // Every byte folds to a byte that folds to itself.
  const unsigned char* t = rt::search_fold_table();
  for (int b = 0; b < 256; ++b) EXPECT_EQ(t[t[b]], t[b]) << b;
}

}  // namespace
