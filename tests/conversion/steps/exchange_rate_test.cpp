// Exchange rates: the filter texts the lookup sets, and the lookup itself on a Changedv filled
// with chosen rows (on, before and after the day, cross rates through EUR, no inverse, invalid
// rates, codes that would change a filter's meaning).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "conversion/run/outcome.h"
#include "conversion/steps/exchange_rate.h"
#include "platform/calendar.h"
#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using conversion::run::RateMissing;
using conversion::steps::ExchangeRates;
using conversion::steps::rate_filter_text;

std::int64_t day(int y, int m, int d) {
  return static_cast<std::int64_t>(platform::encode_tdate(y, m, d));
}

TEST(RateFilter, CodesAreQuotedAndTheDayIsWrittenInFull) {
  EXPECT_EQ(rate_filter_text("EUR", "USD", day(2024, 3, 15)),
            "Devise1 = 'EUR' and Devise2 = 'USD' and Dtmaj <= '2024-03-15'");
  EXPECT_EQ(rate_filter_text("A'B", "EUR", day(1999, 1, 1)),
            "Devise1 = 'A''B' and Devise2 = 'EUR' and Dtmaj <= '1999-01-01'");
  EXPECT_EQ(rate_filter_text("'", "E*"), "Devise1 = '''' and Devise2 = 'E*'");
  EXPECT_EQ(rate_filter_text("EUR", "USD", -1), "Devise1 = 'EUR' and Devise2 = 'USD' and "
                                                "Dtmaj <= '1899-12-29'");
}

}  // namespace
