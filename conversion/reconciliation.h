// The proof of a conversion, account by account: the old dossier's initial balance plus the
// signed sum of its operations' account-currency amounts against the new dossier's initial
// balance plus the signed sum of its entries of kind "O", the number of operations against the
// number of those entries, and the account's last entry number (DernEcr) against all its
// entries. Both sums run in code order, so that the same values copied unchanged add up to the
// same double exactly. Beside it, what the amounts of the new dossier say about the old data:
// split lines that do not add up to their entry, companions whose amount times rate is off the
// entry by more than a cent, rates dated after the entry that took them, split codes shared by
// several entries, and transfer links to entries that do not exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/dossier_reading.h"

namespace conversion {

struct AccountSide {
  bool exists = false;      // the dossier holds the account row
  double initial = 0;       // SoldeInitial / Soldeinit
  double movements = 0;     // signed sum: debits negative, credits positive
  std::int64_t count = 0;   // old operations / new entries of kind "O"
  double Balance() const { return initial + movements; }
};

struct AccountReconciliation {
  std::int32_t account = 0;
  std::string label;     // UTF-8
  std::string currency;  // of the new account (the old one when only the old has it)
  AccountSide old_side, new_side;
  std::int64_t all_entries = 0;  // every entry of the account, schedules' included
  std::int32_t dern_ecr = 0;
  std::vector<std::string> mismatches;  // French, one line each
  bool Reconciled() const { return mismatches.empty(); }
};

// Anomaly kinds, as the JSON report names them.
inline constexpr std::string_view kSplitDifference = "ventilation_ecart";
inline constexpr std::string_view kCompanionDifference = "contrepartie_ecart";
inline constexpr std::string_view kLateRate = "taux_posterieur";
inline constexpr std::string_view kSharedSplitCode = "ventilation_partagee";
inline constexpr std::string_view kDanglingLink = "lien_sans_ecriture";

struct Anomaly {
  std::string kind;
  std::int32_t account = 0;  // 0 when the anomaly belongs to no account
  std::string key;           // the row: "Ecri=12", "Ventil=4", "EcriD=3, EcriC=9"
  std::string detail;        // French
};

struct Reconciliation {
  std::vector<AccountReconciliation> accounts;  // by account code
  std::vector<Anomaly> anomalies;               // by kind, then as found
  bool Reconciled() const;
};

// Reads both closed dossiers; raises the engine's error when one cannot be read.
Reconciliation reconcile(DossierReader& old_dossier, DossierReader& new_dossier);

// "1 234,56" style without grouping: "-1234,56".
std::string french_amount(double amount);

}  // namespace conversion
