// The 80-bit extended float encoding: known bytes, round trips, rounding and ordering.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/table/extended80.h"

namespace vod {
namespace {

// Encodes into a fresh zeroed 10-byte array, so tests can compare whole encodings by value.
std::array<uint8_t, 10> ext(double v) {
  std::array<uint8_t, 10> b{};
  EncodeExtended80(v, b.data());
  return b;
}

TEST(Extended80, KnownEncodings) {
  // Each expected encoding is a fixed byte array; zero encodes as ten zero bytes.
  EXPECT_EQ(ext(1.0), (std::array<uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(ext(-2.0), (std::array<uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}));
  EXPECT_EQ(ext(0.0), (std::array<uint8_t, 10>{}));
  EXPECT_EQ(ext(std::numeric_limits<double>::infinity()),
            (std::array<uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}));
}

TEST(Extended80, DoublesRoundTripExactly) {
  // The cases include the smallest subnormal, the smallest normal double and the largest subnormal
  // just below it, the largest finite double, negative zero and infinity.
  const double cases[] = {1.0,
                          -1.5,
                          0.1,
                          3.141592653589793,
                          1e308,
                          -1e-308,
                          4.9406564584124654e-324,
                          2.2250738585072014e-308,
                          2.225073858507201e-308,
                          123456789.125,
                          std::numeric_limits<double>::max(),
                          -0.0,
                          std::numeric_limits<double>::infinity()};
  for (double v : cases) {
    auto b = ext(v);
    double back = DecodeExtended80(b.data());
    // Bytes are compared instead of values, so negative zero must keep its sign and every
    // significand bit must come back.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
  }
  // A NaN is only checked to stay a NaN; its bits are not compared.
  EXPECT_TRUE(std::isnan(DecodeExtended80(ext(std::nan("")).data())));
}

TEST(Extended80, ExtraPrecisionRoundsToNearestEven) {
  // 1 + 2^-53 exactly (a tie): rounds to 1. 1 + 2^-53 + 2^-63: rounds up to 1 + 2^-52.
  std::array<uint8_t, 10> b = ext(1.0);
  b[1] = 0x04;  // significand 0x8000000000000400 = 1 + 2^-53
  EXPECT_EQ(DecodeExtended80(b.data()), 1.0);
  // The lowest byte adds 2^-63 above the tie, which breaks it upward.
  b[0] = 0x01;
  EXPECT_EQ(DecodeExtended80(b.data()), 1.0 + std::ldexp(1.0, -52));
  // Beyond the double range.
  std::array<uint8_t, 10> big = ext(1.0);
  big[8] = 0xFF;
  big[9] = 0x43;  // 2^1024
  // A value too large for a double decodes to infinity.
  EXPECT_EQ(DecodeExtended80(big.data()), std::numeric_limits<double>::infinity());
  std::array<uint8_t, 10> tiny = ext(1.0);
  tiny[8] = 0x00;
  tiny[9] = 0x30;  // 2^-4095
  // A value below the subnormal range decodes to zero.
  EXPECT_EQ(DecodeExtended80(tiny.data()), 0.0);
}

TEST(Extended80, CompareIsExactAndOrdered) {
  const double sorted[] = {-std::numeric_limits<double>::infinity(),
                           -1e300,
                           -1.5,
                           -1e-320,
                           0.0,
                           1e-320,
                           0.1,
                           1.0,
                           2.0,
                           1e300,
                           std::numeric_limits<double>::infinity()};
  // Every ordered pair in the sorted list is compared, including each value with itself.
  for (double a : sorted)
    for (double b : sorted)
      EXPECT_EQ(CompareExtended80(ext(a).data(), ext(b).data()), a < b ? -1 : (a > b ? 1 : 0))
          << a << " " << b;
  // Negative and positive zero compare equal.
  EXPECT_EQ(CompareExtended80(ext(0.0).data(), ext(-0.0).data()), 0);
  auto more = ext(1.0);
  more[0] = 1;  // 1 + 2^-63: equal as doubles, greater when stored
  EXPECT_EQ(CompareExtended80(more.data(), ext(1.0).data()), 1);
}

}  // namespace
}  // namespace vod
