/*
 * Holds the sixteen step rows in execution order and answers lookups on them. step_info maps a
 * step number to its row. record_pause_ms picks a row's per-record pause from its PauseRule and
 * the source's record count. pumps_after decides from the row's PumpRule whether the window's
 * messages are processed after a record.
 */
#include "conversion/run/step_table.h"

#include <stdexcept>

namespace conversion::run {

namespace {

// Below this many records, kA and kB steps pause longer: a count of 19 gives 50 ms, while a count
// of 20 gives 5 ms for kA and none for kB.
constexpr int kFewRecords = 20;
constexpr int kPauseFew = 50;
constexpr int kPauseMany = 5;
// kEveryHundredth steps pump after records 100, 200 and so on.
constexpr int kPumpPeriod = 100;

constexpr PumpRule kEach = PumpRule::kEveryRecord;
constexpr PumpRule kHundredth = PumpRule::kEveryHundredth;

// Row i holds step i+1, which step_info relies on when it indexes by number minus one.
constexpr std::array<StepInfo, kStepCount> kSteps{{
    {1, "CreeDossier", "Création du dossier de comptes...", "Dossier", "", "Dossier", true,
     PauseRule::kFixed, 100, kEach},
    {2, "TraiteDevises", "Traitement des devises...", "Devises", "PK_Devises", "Devise", true,
     PauseRule::kA, 0, kEach},
    {3, "TraiteChanges", "Traitement des changes devises...", "Change", "PK_Change", "Changedv",
     true, PauseRule::kA, 0, kEach},
    {4, "TraiteTiers", "Traitement des tiers...", "Tiers", "PK_Tiers", "Tiers", true, PauseRule::kA,
     0, kEach},
    {5, "TraitePaiements", "Traitement des modes de paiement...", "Paiements", "PK_Paiements",
     "Paiemnt", true, PauseRule::kA, 0, kEach},
    {6, "TraiteComptes", "Traitement des comptes...", "Comptes", "PK_Comptes", "Compte", true,
     PauseRule::kA, 0, kEach},
    {7, "TraiteCategories", "Traitement des catégories...", "Categories", "PK_Categories",
     "Rubrique", true, PauseRule::kA, 0, kEach},
    {8, "TraiteOperations", "Traitement des opérations bancaires...", "Operations", "I_CompteDate",
     "Ecri", true, PauseRule::kNone, 0, kHundredth},
    {9, "TraiteVirements", "Traitement des virements...", "Virements", "PK_Virements", "Viremnt",
     true, PauseRule::kB, 0, kHundredth},
    {10, "TraiteEcheances", "Traitement des opérations planifiées...", "Echeances", "PK_Echeances",
     "Echeanc", true, PauseRule::kNone, 0, kHundredth},
    {11, "TraiteEmprunts", "Traitement des emprunts...", "Emprunts", "PK_Emprunts", "Emprunt", true,
     PauseRule::kA, 0, kEach},
    {12, "TraiteAmortissements", "Traitement des amortissements d'emprunts...", "Amortissements",
     "PK_Amortissements", "Amort", true, PauseRule::kA, 0, kEach},
    {13, "TraiteBudgets", "Traitement des budgets...", "Budgets", "PK_Budgets", "Budget", true,
     PauseRule::kA, 0, kEach},
    {14, "TraiteLignesBudgets", "Traitement des lignes de budgets...", "LignesBudgets",
     "PK_LignesBudgets", "Budgetlig", true, PauseRule::kA, 0, kEach},
    {15, "TraiteTaches", "Traitement des tâches planifiées...", "Taches", "PK_Taches", "AideMem",
     true, PauseRule::kA, 0, kEach},
    // Param keeps the rows the template holds; its rows come from SQL statements.
    {16, "PrepareParametres", "Préparation du dossier pour une première utilisation...", "", "",
     "Param", false, PauseRule::kFixed, 50, kEach},
}};

}  // namespace

// Returns the one static table, so references into it stay valid for the program's life.
const std::array<StepInfo, kStepCount>& step_table() {
  return kSteps;
}

// Numbers outside 1 to 16 raise out_of_range; number 3 reads kSteps[2].
const StepInfo& step_info(int number) {
  if (number < 1 || number > kStepCount)
    throw std::out_of_range("no conversion step of that number");
  return kSteps[static_cast<std::size_t>(number - 1)];
}

int record_pause_ms(const StepInfo& step, std::int64_t record_count) {
  const bool few = record_count < kFewRecords;
  switch (step.pause) {
    // Among the kFixed rows, step 1 gives 100 ms and step 16 gives 50 ms.
    case PauseRule::kFixed:
      return step.fixed_pause_ms;
    case PauseRule::kA:
      return few ? kPauseFew : kPauseMany;
    case PauseRule::kB:
      return few ? kPauseFew : 0;
    case PauseRule::kNone:
      return 0;
  }
  // Reached only for a value outside the enum's four named rules.
  return 0;
}

bool pumps_after(const StepInfo& step, std::int64_t records_done) {
  // With kEveryHundredth, a records_done of 0 also pumps, since 0 % 100 is 0.
  return step.pump == PumpRule::kEveryRecord || records_done % kPumpPeriod == 0;
}

}  // namespace conversion::run
