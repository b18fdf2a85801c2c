// The look before a run over small crafted dossiers: a sound dossier has no blocker (a rate dated
// after its operation is found, as the run finds it), and each kind of blocker a run would meet
// late is named once, in French, with what it concerns.
#include "conversion/pre_run_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/conversion/steps/steps_test_support.h"

namespace {

using namespace steps_test;
using conversion::SchemaDecl;
using ::testing::HasSubstr;

// Builds an Operations row with direction 1 and amount 10.0. Account and split are Json, so a case
// can pass nullptr to get a NULL field.
Json operation(int code, Json account, const char* date, const char* currency,
               Json split = nullptr) {
  return {{"CodeOperation", code}, {"CodeCompte", std::move(account)},
          {"DateOperation", date}, {"CodeDevise", currency},
          {"SensOperation", 1},    {"MontantDeviseCompte", 10.0},
          {"CodeVentilation", std::move(split)}};
}

// Builds an Echeances row due 2024-04-01 for 20.0. The credit account and the split stay NULL
// unless they are given.
Json schedule(int code, int type, int account, Json credit, const char* currency,
              Json split = nullptr) {
  return {{"CodeEcheance", code},          {"TypeEcheance", type},
          {"CodeCompte", account},         {"CodeCompteCredit", std::move(credit)},
          {"CodeDevise", currency},        {"DateProchaineEcheance", "2024-04-01"},
          {"MontantDeviseEcheance", 20.0}, {"CodeVentilation", std::move(split)}};
}

// Replaces the next due date, which sound_rows uses to date a schedule before the only dollar
// rate.
Json with_date(Json row, const char* date) {
  row["DateProchaineEcheance"] = date;
  return row;
}

// Builds a Change row: rate from one currency to another on a date, with its factor.
Json rate(const char* from, const char* to, const char* date, double factor) {
  return {{"CodeDevise1", from}, {"CodeDevise2", to}, {"DateTaux", date}, {"TauxChange", factor}};
}

// One account in euros with an operation in dollars (rate of 1 January) split on code 5, one in
// euros, a transfer between them, and a schedule in dollars due before any dollar rate (the run
// then takes the pair's last rate).
Rows sound_rows() {
  // The Dossier row comes first, and the "wrong version" case edits rows[0] on that basis.
  return {
      {"Dossier", {{"Id", "{A}"}, {"VersionCourante", 550}}},
      {"Devises", {{"CodeDevise", "EUR"}}},
      {"Devises", {{"CodeDevise", "USD"}}},
      {"Change", rate("USD", "EUR", "2024-01-01", 0.9)},
      {"Comptes", {{"CodeCompte", 1}, {"CodeDevise", "EUR"}}},
      {"Operations", operation(10, 1, "2024-03-01", "USD", 5)},
      {"Operations", operation(11, 1, "2024-03-02", "EUR")},
      {"Ventilation", {{"CodeVentilation", 5}, {"NumeroLigne", 1}}},
      {"Virements", {{"CodeOperationDebit", 10}, {"CodeOperationCredit", 11}}},
      {"Echeances", with_date(schedule(1, 1, 1, nullptr, "USD"), "2023-06-01")},
  };
}

// Returns a reference so that a case's edit changes the schema that is written. An unknown name
// throws, so a misspelled table fails the test instead of editing nothing.
conversion::TableDecl& table(SchemaDecl& schema, const std::string& name) {
  for (auto& t : schema.tables) {
    if (t.name == name) return t;
  }
  throw std::logic_error("no table " + name);
}

class PreRunCheck : public ::testing::Test {
 protected:
  // Each call writes the schema and rows to the same old.tvx in the fixture's directory, then runs
  // the check on that file.
  conversion::PreRunCheck Check(const SchemaDecl& schema, const Rows& rows) {
    const std::string path = dir_.File("old.tvx");
    write_database(path, schema, rows);
    return conversion::check_old_dossier(path);
  }
  storage_test::TempDir dir_;
};

// Account 1 holds operations 10 and 11, hence "2 opérations". Their dates, 2024-03-01 and
// 2024-03-02, show in day/month/year order.
TEST_F(PreRunCheck, ASoundDossierHasNoBlockerAndIsSummed) {
  const conversion::PreRunCheck check = Check(conversion::old_dossier_schema(), sound_rows());
  EXPECT_THAT(check.blockers, ::testing::IsEmpty());
  const std::string text = conversion::pre_run_check_text(check);
  EXPECT_THAT(text, HasSubstr("Aucun problème bloquant."));
  EXPECT_THAT(text, HasSubstr("Compte 1 (EUR) : 2 opérations"));
  EXPECT_THAT(text, HasSubstr("Opérations du 01/03/2024 au 02/03/2024"));
  EXPECT_THAT(text, HasSubstr("Devises : EUR, USD"));
}

// Each row changes the sound dossier in one way and names every blocker the change brings.
TEST_F(PreRunCheck, EachKindOfBlockerIsNamed) {
  // kind labels the trace, change edits a fresh copy of the sound dossier, and blockers is the
  // exact list expected, in order.
  struct Case {
    const char* kind;
    std::function<void(SchemaDecl&, Rows&)> change;
    std::vector<std::string> blockers;
  };
  // Makes a change that appends one row to table t. The row is captured by copy, so each case
  // keeps its own.
  auto add = [](const char* t, Json row) {
    return [t, row](SchemaDecl&, Rows& rows) { rows.push_back({t, row}); };
  };
  const std::vector<Case> cases = {
      {"missing table",
       [](SchemaDecl& s, Rows& rows) {
         // The declaration and its rows both go, so the dossier is written without the Virements
         // table at all.
         std::erase_if(s.tables, [](const auto& t) { return t.name == "Virements"; });
         std::erase_if(rows, [](const auto& r) { return r.first == "Virements"; });
       },
       {"Table manquante : Virements"}},
      {"missing field",
       [](SchemaDecl& s, Rows& rows) {
         // The field leaves the declaration and every Operations row alike.
         std::erase_if(table(s, "Operations").fields,
                       [](const auto& f) { return f.name == "SensOperation"; });
         for (auto& [t, row] : rows) {
           if (t == "Operations") row.erase("SensOperation");
         }
       },
       {"Champ manquant : Operations.SensOperation"}},
      {"missing index",
       [](SchemaDecl& s, Rows&) {
         std::erase_if(table(s, "Operations").indexes,
                       [](const auto& i) { return i.name == "I_CompteDate"; });
       },
       {"Index manquant : Operations.I_CompteDate"}},
      {"wrong version",
       [](SchemaDecl&, Rows& rows) { rows[0].second["VersionCourante"] = 549; },
       {"Version du dossier 549 au lieu de 550"}},
      {"NULL account code of an operation",
       [](SchemaDecl& s, Rows& rows) {
         // CodeCompte is made optional so a NULL account can be written. It is then left to the
         // check to report the empty code.
         for (auto& f : table(s, "Operations").fields) {
           if (f.name == "CodeCompte") f.required = false;
         }
         rows.push_back({"Operations", operation(12, nullptr, "2024-03-05", "EUR")});
       },
       {"Le code de compte de la ligne CodeOperation = 12 de la table Operations est vide."}},
      {"transfer schedule without a credit account",
       add("Echeances", schedule(2, 3, 1, nullptr, "EUR")),
       {"Le code de compte de la ligne CodeEcheance = 2 de la table Echeances est vide."}},
      {"operation on a missing account",
       add("Operations", operation(12, 9, "2024-03-05", "EUR")),
       {"L'opération 12 vise le compte 9, qui n'existe pas",
        "Taux de change manquant EUR/??? au 05/03/2024 (opération 12)"}},
      {"schedule on a missing account",
       add("Echeances", schedule(2, 2, 9, nullptr, "EUR")),
       {"L'opération planifiée 2 vise le compte 9, qui n'existe pas",
        "Taux de change manquant EUR/??? au 01/04/2024 (opération planifiée 2)"}},
      {"missing rate of an operation",
       add("Operations", operation(12, 1, "2024-03-05", "GBP")),
       {"Taux de change manquant GBP/EUR au 05/03/2024 (opération 12)"}},
      {"rate the run refuses (zero)",
       [](SchemaDecl&, Rows& rows) {
         // A GBP rate of 0 exists on an earlier date, yet the blocker is the same as for no rate,
         // because the run would refuse that rate.
         rows.push_back({"Change", rate("GBP", "EUR", "2024-01-01", 0)});
         rows.push_back({"Operations", operation(12, 1, "2024-03-05", "GBP")});
       },
       {"Taux de change manquant GBP/EUR au 05/03/2024 (opération 12)"}},
      {"missing rate of a schedule",
       add("Echeances", schedule(2, 1, 1, nullptr, "GBP")),
       {"Taux de change manquant GBP/EUR au 01/04/2024 (opération planifiée 2)"}},
      {"split code without lines",
       add("Operations", operation(12, 1, "2024-03-05", "EUR", 6)),
       {"La ventilation 6 (opération 12) n'a aucune ligne"}},
      {"split code shared",
       add("Echeances", schedule(2, 1, 1, nullptr, "EUR", 5)),
       {"La ventilation 5 est partagée par 2 opérations : opération 10, opération planifiée 2"}},
      {"dangling transfer link",
       add("Virements", {{"CodeOperationDebit", 10}, {"CodeOperationCredit", 99}}),
       {"Le virement 10 → 99 renvoie à une opération qui n'existe pas"}},
  };
  // Each case starts again from the untouched schema and sound rows, so changes never add up
  // across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SchemaDecl schema = conversion::old_dossier_schema();
    Rows rows = sound_rows();
    c.change(schema, rows);
    const conversion::PreRunCheck check = Check(schema, rows);
    // Vector equality makes order and count matter, so a blocker reported twice fails.
    EXPECT_EQ(check.blockers, c.blockers);
    const std::string text = conversion::pre_run_check_text(check);
    // A blocker absent from the text gives npos, the largest position, so the comparison also
    // fails when the blocker is missing.
    EXPECT_LT(text.find(c.blockers.front()), text.find("Dossier : ")) << "blockers first";
  }
}

TEST_F(PreRunCheck, AStopRequestEndsTheLookEarly) {
  const std::string path = dir_.File("old.tvx");
  write_database(path, conversion::old_dossier_schema(), sound_rows());
  // The stop is requested before the call, so the check must throw PreRunCheckStopped and not
  // return a result.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(conversion::check_old_dossier(path, stop.get_token()),
               conversion::PreRunCheckStopped);
}

}  // namespace
