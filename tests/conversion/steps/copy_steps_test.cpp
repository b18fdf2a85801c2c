// The steps that copy rows one for one: every field of their mappings, the letter codes and
// their fallbacks, joined texts, constants and NULLs, the destination emptied first, and a value
// the new field cannot take stopping the step with the table, field and row named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/data_error.h"
#include "conversion/steps/copy_steps.h"
#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using namespace conversion::steps;

// One field of every row, in key order.
std::vector<Json> column(const std::vector<Json>& rows, const std::string& field) {
  std::vector<Json> values;
  for (const Json& row : rows) values.push_back(row.at(field));
  return values;
}

using CurrencySteps = StepsTest;

TEST_F(CurrencySteps, CurrenciesGetTheirEuroZoneLetterAndReplaceWhatTheTemplateHeld) {
  Open({{"Devises", {{"CodeDevise", "EUR"}, {"LibelleDevise", "Euro"}, {"SymboleDevise", "€"},
                     {"ZoneEuro", 1}, {"NombreDecimales", 2}}},
        {"Devises", {{"CodeDevise", "FRF"}, {"ZoneEuro", 2}, {"NombreDecimales", 2}}},
        {"Devises", {{"CodeDevise", "USD"}, {"ZoneEuro", 0}}},
        {"Devises", {{"CodeDevise", "CHF"}, {"ZoneEuro", nullptr}, {"NombreDecimales", 0}}}},
       {{"Devise", {{"Code", "XXX"}, {"Zoneuro", "I"}}}});
  EXPECT_TRUE(TraiteDevises(run()));
  const std::vector<Json> rows = new_rows("Devise");
  EXPECT_EQ(column(rows, "Code"), (std::vector<Json>{"CHF", "EUR", "FRF", "USD"}));
  EXPECT_EQ(column(rows, "Zoneuro"), (std::vector<Json>{"O", "I", "O", "O"}));
  EXPECT_EQ(column(rows, "Nbdec"), (std::vector<Json>{0, 2, 2, nullptr}));
  EXPECT_EQ(rows[1], (Json{{"Code", "EUR"}, {"Lib", "Euro"}, {"Symb", "€"}, {"Pays", nullptr},
                           {"Zoneuro", "I"}, {"Nbdec", 2}}));
}

TEST_F(CurrencySteps, RatesAreCopiedAsTheyAre) {
  Open({{"Change", {{"CodeDevise1", "USD"}, {"CodeDevise2", "EUR"}, {"DateTaux", "2024-03-01"},
                    {"TauxChange", 0.912345}}},
        {"Change", {{"CodeDevise1", "EUR"}, {"CodeDevise2", "USD"}, {"DateTaux", "2023-12-31"},
                    {"TauxChange", nullptr}}}});
  EXPECT_TRUE(TraiteChanges(run()));
  EXPECT_EQ(new_rows("Changedv"),
            (std::vector<Json>{{{"Devise1", "EUR"}, {"Devise2", "USD"}, {"Dtmaj", "2023-12-31"},
                                {"Cours", nullptr}},
                               {{"Devise1", "USD"}, {"Devise2", "EUR"}, {"Dtmaj", "2024-03-01"},
                                {"Cours", 0.912345}}}));
}

using ReferenceSteps = StepsTest;

TEST_F(ReferenceSteps, ThirdPartiesKeepTheirAddressAndGetNoBankDetails) {
  Open({{"Tiers", {{"CodeTiers", 3}, {"LibelleTiers", "Café de la Gare"},
                   {"CodeCategorieParDefaut", "ALIM.REST"}, {"Adresse1", "2 place de l'Église"},
                   {"Adresse2", "Bât. B"}, {"Adresse3", nullptr}, {"CodePostal", "25000"},
                   {"Ville", "Besançon"}, {"Telephone", "03 81 00 00 00"},
                   {"Mail", "contact@cafe.fr"}, {"URL", "https://cafe.fr/"},
                   {"Commentaire", "Ouvert le dimanche."}}}});
  EXPECT_TRUE(TraiteTiers(run()));
  const std::vector<Json> rows = new_rows("Tiers");
  ASSERT_EQ(rows.size(), 1u);
  Json expected = {{"Code", 3}, {"Lib", "Café de la Gare"}, {"Rub", "ALIM.REST"},
                   {"Adr1", "2 place de l'Église"}, {"Adr2", "Bât. B"}, {"Adr3", nullptr},
                   {"Cp", "25000"}, {"Ville", "Besançon"}, {"Tel", "03 81 00 00 00"},
                   {"Fax", nullptr}, {"Email", "contact@cafe.fr"}, {"URL", "https://cafe.fr/"},
                   {"Rmq", "Ouvert le dimanche."}};
  for (const char* empty : {"Region", "Pays", "Tel2", "Fax2", "Mobile", "Nombqe", "Codebqe",
                            "Guichetbqe", "Numcpte", "Clerib", "Libre1", "Libre2", "Libre3",
                            "IBAN", "SWIFT"}) {
    expected[empty] = nullptr;
  }
  EXPECT_EQ(rows[0], expected);
}

TEST_F(ReferenceSteps, PaymentModesGetFixedFlags) {
  Open({{"Paiements", {{"CodePaiement", 1}, {"LibellePaiement", "Chèque"}}},
        {"Paiements", {{"CodePaiement", 2}, {"LibellePaiement", nullptr}}}});
  EXPECT_TRUE(TraitePaiements(run()));
  EXPECT_EQ(new_rows("Paiemnt"),
            (std::vector<Json>{{{"Code", 1}, {"Lib", "Chèque"}, {"Chqauto", 0}, {"Rmq", nullptr},
                                {"Debitdiff", 0}, {"Limitediff", nullptr}, {"Jourdiff", nullptr}},
                               {{"Code", 2}, {"Lib", nullptr}, {"Chqauto", 0}, {"Rmq", nullptr},
                                {"Debitdiff", 0}, {"Limitediff", nullptr},
                                {"Jourdiff", nullptr}}}));
}

TEST_F(ReferenceSteps, CategoriesJoinCodeAndLabelAndTellSpendingFromIncome) {
  struct Case {
    const char* code;
    Json label, type;
    const char* lib;
    const char* categ;
  };
  const Case cases[] = {
      {"ALIM", "Alimentation", 1, "ALIM-Alimentation", "D"},
      {"ALLOC", "Allocations", 2, "ALLOC-Allocations", "R"},
      {"SAL", "Salaires", 0, "SAL-Salaires", "R"},
      {"SANS", nullptr, nullptr, "SANS-", "R"},
  };
  Rows old;
  for (const Case& c : cases) {
    old.push_back({"Categories", {{"CodeCategorie", c.code}, {"LibelleCategorie", c.label},
                                  {"TypeCategorie", c.type}, {"NatureParDefaut", "Courses"},
                                  {"Commentaire", nullptr}, {"CodeCategorieParente", "ALIM"}}});
  }
  Open(old);
  EXPECT_TRUE(TraiteCategories(run()));
  const std::vector<Json> rows = new_rows("Rubrique");
  ASSERT_EQ(rows.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const Json& r) { return r["Code"] == c.code; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(*row, (Json{{"Code", c.code}, {"Lib", c.lib}, {"Categ", c.categ}, {"Affect", 1},
                          {"Nature", "Courses"}, {"Rmq", nullptr}, {"RubParent", "ALIM"}}));
  }
}

TEST_F(ReferenceSteps, TasksAreDoneOnlyInStateSeven) {
  Open({{"Taches", {{"CodeTache", 1}, {"LibelleTache", "Déclarer les impôts"},
                    {"Commentaires", "Avant le 20 mai."}, {"EtatTache", 7},
                    {"DateEcheance", "2024-05-20"}}},
        {"Taches", {{"CodeTache", 2}, {"EtatTache", 6}}},
        {"Taches", {{"CodeTache", 3}, {"EtatTache", nullptr}}},
        {"Taches", {{"CodeTache", 4}, {"EtatTache", 0}}}});
  EXPECT_TRUE(TraiteTaches(run()));
  const std::vector<Json> rows = new_rows("AideMem");
  EXPECT_EQ(column(rows, "Etat"), (std::vector<Json>{"T", "N", "N", "N"}));
  EXPECT_EQ(rows[0], (Json{{"Code", 1}, {"Lib", "Déclarer les impôts"},
                           {"Rmq", "Avant le 20 mai."}, {"Type", nullptr}, {"Etat", "T"},
                           {"Dtech", "2024-05-20"}, {"Nbjours", nullptr}}));
}

}  // namespace
