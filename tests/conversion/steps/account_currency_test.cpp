// The currency of an account, asked with one query per validated account code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "conversion/data_error.h"
#include "conversion/steps/account_currency.h"
#include "conversion/steps/copy_steps.h"
#include "conversion/steps/table_copy.h"
#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using namespace conversion::steps;

using AccountCurrency = StepsTest;

TEST_F(AccountCurrency, TheAccountsCurrencyOrThreeQuestionMarks) {
  Open({{"Comptes", {{"CodeCompte", 7}, {"CodeDevise", "USD"}}},
        {"Comptes", {{"CodeCompte", 70}, {"CodeDevise", "CHF"}}},
        {"Comptes", {{"CodeCompte", -2}, {"CodeDevise", "GBP"}}}},
       {});
  TraiteComptes(run());
  EXPECT_EQ(DeviseCompte(7), "USD");
  EXPECT_EQ(DeviseCompte(70), "CHF");
  EXPECT_EQ(DeviseCompte(-2), "GBP");
  EXPECT_EQ(DeviseCompte(8), "???");
  EXPECT_EQ(DeviseCompte(0), "???");
}

// Account codes as the old dossier may hold them, read through a text field so that any
// content can be tried.
TEST(AccountCode, OnlyWholeNumbersOfThirtyTwoBitsPass) {
  struct Case {
    Json stored;
    // An empty message means only the refusal is checked, not its text.
    std::optional<std::int32_t> code;  // none: refused
    const char* message;
  };
  const Case cases[] = {
      {"7", 7, ""},
      {"-3", -3, ""},
      {"2147483647", 2147483647, ""},
      {nullptr, std::nullopt,
       "Le code de compte de la ligne CodeTiers = 1 de la table Tiers est vide."},
      {"7a", std::nullopt,
       "Le code de compte '7a' de la ligne CodeTiers = 1 de la table Tiers n'est pas un "
       "nombre entier."},
      {"1 OR 1=1", std::nullopt, ""},
      {"2147483648", std::nullopt, ""},
      {"7.5", std::nullopt, ""},
  };
  // Each case writes its own database in a temporary directory, so the stored value can be null or
  // any text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    storage_test::TempDir dir;
    const std::string path = dir.File("codes.tvx");
    write_database(path, conversion::old_dossier_schema(),
                   {{"Tiers", {{"CodeTiers", 1}, {"CodeCategorieParDefaut", c.stored}}}});
    // The table opens through "dbnCodes", the name this database object is given, which links the
    // two.
    vod::TVODDatabase database(nullptr, "dbCodes");
    database.SetDatabaseName("dbnCodes");
    database.SetDatabaseFileName(path);
    vod::TVODTable table;
    table.SetDatabaseName("dbnCodes");
    table.SetTableName("Tiers");
    table.Open();
    const vod::TVODField& field = table.FieldByName("CodeCategorieParDefaut");
    const std::string row = source_row_label(table, "Tiers");
    // An accepted value must parse to exactly the expected code.
    if (c.code) {
      EXPECT_EQ(account_code(field, "Tiers", row), *c.code);
      continue;
    }
    try {
      account_code(field, "Tiers", row);
      ADD_FAILURE() << "accepted";
    } catch (const conversion::DataError& e) {
      // The refused cases without a message are one past the 32-bit maximum, a decimal, and text
      // after digits.
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

}  // namespace
