// The steps that copy rows one for one: every field of their mappings, the letter codes and
// their fallbacks, joined texts, constants and NULLs, the destination emptied first, and a value
// the new field cannot take stopping the step with the table, field and row named.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
  // at() throws if a row lacks the field, so a missing field fails the test instead of reading as
  // null.
  std::vector<Json> values;
  for (const Json& row : rows) values.push_back(row.at(field));
  return values;
}

using CurrencySteps = StepsTest;

// The template's "XXX" row is gone after the step, which shows the destination is emptied before
// copying.
TEST_F(CurrencySteps, CurrenciesGetTheirEuroZoneLetterAndReplaceWhatTheTemplateHeld) {
  Open({{"Devises", {{"CodeDevise", "EUR"}, {"LibelleDevise", "Euro"}, {"SymboleDevise", "€"},
                     {"ZoneEuro", 1}, {"NombreDecimales", 2}}},
        {"Devises", {{"CodeDevise", "FRF"}, {"ZoneEuro", 2}, {"NombreDecimales", 2}}},
        {"Devises", {{"CodeDevise", "USD"}, {"ZoneEuro", 0}}},
        {"Devises", {{"CodeDevise", "CHF"}, {"ZoneEuro", nullptr}, {"NombreDecimales", 0}}}},
       {{"Devise", {{"Code", "XXX"}, {"Zoneuro", "I"}}}});
  EXPECT_TRUE(TraiteDevises(run()));
  // The step's text, then one position and the pause of a small table per row.
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"step 2", "count 4", "position 1", "position 2",
                                                   "position 3", "position 4"}));
  // One pause per row, four rows.
  EXPECT_EQ(view_.pauses, (std::vector<int>{50, 50, 50, 50}));
  const std::vector<Json> rows = new_rows("Devise");
  EXPECT_EQ(column(rows, "Code"), (std::vector<Json>{"CHF", "EUR", "FRF", "USD"}));
  // In key order: CHF (NULL) gets O, EUR (1) gets I, FRF (2) gets O, and USD (0) gets O.
  EXPECT_EQ(column(rows, "Zoneuro"), (std::vector<Json>{"O", "I", "O", "O"}));
  // FRF (2) and CHF (NULL) took the fallback; USD (0) is outside the euro zone.
  ASSERT_EQ(run().Counters().Fallbacks().size(), 1u);
  // The fallback is counted as one record per field, with rows summing FRF and CHF into 2, not one
  // record per row.
  EXPECT_EQ(run().Counters().Fallbacks()[0].table, "Devise");
  EXPECT_EQ(run().Counters().Fallbacks()[0].field, "Zoneuro");
  EXPECT_EQ(run().Counters().Fallbacks()[0].rows, 2);
  // The decimal counts are copied as they are. USD had none, so it gets NULL.
  EXPECT_EQ(column(rows, "Nbdec"), (std::vector<Json>{0, 2, 2, nullptr}));
  // Pays has no source and comes out NULL.
  EXPECT_EQ(rows[1], (Json{{"Code", "EUR"}, {"Lib", "Euro"}, {"Symb", "€"}, {"Pays", nullptr},
                           {"Zoneuro", "I"}, {"Nbdec", 2}}));
}

// Rows come back in key order, so the EUR/USD pair comes before USD/EUR, and a NULL rate stays
// NULL.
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
  // Fifteen template fields have no source in the old row and must be NULL.
  for (const char* empty : {"Region", "Pays", "Tel2", "Fax2", "Mobile", "Nombqe", "Codebqe",
                            "Guichetbqe", "Numcpte", "Clerib", "Libre1", "Libre2", "Libre3",
                            "IBAN", "SWIFT"}) {
    expected[empty] = nullptr;
  }
  EXPECT_EQ(rows[0], expected);
}

// Chqauto and Debitdiff are fixed at 0 for every row, and a NULL label stays NULL.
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

// Lib joins the code, a hyphen and the label, so a NULL label gives "SANS-". Type 1 gives D, while
// 2, 0 and NULL give R. Affect is fixed at 1.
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
    // Rows are found by code, so the check does not depend on the order of the four codes.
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
  // Only state 7 gives T. States 6, NULL and 0 all give N.
  EXPECT_EQ(column(rows, "Etat"), (std::vector<Json>{"T", "N", "N", "N"}));
  EXPECT_EQ(rows[0], (Json{{"Code", 1}, {"Lib", "Déclarer les impôts"},
                           {"Rmq", "Avant le 20 mai."}, {"Type", nullptr}, {"Etat", "T"},
                           {"Dtech", "2024-05-20"}, {"Nbjours", nullptr}}));
}

using AccountStep = StepsTest;

TEST_F(AccountStep, AccountsStartWithFreshCountersAndKeepTheirDetails) {
  // The logo is copied as an opaque value and must arrive unchanged in Logobanque.
  const Json logo = {{"base64", "Qk0AAAAAAAAAAP8A/wD/AP8="}};
  Open({{"Comptes", {{"CodeCompte", 7}, {"LibelleCompte", "Compte courant (EUR)"},
                     {"IntituleCompte", "M. ou Mme Ménard"},
                     {"AdresseDomiciliation1", "Agence de Nîmes"},
                     {"AdresseDomiciliation2", "3 quai de la Saône"},
                     {"AdresseDomiciliation3", nullptr}, {"CodePostalDomiciliation", "30000"},
                     {"VilleDomiciliation", "Nîmes"}, {"CodeBanque", "30003"},
                     {"LibelleBanque", "Société Générale"}, {"CodeGuichet", "01234"},
                     {"NumeroCompte", "00012345678"}, {"CleRIB", "97"},
                     {"DernierNumeroCheque1", 1234005}, {"DernierNumeroCheque2", nullptr},
                     {"DernierNumeroCheque3", 0}, {"NombreOperations", 12}, {"EtatCompte", 1},
                     {"CodeDevise", "EUR"}, {"ModePaiementDefaut", 2}, {"SoldeInitial", 1520.35},
                     {"SoldeMinimal", -300.0}, {"SoldeMaximal", 10000.0},
                     {"Commentaire", "Compte joint depuis 2010."},
                     {"CodeIBAN", "FR7630003012340001234567897"}, {"CodeSWIFT", "SOGEFRPP"},
                     {"AdresseServiceEnLigne", "https://particuliers.exemple.fr/"},
                     {"IdentifiantServiceEnLigne", "hmenard"}, {"LogoBanque", logo}}},
        {"Comptes", {{"CodeCompte", 2}, {"CodeDevise", "USD"}}}});
  EXPECT_TRUE(TraiteComptes(run()));
  const std::vector<Json> rows = new_rows("Compte");
  ASSERT_EQ(rows.size(), 2u);
  // Key order puts account 2 first, so rows[1] is account 7.
  EXPECT_EQ(rows[1],
            (Json{{"Code", 7}, {"Lib", "Compte courant (EUR)"}, {"Intitule", "M. ou Mme Ménard"},
                  {"Adr1", "Agence de Nîmes"}, {"Adr2", "3 quai de la Saône"}, {"Adr3", nullptr},
                  {"Cp", "30000"}, {"Ville", "Nîmes"}, {"Codebqe", "30003"},
                  {"Nombqe", "Société Générale"}, {"Guichetbqe", "01234"},
                  {"Num", "00012345678"}, {"Clerib", "97"}, {"Type", "B"},
                  {"Numchq1", 1234005}, {"Numchq2", nullptr}, {"Numchq3", 0},
                  {"Numchq4", nullptr}, {"Dtcreat", "2024-01-01T18:00:00.000"},
                  {"Dtmodif", "2024-01-01T18:00:00.000"}, {"Dtpoint", nullptr}, {"Nboper", 12},
                  {"Nboperarch", 0}, {"DernEcr", 0}, {"Verrouille", 1}, {"Devise", "EUR"},
                  {"Paimnt", 2}, {"Aff", 1}, {"Soldeinit", 1520.35}, {"Soldemin", -300.0},
                  {"Soldemax", 10000.0}, {"Soldereel", 0.0}, {"Soldebqe", 0.0},
                  {"Soldediff", 0.0}, {"Debitdiff", 1}, {"Rmq", "Compte joint depuis 2010."},
                  {"Classeur", nullptr}, {"IBAN", "FR7630003012340001234567897"},
                  {"SWIFT", "SOGEFRPP"}, {"WebURL", "https://particuliers.exemple.fr/"},
                  {"WebID", "hmenard"}, {"WebIDCpte", 0}, {"Logobanque", logo},
                  {"Filtredef", nullptr}, {"Nrfavori", 0}}));
  // Whatever the old dossier held, every account is a bank account.
  EXPECT_EQ(rows[0]["Type"], "B");
  // Account 2 had no logo, so it gets NULL.
  EXPECT_EQ(rows[0]["Logobanque"], nullptr);
}

using LoanAndBudgetSteps = StepsTest;

TEST_F(LoanAndBudgetSteps, LoansKeepOnlyARealScheduleCode) {
  // Codes 4 and 1 are kept, while 0, -2 and NULL all become NULL. Loans are numbered 1 to 5.
  const Json schedules[] = {4, 1, 0, -2, nullptr};
  Rows old;
  for (int i = 0; i < 5; ++i) {
    old.push_back({"Emprunts", {{"CodeEmprunt", i + 1}, {"CodeEcheance", schedules[i]}}});
  }
  // second is the row part of each (table, row) pair, so only loan 1 gets full details.
  old[0].second.update({{"LibelleEmprunt", "Prêt immobilier"}, {"MotifEmprunt", "Maison"},
                        {"OrganismePreteur", "Crédit Immobilier"},
                        {"LogoOrganismePreteur", {{"base64", "AAEC"}}}, {"CodeDevise", "EUR"},
                        {"MontantEmprunte", 150000.0}, {"TauxNominalAnnuel", 3.85},
                        {"NombreEcheances", 240}, {"MontantEcheance", 897.21},
                        {"TypeAssurance", 1}, {"MontantAssurance", 25.5}, {"MontantFrais", 800.0},
                        {"DatePremiereEcheance", "2020-02-05"}, {"MontantTotalInterets", 65330.4},
                        {"MontantTotalAssurance", 6120.0}, {"Commentaire", "Taux fixe."}});
  Open(old);
  EXPECT_TRUE(TraiteEmprunts(run()));
  const std::vector<Json> rows = new_rows("Emprunt");
  EXPECT_EQ(column(rows, "Echeance"), (std::vector<Json>{4, 1, nullptr, nullptr, nullptr}));
  // Simu is 0 for all five loans.
  EXPECT_EQ(column(rows, "Simu"), (std::vector<Json>(5, 0)));
  EXPECT_EQ(rows[0], (Json{{"Code", 1}, {"Lib", "Prêt immobilier"}, {"Motif", "Maison"},
                           {"Organisme", "Crédit Immobilier"},
                           {"LogoOrganisme", {{"base64", "AAEC"}}}, {"Devise", "EUR"},
                           {"MtEmprunte", 150000.0}, {"TxNominalAn", 3.85}, {"NbEch", 240},
                           {"MtEch", 897.21}, {"TypeAssu", 1}, {"MtAssu", 25.5},
                           {"MtFrais", 800.0}, {"DtPremEch", "2020-02-05"}, {"Simu", 0},
                           {"MtTotInter", 65330.4}, {"MtTotAssu", 6120.0}, {"Echeance", 4},
                           {"Rmq", "Taux fixe."}, {"WebURL", nullptr}, {"WebID", nullptr}}));
}

TEST_F(LoanAndBudgetSteps, AmortisationLinesAreCopiedAsTheyAre) {
  Open({{"Amortissements", {{"CodeEmprunt", 1}, {"NumeroEcheance", 2},
                            {"DateEcheance", "2020-03-05"}, {"MontantCapitalDu", 149582.04},
                            {"MontantAmortissement", 418.44}, {"MontantInterets", 478.77},
                            {"MontantAssurance", 25.5}, {"MontantEcheance", 922.71}}},
        {"Amortissements", {{"CodeEmprunt", 1}, {"NumeroEcheance", 1}}}});
  EXPECT_TRUE(TraiteAmortissements(run()));
  const std::vector<Json> rows = new_rows("Amort");
  // Key order (loan, then number) puts the old second row, number 1, first. Its missing amounts
  // come out NULL.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (Json{{"Emprunt", 1}, {"Nr", 2}, {"DtEch", "2020-03-05"},
                           {"MtCapitalDu", 149582.04}, {"MtAmort", 418.44}, {"MtInter", 478.77},
                           {"MtAssu", 25.5}, {"MtEch", 922.71}}));
  EXPECT_EQ(rows[0]["MtEch"], nullptr);
}

TEST_F(LoanAndBudgetSteps, BudgetsCoverTwelveMonthsFromJanuary) {
  Open({{"Budgets", {{"CodeBudget", 1}, {"LibelleBudget", "Budget 2004"}, {"CodeDevise", "EUR"},
                     {"Annee", 2004}, {"Commentaire", "Année de référence."}}}});
  EXPECT_TRUE(TraiteBudgets(run()));
  // NbMois 12 and MoisDeb 1 are constants, and Annee becomes AnneeRef.
  EXPECT_EQ(new_rows("Budget"),
            (std::vector<Json>{{{"Code", 1}, {"Lib", "Budget 2004"}, {"Devise", "EUR"},
                                {"AnneeRef", 2004}, {"NbMois", 12},
                                {"Rmq", "Année de référence."}, {"MoisDeb", 1}}}));
}

TEST_F(LoanAndBudgetSteps, BudgetLinesKeepTheirTwelveMonths) {
  Json line = {{"CodeBudget", 1}, {"CodeCategorie", "ALIM"}};
  Json expected = {{"Budget", 1}, {"Rubrique", "ALIM"}};
  // Builds Montant01 to Montant12, mapped to Mt01 to Mt12, where month 3 holds 300.25 and month 6
  // is NULL to show that a NULL amount passes through.
  for (int month = 1; month <= 12; ++month) {
    const std::string mm = fmt::format("{:02d}", month);
    const Json amount = month == 6 ? Json() : Json(100.0 * month + 0.25);
    line["Montant" + mm] = amount;
    expected["Mt" + mm] = amount;
  }
  // Rmq has no source, and Rubmasquee is fixed at "N".
  expected["Rmq"] = nullptr;
  expected["Rubmasquee"] = "N";
  Open({{"LignesBudgets", line}});
  EXPECT_TRUE(TraiteLignesBudgets(run()));
  EXPECT_EQ(new_rows("Budgetlig"), (std::vector<Json>{expected}));
}

// A dossier whose NombreDecimales is wider than the new Nbdec: a value that does not fit stops
// the step at that row, named, and the row is not written.
TEST_F(CurrencySteps, AnIntegerTooLargeForItsNewFieldStopsTheStepNamingTheRow) {
  // Changes NombreDecimales to INTEGER in a copy of the old schema, so the old dossier can hold
  // 70000.
  conversion::SchemaDecl wide = conversion::old_dossier_schema();
  for (conversion::TableDecl& table : wide.tables) {
    if (table.name != "Devises") continue;
    for (conversion::FieldDecl& field : table.fields) {
      if (field.name == "NombreDecimales") field.type = "INTEGER";
    }
  }
  // In key order, EUR (32767) is written, USD (70000) stops the step, and XPF is never reached.
  Open({{"Devises", {{"CodeDevise", "EUR"}, {"NombreDecimales", 32767}}},
        {"Devises", {{"CodeDevise", "USD"}, {"NombreDecimales", 70000}}},
        {"Devises", {{"CodeDevise", "XPF"}, {"NombreDecimales", 0}}}},
       {}, wide);
  try {
    // The error escapes the step as a DataError instead of a false return.
    TraiteDevises(run());
    FAIL() << "no error";
  } catch (const conversion::DataError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Impossible d'écrire le champ Devise.Nbdec pour "
                                                "la ligne CodeDevise = USD de la table Devises"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("70000"));
  }
  // Only the row before the failing one was written.
  EXPECT_EQ(column(new_rows("Devise"), "Code"), (std::vector<Json>{"EUR"}));
}

}  // namespace
