/*
 * Checks the platform code page conversions: every nonzero byte survives a trip through UTF-16 and
 * through UTF-8, narrowing puts one '?' per unmappable character and reports the loss, and the
 * upper and lower case tables pair bytes the way the code page does.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, EveryByteRoundTripsThroughUtf16AndUtf8) {
  std::string all;
  // Byte 0 is left out, so the string holds the 255 other byte values once each; the size check
  // below then shows that each byte widens to exactly one UTF-16 unit.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto wide = platform::ansi_to_utf16(all);
  ASSERT_EQ(wide.size(), all.size());
  auto back = platform::utf16_to_ansi(wide);
  EXPECT_FALSE(back.lossy);
  EXPECT_EQ(back.text, all);
  auto via8 = platform::utf8_to_ansi(platform::ansi_to_utf8(all));
  EXPECT_FALSE(via8.lossy);
  EXPECT_EQ(via8.text, all);
}

TEST(CodePage, KnownMappings) {
  EXPECT_EQ(platform::ansi_char_to_utf16(0x80), u'\u20AC');  // euro sign
  EXPECT_EQ(platform::ansi_char_to_utf16(0x9C), u'\u0153');  // oe ligature
  EXPECT_EQ(platform::ansi_char_to_utf16(0xE9), u'\u00E9');
  EXPECT_EQ(platform::ansi_char_to_utf16(0x81), u'\u0081');  // no character: C1 control
  EXPECT_EQ(platform::ansi_to_utf8("\xC9t\xE9 \x80"), "\xC3\x89t\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodePage, NarrowingMarksUnmappableCharacters) {
  auto r = platform::utf16_to_ansi(u"caf\u00E9 \u0100 \U0001F600!");
  EXPECT_TRUE(r.lossy);
  EXPECT_EQ(r.text, "caf\xE9 ? ?!");  // one '?' per character, surrogate pairs included
  // The literal is split so that the hex escape ends after two digits; written as one string, the
  // following 'b' would be read as part of the escape.
  auto bad = platform::utf8_to_ansi(
      "a\xFF"
      "b");
  EXPECT_TRUE(bad.lossy);
  EXPECT_EQ(bad.text, "a?b");
  // A character outside Latin-1 that the code page does hold narrows without loss, so lossy
  // depends on the code page and not on the Latin-1 range.
  EXPECT_FALSE(platform::utf16_to_ansi(u"\u0152uvre").lossy);
}

TEST(CodePage, CaseTablesFollowTheCodePage) {
  struct Case {
    unsigned char lower, upper;
  };
  for (Case c : {Case{'a', 'A'}, Case{'z', 'Z'}, Case{0xE9, 0xC9}, Case{0xE7, 0xC7},
                 Case{0x9C, 0x8C}, Case{0x9A, 0x8A}, Case{0xFF, 0x9F}, Case{0xFE, 0xDE}}) {
    // Each pair is checked both ways, upper table from the lower byte and lower table back from
    // the upper byte.
    EXPECT_EQ(platform::ansi_upper_table()[c.lower], c.upper) << int(c.lower);
    EXPECT_EQ(platform::ansi_lower_table()[c.upper], c.lower) << int(c.upper);
  }
  // Characters without a partner in the code page keep their byte.
  for (int same : {0xDF /* sharp s */, 0xB5 /* micro */, 0xF7, int('1'), int('-')}) {
    EXPECT_EQ(platform::ansi_upper_table()[same], same) << int(same);
    EXPECT_EQ(platform::ansi_lower_table()[same], same) << int(same);
  }
  EXPECT_EQ(platform::ansi_upper("CodeCompte \xE9t\xE9"), "CODECOMPTE \xC9T\xC9");
  EXPECT_EQ(platform::wide_upper(u"d\u00E9j\u00E0"), u"D\u00C9J\u00C0");
}

}  // namespace
