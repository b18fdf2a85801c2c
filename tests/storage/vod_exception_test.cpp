/*
 * Tests EVODException formatting and RaiseVOD. what() is the text, then " - Native error: ", then
 * the code right-aligned in five characters, so 42 becomes "   42". Format substitutes
 * printf-style arguments; with no arguments the text is kept literally. When the arguments do not
 * match the placeholders, the raw text followed by " Arguments are invalid!" is used.
 */
#include <gtest/gtest.h>

#include "engine/storage/vod_exception.h"

using vod::EVODException;

TEST(EVODException, MessageCarriesTextAndFiveWideCode) {
  // One expectation; a null text means Text() is not checked for that case.
  struct Case {
    EVODException e;
    const char* what;
    const char* text;
    int code;
  } cases[] = {
      {EVODException::Format(20230, "Database is locked"), "Database is locked - Native error: 20230",
       "Database is locked", 20230},
      {EVODException::Format(10471, "Invalid PageNo = %d", -1),
       "Invalid PageNo = -1 - Native error: 10471", "Invalid PageNo = -1", 10471},
      {EVODException::Format(30376, "Cannot perform this operation (%s) on a closed file",
                             std::string("Seek")),
       "Cannot perform this operation (Seek) on a closed file - Native error: 30376", nullptr, 30376},
      {EVODException::Format(42, "short code"), "short code - Native error:    42", nullptr, 42},
      // Without arguments a '%' is just text.
      {EVODException::Format(1, "100% sure"), "100% sure - Native error:     1", nullptr, 1},
      // Arguments that do not fit: the raw text and the marker.
      {EVODException::Format(20153, "Expecting type %d, but found %d", 3),
       "Expecting type %d, but found %d Arguments are invalid! - Native error: 20153", nullptr,
       20153},
      {EVODException::Format(7, "Page %d", std::string("x")),
       "Page %d Arguments are invalid! - Native error:     7", nullptr, 7},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.e.what(), c.what);
    EXPECT_EQ(c.e.NativeError(), c.code);
    // Only cases with a text also check Text(), which excludes the suffix carrying the code.
    if (c.text) {
      EXPECT_EQ(c.e.Text(), c.text);
    }
  }
}

TEST(EVODException, RaiseThrowsTheFormattedError) {
  try {
    // FAIL() is reached only if RaiseVOD returns instead of throwing.
    vod::RaiseVOD(20186, "Invalid Session ID");
    FAIL();
  } catch (const EVODException& e) {
    // The thrown exception carries the code passed to RaiseVOD.
    EXPECT_EQ(e.NativeError(), 20186);
  }
}
