/*
 * Tests platform::Collation built for a French locale. Without case, case variants compare equal,
 * while with case they compare unequal with exactly negated results. Punctuation and accents
 * always count, an embedded NUL ends the text, and an optional length caps how much is compared. A
 * brute-force pass over mixed French words checks that compare_ansi is a strict weak order in both
 * modes and agrees with compare_wide on the same text widened to UTF-16. The last test covers how
 * locale names are taken from the environment.
 */
#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

const platform::Collation& french() {
  // The function-local static is built once, on first use, and every test shares it.
  static const platform::Collation c("fr_FR.UTF-8");
  return c;
}

TEST(Collation, CaseInsensitiveEqualsAndCaseSensitiveOrders) {
  const auto& c = french();
  EXPECT_EQ(c.compare_ansi("Eur", "EUR", true), 0);
  EXPECT_NE(c.compare_ansi("Eur", "EUR", false), 0);
  // Exact negation is required, not just opposite signs, so the two calls must return values of
  // equal magnitude.
  EXPECT_EQ(c.compare_ansi("Eur", "EUR", false), -c.compare_ansi("EUR", "Eur", false));
  EXPECT_EQ(c.compare_wide(u"Eur", u"EUR", true), 0);
  EXPECT_NE(c.compare_wide(u"Eur", u"EUR", false), 0);
  // Accents still count without case.
  EXPECT_NE(c.compare_ansi("cote", "c\xF4t\xE9", true), 0);
}

TEST(Collation, PunctuationIsSignificantAndSortsBeforeLetters) {
  const auto& c = french();
  EXPECT_NE(c.compare_ansi("co-op", "coop", false), 0);
  EXPECT_NE(c.compare_ansi("l'eau", "leau", true), 0);
  EXPECT_LT(c.compare_ansi("-a", "a", false), 0);
  EXPECT_LT(c.compare_ansi("1", "a", false), 0);
}

TEST(Collation, TerminatorAndLengthLimit) {
  const auto& c = french();
  // The view carries 7 bytes, but the NUL at index 3 ends the text, so it equals "abc"; in the
  // same way, an empty view equals one that starts with a NUL.
  EXPECT_EQ(c.compare_ansi(std::string_view("abc\0xyz", 7), "abc", false), 0);
  // The last argument caps the length: with 3, only "abc" of each side is compared and they tie;
  // with 4, 'd' against 'x' decides.
  EXPECT_EQ(c.compare_ansi("abcdef", "abcxyz", false, 3), 0);
  EXPECT_LT(c.compare_ansi("abcdef", "abcxyz", false, 4), 0);
  EXPECT_EQ(c.compare_wide(u"abcdef", u"ABCxyz", true, 3), 0);
  EXPECT_EQ(c.compare_ansi("", std::string_view("\0a", 2), false), 0);
  // Long text takes another path than short keys.
  const std::string long_a = std::string(200, 'a') + "\xE9", long_b = std::string(200, 'a') + "f";
  EXPECT_LT(c.compare_ansi(long_a, long_b, false), 0);
  EXPECT_EQ(c.compare_ansi(long_a, std::string(200, 'A') + "\xC9", true), 0);
}

// Words mixing accents, hyphens, apostrophes and digits; the sort must be a strict weak order.
TEST(Collation, MixedFrenchWordsSortConsistently) {
  const auto& c = french();
  // Literals are split wherever a hex escape is followed by a letter that is also a hex digit, so
  // that the escape stops after two digits.
  std::vector<std::string> words = {"\xE9t\xE9",
                                    "ete",
                                    "\xC9t\xE9",
                                    "Ete",
                                    "\xE9t\xE9s",
                                    "p\xEA"
                                    "che",
                                    "p\xE9"
                                    "ch\xE9",
                                    "peche",
                                    "P\xEA"
                                    "cher",
                                    "c\xF4te",
                                    "cote",
                                    "c\xF4t\xE9",
                                    "cot\xE9",
                                    "l'\xE9l\xE8ve",
                                    "l\xE9l\xE8ve",
                                    "aujourd'hui",
                                    "aujourdhui",
                                    "porte-monnaie",
                                    "portemonnaie",
                                    "porte monnaie",
                                    "10 euros",
                                    "2 euros",
                                    "100",
                                    "Z\xE8le",
                                    "z\xE8le",
                                    "\x9Cuvre",
                                    "oeuvre",
                                    "\x8Cuvre",
                                    "na\xEFve",
                                    "naive",
                                    "EUR",
                                    "Eur",
                                    "eur",
                                    "",
                                    "-",
                                    "'",
                                    "a-b",
                                    "a'b",
                                    "a b",
                                    "ab"};
  // For each mode, every word must equal itself, and every pair must give exactly negated results;
  // with 40 words, the triple loop below checks 64,000 triples per mode.
  for (bool ci : {false, true}) {
    for (const auto& a : words) {
      EXPECT_EQ(c.compare_ansi(a, a, ci), 0);
      for (const auto& b : words) {
        EXPECT_EQ(c.compare_ansi(a, b, ci), -c.compare_ansi(b, a, ci)) << a << " / " << b;
        for (const auto& x : words) {
          int ab = c.compare_ansi(a, b, ci), bx = c.compare_ansi(b, x, ci);
          // If a is at most b and b is at most x, then a must be at most x, and strictly less when
          // either step is strict; this covers transitivity of both the order and the equivalence.
          if (ab <= 0 && bx <= 0) {
            int ax = c.compare_ansi(a, x, ci);
            EXPECT_LE(ax, 0) << a << " / " << b << " / " << x;
            if (ab < 0 || bx < 0) {
              EXPECT_LT(ax, 0) << a << " / " << b << " / " << x;
            }
          }
        }
      }
    }
    auto less = [&](const std::string& a, const std::string& b) {
      return c.compare_ansi(a, b, ci) < 0;
    };
    auto sorted = words;
    // std::stable_sort needs a strict weak order to be well defined; the checks above establish it
    // for these words.
    std::stable_sort(sorted.begin(), sorted.end(), less);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less));
    // Sorting the reversed result again must not change the order of equivalence classes, so
    // results cannot depend on input order.
    auto again = sorted;
    std::reverse(again.begin(), again.end());
    std::stable_sort(again.begin(), again.end(), less);
    // Equal words may swap, but the sequence of equivalence classes is the same.
    for (size_t i = 0; i < sorted.size(); ++i)
      EXPECT_EQ(c.compare_ansi(sorted[i], again[i], ci), 0);
  }
  // Wide and 8-bit text agree (plain ASCII pairs take a path of their own).
  for (bool ci : {false, true})
    for (const auto& a : words)
      for (const auto& b : words)
        EXPECT_EQ(c.compare_ansi(a, b, ci),
                  c.compare_wide(platform::ansi_to_utf16(a), platform::ansi_to_utf16(b), ci))
            << a << " / " << b;
}

TEST(Collation, LocaleNamesFromTheEnvironment) {
  // Suffixes after '.' or '@' are dropped, and the empty name, "C", "POSIX" and "C.UTF-8" all fall
  // back to "fr_FR".
  EXPECT_EQ(platform::locale_id_from_posix("fr_FR.UTF-8"), "fr_FR");
  EXPECT_EQ(platform::locale_id_from_posix("de_DE@euro"), "de_DE");
  EXPECT_EQ(platform::locale_id_from_posix(""), "fr_FR");
  EXPECT_EQ(platform::locale_id_from_posix("C"), "fr_FR");
  EXPECT_EQ(platform::locale_id_from_posix("POSIX"), "fr_FR");
  EXPECT_EQ(platform::locale_id_from_posix("C.UTF-8"), "fr_FR");

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  // The three variables are saved and unset so the test starts from an empty setting, then
  // restored at the end; any that were not set before are unset again.
  std::vector<Saved> saved;
  for (const char* n : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? v : "", v != nullptr});
    unsetenv(n);
  }
  // Precedence, traced: with none set the result is empty; LANG alone gives its own value;
  // LC_COLLATE then wins over LANG, and LC_ALL wins over both.
  EXPECT_EQ(platform::environment_locale("LC_COLLATE"), "");
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(platform::environment_locale("LC_COLLATE"), "en_US.UTF-8");
  setenv("LC_COLLATE", "de_DE.UTF-8", 1);
  EXPECT_EQ(platform::environment_locale("LC_COLLATE"), "de_DE.UTF-8");
  setenv("LC_ALL", "fr_CA.UTF-8", 1);
  EXPECT_EQ(platform::environment_locale("LC_COLLATE"), "fr_CA.UTF-8");
  for (const auto& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

}  // namespace
