/*
 * Checks Arrondi(decimals, x): rounding at the given count of decimals with halves going to the
 * even neighbour, and what it refuses. Infinities, NaN and amounts whose scaled value does not fit
 * raise DataError, and that message names the amount. Decimal counts of 11 or -1 raise
 * invalid_argument. The limits match a signed 64-bit product: 9e13 × 10^5 = 9e18 fits, 1e14 × 10^5
 * = 1e19 does not, and at 0 decimals -2^63 passes while +2^63 is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "conversion/amount_rounding.h"
#include "conversion/data_error.h"

using conversion::Arrondi;

namespace {

TEST(Arrondi, RoundsAtFiveDecimalsAsTheExtendedProductSays) {
  struct Case {
    double x;
    double expected;
  };
  // The last three fall on or near a half in double arithmetic and are decided by the
  // extended product, half to even.
  const Case cases[] = {
      {1.0 / 3, 0.33333},      {2.0 / 3, 0.66667},      {19.5583, 19.5583},
      {-2.0 / 3, -0.66667},    {0.0, 0.0},              {81.234565, 81.23457},
      {12.345675, 12.34567},   {1.000005, 1.00001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Arrondi(5, c.x), c.expected) << c.x;
  }
}

TEST(Arrondi, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(Arrondi(0, 2.5), 2.0);
  EXPECT_EQ(Arrondi(0, 3.5), 4.0);
  EXPECT_EQ(Arrondi(0, -2.5), -2.0);
  // 0.25 scaled by 10 is 2.5, a half, so it goes to the even 2 and gives 0.2.
  EXPECT_EQ(Arrondi(1, 0.25), 0.2);
  EXPECT_EQ(Arrondi(2, 81234.5678), 81234.57);
}

TEST(Arrondi, RefusesWhatCannotBeRounded) {
  const double refused[] = {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e14, -1e14, 1e300};
  for (double x : refused) {
    EXPECT_THROW(Arrondi(5, x), conversion::DataError) << x;
  }
  // The largest products that still fit.
  EXPECT_EQ(Arrondi(5, 9.0e13), 9.0e13);
  EXPECT_EQ(Arrondi(0, -9223372036854775808.0), -9223372036854775808.0);
  EXPECT_THROW(Arrondi(0, 9223372036854775808.0), conversion::DataError);
  EXPECT_THROW(Arrondi(11, 1.0), std::invalid_argument);
  EXPECT_THROW(Arrondi(-1, 1.0), std::invalid_argument);
}

TEST(Arrondi, TheMessageNamesTheAmount) {
  try {
    Arrondi(5, 1e300);
    FAIL();
  } catch (const conversion::DataError& e) {
    EXPECT_STREQ(e.what(), "Le montant 1e+300 ne peut pas être arrondi à 5 décimales.");
  }
}

}  // namespace
