// The entry counter of an account, set and raised by the later steps.
#include <gtest/gtest.h>

#include <string>

#include "conversion/data_error.h"
#include "conversion/steps/account_counters.h"
#include "conversion/steps/copy_steps.h"
#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using namespace conversion::steps;

// Every test starts with accounts 1 and 5 copied into Compte, each with DernEcr at 0.
class AccountCounters : public StepsTest {
 protected:
  void SetUp() override {
    Open({{"Comptes", {{"CodeCompte", 1}, {"CodeDevise", "EUR"}}},
          {"Comptes", {{"CodeCompte", 5}, {"CodeDevise", "USD"}}}});
    TraiteComptes(run());
  }

  // Returns DernEcr for accounts 1 and 5, in that order.
  std::vector<Json> counters() { return column_of(new_rows("Compte"), "DernEcr"); }

  static std::vector<Json> column_of(const std::vector<Json>& rows, const char* field) {
    std::vector<Json> values;
    for (const Json& row : rows) values.push_back(row.at(field));
    return values;
  }
};

TEST_F(AccountCounters, IncDernEcrCountsFromOneAndIgnoresUnknownAccounts) {
  EXPECT_EQ(IncDernEcr(5), 1);
  EXPECT_EQ(IncDernEcr(5), 2);
  EXPECT_EQ(IncDernEcr(5), 3);
  // Account 9 does not exist, so the call returns 0 each time and changes no row.
  EXPECT_EQ(IncDernEcr(9), 0);
  EXPECT_EQ(IncDernEcr(9), 0);
  EXPECT_EQ(counters(), (std::vector<Json>{0, 3}));
}

TEST_F(AccountCounters, MajDernEcrSetsTheCounterThatIncDernEcrRaises) {
  MajDernEcr(1, 90);
  MajDernEcr(9, 4);  // no such account: nothing happens
  EXPECT_EQ(IncDernEcr(1), 91);
  EXPECT_EQ(counters(), (std::vector<Json>{91, 0}));
}

TEST_F(AccountCounters, ACounterAtItsLimitIsNotWrapped) {
  // This is the largest 32-bit signed value, so one more increment would overflow.
  MajDernEcr(1, 2147483647);
  // Throws DataError instead of wrapping the counter to a negative value.
  EXPECT_THROW(IncDernEcr(1), conversion::DataError);
  // The failed edit was cancelled: the account can still be changed.
  MajDernEcr(1, 7);
  EXPECT_EQ(IncDernEcr(1), 8);
}

}  // namespace
