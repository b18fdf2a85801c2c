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
  // The old dossier's Change, as step 3 copies it, in its own names.
  const conversion::steps::RateTable old_rates = conversion::steps::old_dossier_rates("dbnOld");
  EXPECT_EQ(old_rates.table, "Change");
  EXPECT_EQ(old_rates.index, "PK_Change");
  EXPECT_EQ(old_rates.rate_field, "TauxChange");
  EXPECT_EQ(rate_filter_text("EUR", "USD", day(2024, 3, 15), old_rates),
            "CodeDevise1 = 'EUR' and CodeDevise2 = 'USD' and DateTaux <= '2024-03-15'");
  EXPECT_EQ(rate_filter_text("EUR", "USD", old_rates),
            "CodeDevise1 = 'EUR' and CodeDevise2 = 'USD'");
}

Json rate(const char* from, const char* to, const char* day, Json cours) {
  return {{"Devise1", from}, {"Devise2", to}, {"Dtmaj", day}, {"Cours", std::move(cours)}};
}

// The message of the RateMissing that f raises, empty when none.
template <typename F>
std::string missing(F&& f) {
  try {
    f();
  } catch (const RateMissing& e) {
    return e.what();
  }
  return {};
}

class RateLookup : public StepsTest {
 protected:
  void SetUpRates(const std::vector<Json>& rates) {
    Rows rows;
    for (const Json& r : rates) rows.push_back({"Changedv", r});
    Open({}, rows);
  }
  double at(int y, int m, int d) { return static_cast<double>(day(y, m, d)); }
};

TEST_F(RateLookup, TheLatestRateOnOrBeforeTheDayElseTheLastOfThePair) {
  SetUpRates({rate("EUR", "USD", "2024-01-01", 1.25), rate("EUR", "USD", "2024-06-01", 1.10),
              rate("EUR", "GBP", "2024-01-01", 0.85)});
  ExchangeRates rates;
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2024, 3, 15)), 1.25);
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2024, 6, 1) + 0.75), 1.10);
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2024, 5, 31) + 0.99), 1.25);
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2023, 12, 31)), 1.10);
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2031, 1, 1)), 1.10);
  // Asked again, the same day gives the same answer.
  EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2024, 3, 15) + 0.5), 1.25);
}

TEST_F(RateLookup, EqualCodesNeedNoRate) {
  SetUpRates({});
  ExchangeRates rates;
  EXPECT_EQ(rates.TauxChange("EUR", "EUR", at(2024, 1, 1)), 1.0);
  EXPECT_EQ(rates.TauxChange("???", "???", at(2024, 1, 1)), 1.0);
  EXPECT_EQ(missing([&] { rates.TauxChange("???", "EUR", at(2024, 1, 1)); }),
            "Taux de change non trouvé ??" "?/EUR");
}

TEST_F(RateLookup, CrossRatesGoThroughEuroAndNameTheFirstMissingLeg) {
  SetUpRates({rate("USD", "EUR", "2024-01-01", 0.8), rate("EUR", "GBP", "2024-01-01", 0.7),
              rate("USD", "GBP", "2024-01-01", 0.5), rate("CHF", "GBP", "2024-01-01", 0.9),
              rate("JPY", "EUR", "2024-01-01", 0.006), rate("EUR", "USD", "2024-01-01", 1.25)});
  ExchangeRates rates;
  EXPECT_DOUBLE_EQ(rates.TauxChange("USD", "GBP", at(2024, 2, 1)), 0.8 * 0.7);
  // No inverse is taken: only EUR to CHF would do.
  EXPECT_EQ(missing([&] { rates.TauxChange("USD", "CHF", at(2024, 2, 1)); }),
            "Taux de change non trouvé EUR/CHF");
  EXPECT_EQ(missing([&] { rates.TauxChange("CHF", "GBP", at(2024, 2, 1)); }),
            "Taux de change non trouvé CHF/EUR");
  EXPECT_EQ(missing([&] { rates.TauxChange("EUR", "JPY", at(2024, 2, 1)); }),
            "Taux de change non trouvé EUR/JPY");
  try {
    rates.TauxChange("CHF", "USD", at(2024, 2, 1));
    ADD_FAILURE() << "no error";
  } catch (const RateMissing& e) {
    EXPECT_EQ(e.From(), "CHF");
    EXPECT_EQ(e.To(), "EUR");
  }
}

// The row the lookup settles on holds no usable factor: the rate is missing, and the older
// valid row is not used instead.
TEST_F(RateLookup, AnUnusableRateIsAMissingRate) {
  const Json unusable[] = {nullptr, 0.0, -1.1, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const Json& cours : unusable) {
    SCOPED_TRACE(cours.dump());
    SetUpRates({rate("EUR", "USD", "2023-01-01", 1.5), rate("EUR", "USD", "2024-01-01", cours)});
    ExchangeRates rates;
    EXPECT_EQ(missing([&] { rates.TauxChange("EUR", "USD", at(2024, 3, 1)); }),
              "Taux de change non trouvé EUR/USD");
    EXPECT_EQ(rates.TauxChange("EUR", "USD", at(2023, 6, 1)), 1.5);
    Close();
  }
}

// Codes are codes: a quote is part of the code and a trailing star is no wildcard.
TEST_F(RateLookup, CodesCannotChangeWhatTheFilterMeans) {
  SetUpRates({rate("USD", "EUR", "2024-01-01", 0.9), rate("A'B", "EUR", "2024-01-01", 2.0)});
  ExchangeRates rates;
  EXPECT_EQ(rates.TauxChange("A'B", "EUR", at(2024, 2, 1)), 2.0);
  EXPECT_EQ(missing([&] { rates.TauxChange("US*", "EUR", at(2024, 2, 1)); }),
            "Taux de change non trouvé US*/EUR");
  EXPECT_EQ(missing([&] { rates.TauxChange("' o", "EUR", at(2024, 2, 1)); }),
            "Taux de change non trouvé ' o/EUR");
  EXPECT_EQ(rates.TauxChange("USD", "EUR", at(2024, 2, 1)), 0.9);
}

}  // namespace
