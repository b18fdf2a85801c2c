// Steps 8 to 10: entries numbered per account, companions only for foreign amounts with the
// factor of their date, split lines copied once per code, transfer links as they are (dangling
// ones counted), schedules turned into entries numbered above every entry and linked code, and
// the data that cannot be converted named in French.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/data_error.h"
#include "conversion/run/outcome.h"
#include "conversion/steps/copy_steps.h"
#include "conversion/steps/movement_steps.h"
#include "conversion/steps/split_lines.h"
#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using namespace conversion::steps;
using ::testing::HasSubstr;

// Covers steps 8 to 10 on small old dossiers built from rows: account, rate, operation, split_line
// and schedule make old rows, while with and column reshape and read them. MovementSteps::Convert
// opens the rows, runs TraiteChanges and TraiteComptes, then the steps under test on the same run,
// each expected to return true; results come back through new_rows and the run's counters.
// MovementRefusals opens faulty rows, loosening the old schema where the fault could not otherwise
// be stored, and expects a DataError holding each listed part of its message. The last tests check
// a missing rate and the fallback counts.
Json account(int code, const char* currency) {
  return {{"CodeCompte", code}, {"CodeDevise", currency}};
}

Json rate(const char* from, const char* to, const char* date, double factor) {
  return {{"CodeDevise1", from}, {"CodeDevise2", to}, {"DateTaux", date}, {"TauxChange", factor}};
}

// MontantDeviseOperation is always twice the account amount, so a companion's Mtdv reads as 2 ×
// Mt: operation 8 with 50 gives 100.
Json operation(int code, int account_code, const char* date, const char* currency,
               double amount, Json split = nullptr) {
  return {{"CodeOperation", code},
          {"CodeCompte", account_code},
          {"DateOperation", date},
          {"CodeDevise", currency},
          {"MontantDeviseCompte", amount},
          {"MontantDeviseOperation", amount * 2},
          {"CodeVentilation", split}};
}

Json split_line(int code, int number, double amount) {
  return {{"CodeVentilation", code},      {"NumeroLigne", number},
          {"CodeCategorie", "ALIM"},      {"SensVentilation", 1},
          {"MontantDeviseCompte", amount}, {"MontantDeviseOperation", amount * 2},
          {"Commentaires", "Marché"}};
}

// A row with some fields replaced.
Json with(Json row, const Json& changes) {
  // The row is taken by value: fields in changes replace or add to the copy, and the caller's row
  // stays as it was.
  for (const auto& [field, value] : changes.items()) row[field] = value;
  return row;
}

// Reads one field from each row in order; at throws when a row lacks that field.
std::vector<Json> column(const std::vector<Json>& rows, const std::string& field) {
  std::vector<Json> values;
  for (const Json& row : rows) values.push_back(row.at(field));
  return values;
}

// The old dossier's accounts and rates are converted first, as in a run.
class MovementSteps : public StepsTest {
 protected:
  void Convert(Rows rows, const std::vector<std::function<bool(conversion::run::ConversionRun&)>>&
                              steps) {
    Open(rows);
    ASSERT_TRUE(TraiteChanges(run()));
    ASSERT_TRUE(TraiteComptes(run()));
    // The steps run in the order given against the same run, each expected to return true.
    for (const auto& step : steps) ASSERT_TRUE(step(run()));
  }
  std::int64_t events(int step, std::string_view what) {
    // How many times the given step recorded the named event.
    return run().Counters().EventsOf(step, what);
  }
};

TEST_F(MovementSteps, OperationsAreNumberedPerAccountWithCompanionsAndSplitLinesOnce) {
  Convert({{"Comptes", account(1, "EUR")},
           {"Comptes", account(2, "EUR")},
           {"Change", rate("USD", "EUR", "2024-01-01", 0.9)},
           {"Change", rate("USD", "EUR", "2024-03-02", 0.8)},
           {"Change", rate("GBP", "EUR", "2024-01-01", 1.2)},
           // Account 1 in date order is 90, 12, 5.
           {"Operations", with(operation(5, 1, "2024-03-03", "EUR", 10, 41),
                               {{"EtatOperation", 1}, {"SensOperation", 1},
                                {"TypeOperation", 0}})},
           {"Operations", with(operation(90, 1, "2024-03-01", "EUR", 20, 0),
                               {{"EtatOperation", 0}, {"SensOperation", 2},
                                {"NombreLignesVentilation", 3}})},
           {"Operations", with(operation(12, 1, "2024-03-02", "USD", 30, 40),
                               {{"EtatOperation", 3}, {"SensOperation", 0},
                                {"TypeOperation", 1}})},
           // Account 2 refers again to both split codes, once in a foreign currency.
           {"Operations", with(operation(7, 2, "2024-03-04", "EUR", 40, 40),
                               {{"EtatOperation", 7}})},
           {"Operations", with(operation(8, 2, "2024-03-05", "GBP", 50, 41),
                               {{"EtatOperation", 9}})},
           {"Ventilation", split_line(0, 1, 1)},  // code 0 names no split
           {"Ventilation", split_line(40, 1, 12)},
           {"Ventilation", split_line(40, 2, 18)},
           {"Ventilation", split_line(41, 1, 10)}},
          {TraiteOperations});
  // 90 is the highest operation code written.
  EXPECT_EQ(run().iMaxCodeEcri(), 90);
  // Split codes 40 and 41 are each named by two operations, giving 2 shared references; code 0,
  // named only by operation 90, counts as no split.
  EXPECT_EQ(events(8, kSharedSplitReferences), 2);

  const std::vector<Json> entries = new_rows("Ecri");  // in code order: 5, 7, 8, 12, 90
  EXPECT_EQ(column(entries, "Code"), (std::vector<Json>{5, 7, 8, 12, 90}));
  EXPECT_EQ(column(entries, "Cpte"), (std::vector<Json>{1, 2, 2, 1, 1}));
  // Nr numbers each account's entries by date: account 1 has 90 (March 1) = 1, 12 (March 2) = 2, 5
  // (March 3) = 3; account 2 has 7 = 1, 8 = 2.
  EXPECT_EQ(column(entries, "Nr"), (std::vector<Json>{3, 1, 2, 2, 1}));
  EXPECT_EQ(column(entries, "Genre"), (std::vector<Json>{"O", "O", "O", "O", "O"}));
  // TypeOperation 1 gives V and 0 gives N; a NULL type also gives N.
  EXPECT_EQ(column(entries, "Type"), (std::vector<Json>{"N", "N", "N", "V", "N"}));
  // EtatOperation 0 and 1 both give E, 7 gives D and 9 gives A; 3 has no letter here and leaves
  // Etat NULL. Only entry 5 gets a Dtpoint.
  EXPECT_EQ(column(entries, "Etat"), (std::vector<Json>{"E", "D", "A", nullptr, "E"}));
  EXPECT_EQ(column(entries, "Dtpoint"),
            (std::vector<Json>{"2024-01-01T18:00:00.000", nullptr, nullptr, nullptr, nullptr}));
  // SensOperation 1 gives D and 2 gives C; 0 and NULL also give C.
  EXPECT_EQ(column(entries, "Sens"), (std::vector<Json>{"D", "C", "C", "C", "C"}));
  // Mt is the account-currency amount, while Devise keeps the operation's currency.
  EXPECT_EQ(column(entries, "Mt"), (std::vector<Json>{10.0, 40.0, 50.0, 30.0, 20.0}));
  EXPECT_EQ(column(entries, "Devise"), (std::vector<Json>{"EUR", "EUR", "GBP", "USD", "EUR"}));
  EXPECT_EQ(column(entries, "Ventil"), (std::vector<Json>{41, 40, 41, 40, 0}));

  // Only the GBP and USD entries get a companion. Entry 8 on March 5 uses GBP's 1.2 from January;
  // entry 12 on March 2 takes 0.8, the rate of that very day, not the older 0.9. Mtdv is the
  // operation-currency amount: 2 × 50 = 100 and 2 × 30 = 60.
  EXPECT_EQ(new_rows("Ecridv"),
            (std::vector<Json>{
                {{"Ecri", 8}, {"Devise", "GBP"}, {"Cours", 1.2}, {"Mtdv", 100.0}},
                {{"Ecri", 12}, {"Devise", "USD"}, {"Cours", 0.8}, {"Mtdv", 60.0}}}));
  // The line of split code 0 is not copied; codes 40 and 41 are copied once each although two
  // operations name each of them.
  const std::vector<Json> lines = new_rows("Ventil");
  EXPECT_EQ(column(lines, "Code"), (std::vector<Json>{40, 40, 41}));
  EXPECT_EQ(column(lines, "Nr"), (std::vector<Json>{1, 2, 1}));
  EXPECT_EQ(column(lines, "Mt"), (std::vector<Json>{12.0, 18.0, 10.0}));
  // SensVentilation 1 gives D, CodeCategorie becomes Rubrique and Commentaires becomes Nature. The
  // companions that follow take code 40's USD rate 0.8 from operation 12 and double the line
  // amounts: 12 and 18 give 24 and 36.
  EXPECT_EQ(lines[0], (Json{{"Code", 40}, {"Nr", 1}, {"Rubrique", "ALIM"}, {"Sens", "D"},
                            {"Mt", 12.0}, {"Nature", "Marché"}, {"Classe", nullptr},
                            {"Mtdvd", 0}}));
  // Code 41's companion comes from operation 8, the first reference in a foreign currency.
  EXPECT_EQ(new_rows("Ventildv"),
            (std::vector<Json>{
                {{"Ventil", 40}, {"Nr", 1}, {"Devise", "USD"}, {"Cours", 0.8}, {"Mtdv", 24.0}},
                {{"Ventil", 40}, {"Nr", 2}, {"Devise", "USD"}, {"Cours", 0.8}, {"Mtdv", 36.0}},
                {{"Ventil", 41}, {"Nr", 1}, {"Devise", "GBP"}, {"Cours", 1.2}, {"Mtdv", 20.0}}}));
  // DernEcr is the last Nr of each account: 3 for account 1, 2 for account 2.
  EXPECT_EQ(column(new_rows("Compte"), "DernEcr"), (std::vector<Json>{3, 2}));
}

TEST_F(MovementSteps, SchedulesCreateEntriesAboveTheLastCodeWithTheirLinkAndCompanion) {
  Convert({{"Comptes", account(1, "EUR")},
           {"Comptes", account(2, "EUR")},
           {"Change", rate("USD", "EUR", "2024-05-01", 0.8123456)},
           {"Operations", operation(3, 1, "2024-01-01", "EUR", 1)},
           {"Operations", operation(4, 1, "2024-01-02", "EUR", 1)},
           {"Operations", operation(90, 1, "2024-01-03", "EUR", 1)},
           {"Ventilation", split_line(40, 1, 100)},
           {"Echeances", {{"CodeEcheance", 1}, {"TypeEcheance", 0}, {"CodeCompte", 1},
                          {"CodeCompteCredit", 2}, {"CodeDevise", "EUR"},
                          {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 25.0}, {"PeriodiciteEcheance", 4},
                          {"CodeEmprunt", 0}}},
           {"Echeances", {{"CodeEcheance", 2}, {"TypeEcheance", 2}, {"CodeCompte", 2},
                          {"CodeDevise", "EUR"}, {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 30.0}, {"PeriodiciteEcheance", 12},
                          {"CodeEmprunt", 3}}},
           {"Echeances", {{"CodeEcheance", 3}, {"TypeEcheance", 1}, {"CodeCompte", 1},
                          {"CodeDevise", "USD"}, {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 100.0}, {"CodeVentilation", 40},
                          {"NombreLignesVentilation", 1}, {"PeriodiciteEcheance", 9}}},
           {"Echeances", {{"CodeEcheance", 4}, {"TypeEcheance", 1}, {"CodeCompte", 2},
                          {"CodeDevise", "EUR"}, {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 5.0}, {"CodeVentilation", 40},
                          {"PeriodiciteEcheance", 5}}}},
          {TraiteOperations, TraiteVirements, TraiteEcheances});
  // The five schedule entries take codes 91 to 95, right above 90, the highest operation code.
  EXPECT_EQ(run().iMaxCodeEcri(), 95);

  const std::vector<Json> entries = new_rows("Ecri");
  ASSERT_EQ(entries.size(), 8u);
  // 91 and 92 are the transfer, 93 the credit, 94 the USD debit, 95 the last debit.
  const std::vector<Json> created(entries.begin() + 3, entries.end());
  EXPECT_EQ(column(created, "Code"), (std::vector<Json>{91, 92, 93, 94, 95}));
  EXPECT_EQ(column(created, "Cpte"), (std::vector<Json>{1, 2, 2, 1, 2}));
  // Numbering continues per account after its operations: account 1 already holds 3, 4 and 90 as
  // Nr 1 to 3, so 91 and 94 are 4 and 5; account 2 had none, so 92, 93 and 95 are 1 to 3.
  EXPECT_EQ(column(created, "Nr"), (std::vector<Json>{4, 1, 2, 5, 3}));
  EXPECT_EQ(column(created, "Sens"), (std::vector<Json>{"D", "C", "C", "D", "D"}));
  // TypeEcheance 0 makes a transfer, a V debit on CodeCompte and a V credit on CodeCompteCredit; 1
  // makes a debit and 2 a credit, both of type N.
  EXPECT_EQ(column(created, "Type"), (std::vector<Json>{"V", "V", "N", "N", "N"}));
  // 94 is the USD schedule of 100 at 0.8123456, giving 81.23456 in the account's currency.
  EXPECT_EQ(column(created, "Mt"), (std::vector<Json>{25.0, 25.0, 30.0, 81.23456, 5.0}));
  // A schedule entry has Genre P rather than O, its Dt from DateProchaineEcheance and Nrventil
  // from NombreLignesVentilation.
  EXPECT_EQ(entries[6], (Json{{"Code", 94}, {"Cpte", 1}, {"Nr", 5}, {"Dt", "2024-05-10"},
                              {"Genre", "P"}, {"Type", "N"}, {"Etat", "E"}, {"Dtpoint", nullptr},
                              {"Devise", "USD"}, {"Sens", "D"}, {"Mt", 81.23456},
                              {"Nrventil", 1}, {"Ventil", 40}, {"Paimnt", nullptr},
                              {"Tiers", nullptr}, {"Nature", nullptr}, {"Dtdeb", nullptr},
                              {"Mtdvd", 0}, {"Arch", 0}, {"Numchq", nullptr},
                              {"Codetiers", nullptr}}));
  EXPECT_EQ(new_rows("Ecridv"), (std::vector<Json>{{{"Ecri", 94}, {"Devise", "USD"},
                                                    {"Cours", 0.8123456}, {"Mtdv", 100.0}}}));
  // The transfer's two entries are linked debit first: 91 to 92.
  EXPECT_EQ(new_rows("Viremnt"), (std::vector<Json>{{{"EcriD", 91}, {"EcriC", 92}}}));
  // The split code of schedules 3 and 4 is copied once, with the companion of schedule 3.
  EXPECT_EQ(column(new_rows("Ventil"), "Code"), (std::vector<Json>{40}));
  EXPECT_EQ(column(new_rows("Ventildv"), "Cours"), (std::vector<Json>{0.8123456}));
  // Schedules 3 and 4 both name split code 40, so step 10 counts one shared reference.
  EXPECT_EQ(events(10, kSharedSplitReferences), 1);

  const std::vector<Json> schedules = new_rows("Echeanc");
  // Each schedule points at one entry; for the transfer that is its debit, 91.
  EXPECT_EQ(column(schedules, "Ecri"), (std::vector<Json>{91, 93, 94, 95}));
  EXPECT_EQ(column(schedules, "TypeEcri"), (std::vector<Json>{"V", "N", "N", "N"}));
  EXPECT_EQ(column(schedules, "Period"), (std::vector<Json>{2, nullptr, 9, 3}));
  // CodeEmprunt 3 is kept, while 0 gives NULL.
  EXPECT_EQ(column(schedules, "Emprunt"), (std::vector<Json>{nullptr, 3, nullptr, nullptr}));
  EXPECT_EQ(column(schedules, "Etat"), (std::vector<Json>{"F", "F", "F", "F"}));
  EXPECT_EQ(column(schedules, "Autosai"), (std::vector<Json>{"N", "N", "N", "N"}));
  // Account 1 now ends at Nr 5 and account 2 at Nr 3.
  EXPECT_EQ(column(new_rows("Compte"), "DernEcr"), (std::vector<Json>{5, 3}));
}

TEST_F(MovementSteps, EntriesForSchedulesGoAboveEveryCodeALinkNames) {
  Convert({{"Comptes", account(1, "EUR")},
           {"Comptes", account(2, "EUR")},
           {"Operations", operation(10, 1, "2024-01-01", "EUR", 1)},
           {"Operations", operation(11, 2, "2024-01-01", "EUR", 1)},
           {"Virements", {{"CodeOperationDebit", 10}, {"CodeOperationCredit", 11}}},
           {"Virements", {{"CodeOperationDebit", 10}, {"CodeOperationCredit", 95}}},
           {"Echeances", {{"CodeEcheance", 1}, {"TypeEcheance", 3}, {"CodeCompte", 1},
                          {"CodeCompteCredit", 2}, {"CodeDevise", "EUR"},
                          {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 25.0}}}},
          {TraiteOperations, TraiteVirements, TraiteEcheances});
  // The link to 95 names no entry: it is counted as dangling and still copied as it stands.
  EXPECT_EQ(events(9, kDanglingLinks), 1);
  // The type 3 schedule becomes a transfer with codes 96 and 97, above 95, the highest code a link
  // names, even though the highest entry is 11.
  EXPECT_EQ(new_rows("Viremnt"), (std::vector<Json>{{{"EcriD", 10}, {"EcriC", 11}},
                                                    {{"EcriD", 10}, {"EcriC", 95}},
                                                    {{"EcriD", 96}, {"EcriC", 97}}}));
}

// Data the steps cannot convert stops them with a French message naming the table and the row.
struct Refusal {
  // Names the test instance.
  const char* name;
  std::function<void(conversion::SchemaDecl&)> loosen;  // lets the old dossier hold the fault
  Rows rows;
  // Every part must appear in the DataError's message.
  std::vector<const char*> message;
};

class MovementRefusals : public StepsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MovementRefusals, StopTheRunNamingTheRow) {
  const Refusal& refusal = GetParam();
  conversion::SchemaDecl old_schema = conversion::old_dossier_schema();
  if (refusal.loosen) refusal.loosen(old_schema);
  Rows rows = refusal.rows;
  // Every case also gets account 1, which TraiteComptes converts; steps 8 to 10 then run in order,
  // one of them must throw DataError, and getting through all three fails the case.
  rows.push_back({"Comptes", account(1, "EUR")});
  Open(rows, {}, old_schema);
  ASSERT_TRUE(TraiteComptes(run()));
  try {
    TraiteOperations(run());
    TraiteVirements(run());
    TraiteEcheances(run());
    FAIL() << "converted";
  } catch (const conversion::DataError& e) {
    for (const char* part : refusal.message) EXPECT_THAT(e.what(), HasSubstr(part));
  }
}

// Finds a field by table and field name in the given schema; an unknown name throws logic_error,
// so a misspelled case fails at once.
conversion::FieldDecl& field_of(conversion::SchemaDecl& schema, const char* table,
                               const char* field) {
  for (auto& t : schema.tables) {
    for (auto& f : t.fields) {
      if (t.name == table && f.name == field) return f;
    }
  }
  throw std::logic_error("no such field");
}

// A schedule on account 1 in EUR for 1.0, with its type and credit account chosen per case.
Json schedule(int code, Json type, Json credit) {
  return {{"CodeEcheance", code}, {"TypeEcheance", type}, {"CodeCompte", 1},
          {"CodeCompteCredit", credit}, {"CodeDevise", "EUR"},
          {"DateProchaineEcheance", "2024-05-10"}, {"MontantDeviseEcheance", 1.0}};
}

// An untyped schedule is taken as a transfer and so needs a credit account. The loosened cases
// mark a field not required, or widen Commentaires to 300, so the old file can hold a NULL account
// or a 300-character text for the step to refuse. In the exhaustion case the link names
// 2147483647, the largest 32-bit code, so the schedule's entry would need 2147483648. Each
// instance is named after its Refusal.
INSTANTIATE_TEST_SUITE_P(
    , MovementRefusals,
    ::testing::Values(
        Refusal{"TransferWithoutCreditAccount",
                {},
                {{"Echeances", schedule(7, nullptr, nullptr)}},
                {"CodeEcheance = 7", "Echeances", "virement sans compte crédité"}},
        Refusal{"OperationWithoutAccount",
                [](auto& s) { field_of(s, "Operations", "CodeCompte").required = false; },
                {{"Operations", with(operation(5, 1, "2024-01-01", "EUR", 1),
                                     {{"CodeCompte", nullptr}})}},
                {"code de compte", "CodeOperation = 5", "Operations", "vide"}},
        Refusal{"ScheduleWithoutAccount",
                [](auto& s) { field_of(s, "Echeances", "CodeCompte").required = false; },
                {{"Echeances", with(schedule(8, 1, nullptr), {{"CodeCompte", nullptr}})}},
                {"CodeEcheance = 8", "Echeances"}},
        // A link naming the highest 32-bit code leaves no code for the schedule's entry.
        Refusal{"EntryCodesExhausted",
                {},
                {{"Virements", {{"CodeOperationDebit", 2147483647}, {"CodeOperationCredit", 1}}},
                 {"Echeances", schedule(9, 2, nullptr)}},
                {"CodeEcheance = 9", "Plus aucun code d'écriture"}},
        Refusal{"ValueTooLargeForItsField",
                [](auto& s) { field_of(s, "Operations", "Commentaires").size = 300; },
                {{"Operations", with(operation(5, 1, "2024-01-01", "EUR", 1),
                                     {{"Commentaires", std::string(300, 'x')}})}},
                {"CodeOperation = 5", "Operations"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no TraiteChanges and no rate rows, the USD operation on a EUR account has no rate:
// RateMissing names USD to EUR and ends the step.
TEST_F(MovementSteps, AMissingRateEndsTheStepThroughTheRateReport) {
  Open({{"Comptes", account(1, "EUR")},
        {"Operations", operation(5, 1, "2024-01-01", "USD", 1)}});
  ASSERT_TRUE(TraiteComptes(run()));
  try {
    TraiteOperations(run());
    FAIL() << "converted";
  } catch (const conversion::run::RateMissing& e) {
    EXPECT_EQ(e.From(), "USD");
    EXPECT_EQ(e.To(), "EUR");
  }
}

}  // namespace

namespace {

// step, table, field -> rows, as the run counted them.
std::map<std::tuple<int, std::string, std::string>, std::int64_t> fallbacks(
    const conversion::run::RunCounters& counters) {
  std::map<std::tuple<int, std::string, std::string>, std::int64_t> counted;
  // One entry per step, table and field; a repeated key keeps the last count.
  for (const auto& f : counters.Fallbacks()) counted[{f.step, f.table, f.field}] = f.rows;
  return counted;
}

TEST_F(MovementSteps, LettersTakenForNullOrUnknownValuesAreCountedPerTableAndField) {
  // Gives an operation type 0, state 0 and direction 2, values that map to a letter without any
  // fallback.
  auto known = [](Json op) {
    return with(std::move(op), {{"TypeOperation", 0}, {"EtatOperation", 0}, {"SensOperation", 2}});
  };
  Convert({{"Comptes", account(1, "EUR")},
           {"Comptes", account(2, "EUR")},
           {"Operations", known(operation(1, 1, "2024-03-01", "EUR", 10, 4))},
           // Etat unassigned (3) and a direction of 0.
           {"Operations", with(known(operation(2, 1, "2024-03-02", "EUR", 10)),
                               {{"EtatOperation", 3}, {"SensOperation", 0}})},
           // Every letter source NULL.
           {"Operations", operation(3, 1, "2024-03-03", "EUR", 10)},
           {"Ventilation", split_line(4, 1, 6)},
           {"Ventilation", with(split_line(4, 2, 4), {{"SensVentilation", nullptr}})},
           // A transfer for want of a kind: two entries and the schedule.
           {"Echeances", {{"CodeEcheance", 1}, {"CodeCompte", 1}, {"CodeCompteCredit", 2},
                          {"CodeDevise", "EUR"}, {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 25.0}}},
           {"Echeances", {{"CodeEcheance", 2}, {"TypeEcheance", 1}, {"CodeCompte", 1},
                          {"CodeDevise", "EUR"}, {"DateProchaineEcheance", "2024-05-10"},
                          {"MontantDeviseEcheance", 5.0}}}},
          {TraiteOperations, TraiteEcheances});
  using Key = std::tuple<int, std::string, std::string>;
  EXPECT_EQ(fallbacks(run().Counters()),
            (std::map<Key, std::int64_t>{{{8, "Ecri", "Type"}, 1},
                                         {{8, "Ecri", "Etat"}, 2},
                                         {{8, "Ecri", "Sens"}, 2},
                                         {{8, "Ventil", "Sens"}, 1},
                                         {{10, "Ecri", "Type"}, 2},
                                         {{10, "Ecri", "Sens"}, 2},
                                         {{10, "Echeanc", "TypeEcri"}, 1}}));
}

}  // namespace
