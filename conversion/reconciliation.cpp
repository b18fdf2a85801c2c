/*
 * Compares the old dossier with the converted new one account by account, and lists anomalies
 * found in the new dossier alone. reconcile reads old Comptes and Operations, then new Compte and
 * Ecri, into one map of AccountReconciliation keyed by account code, so an account present on one
 * side only still gets a row; compare then records each mismatch. It then walks the new Ventil,
 * Changedv, Ecridv and Viremnt tables against the entries kept from Ecri. From them it finds split
 * differences, shared split codes, companion amounts that do not convert back, rates dated after
 * an entry's day and transfer links to missing entries.
 */
#include "conversion/reconciliation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "engine/api/field.h"

namespace conversion {

namespace {

// Every table of the new dossier is walked through this index name.
constexpr std::string_view kPrimaryKey = "idxPrimaryKey";
constexpr double kCent = 0.01;
// Split lines and entries are amounts of cents: what differs by less than half of one is the
// same amount written through different sums.
constexpr double kHalfCent = 0.005;

// Debits count as negative: a debit of 12.50 gives -12.50, so an account's movements are credits
// minus debits.
double signed_amount(bool debit, double amount) { return debit ? -amount : amount; }

struct Entry {
  std::int32_t account = 0;
  // The entry's date with its time dropped, as rate dates are.
  double day = 0;
  double amount = 0;  // Mt as stored
  // Mt with the entry's sense applied, as compared with split sums.
  double signed_mt = 0;
  std::int64_t split = 0;
};

// The rates of a pair, oldest first, as step 3 copied them.
using Rates = std::map<std::pair<std::string, std::string>, std::vector<double>>;

// Whether every rate TauxChange could have taken for this leg is dated after the day: the
// lookup then falls back to the last rate of the pair.
bool leg_is_late(const Rates& rates, const std::string& from, const std::string& to, double day) {
  if (from == to) return false;
  const auto found = rates.find({from, to});
  // A pair with no copied rate is never late here; only a pair whose oldest rate comes after the
  // day is.
  return found != rates.end() && !found->second.empty() && found->second.front() > day;
}

bool rate_is_late(const Rates& rates, const std::string& from, const std::string& to,
                  double day) {
  if (from == to) return false;
  // Pairs without EUR are checked through EUR, as two legs: USD to GBP is late when either USD/EUR
  // or EUR/GBP has no rate on or before the day.
  if (from != "EUR" && to != "EUR") {
    return leg_is_late(rates, from, "EUR", day) || leg_is_late(rates, "EUR", to, day);
  }
  return leg_is_late(rates, from, to, day);
}

void compare(AccountReconciliation& a) {
  if (a.old_side.exists != a.new_side.exists) {
    a.mismatches.push_back(a.old_side.exists ? "Compte absent du nouveau dossier"
                                             : "Compte absent de l'ancien dossier");
  }
  // Amounts are compared exactly, without the half-cent tolerance used for splits.
  if (a.old_side.initial != a.new_side.initial) {
    a.mismatches.push_back(fmt::format("Solde initial : {} dans l'ancien dossier, {} dans le "
                                       "nouveau",
                                       french_amount(a.old_side.initial),
                                       french_amount(a.new_side.initial)));
  }
  if (a.old_side.movements != a.new_side.movements) {
    a.mismatches.push_back(fmt::format("Somme des opérations : {} dans l'ancien dossier, {} "
                                       "dans le nouveau",
                                       french_amount(a.old_side.movements),
                                       french_amount(a.new_side.movements)));
  }
  if (a.old_side.count != a.new_side.count) {
    a.mismatches.push_back(fmt::format("{} opérations dans l'ancien dossier, {} écritures "
                                       "converties dans le nouveau",
                                       a.old_side.count, a.new_side.count));
  }
  // An account the new dossier lacks has no counter to compare.
  if (a.new_side.exists && a.dern_ecr != a.all_entries) {
    // all_entries counts every Ecri row of the account, whatever its Genre, while count keeps only
    // Genre "O".
    a.mismatches.push_back(
        fmt::format("DernEcr vaut {} pour {} écritures du compte", a.dern_ecr, a.all_entries));
  }
}

}  // namespace

// Two decimals with a comma: 1234.5 gives "1234,50" and -0.004 gives "-0,00".
std::string french_amount(double amount) {
  std::string text = fmt::format("{:.2f}", amount);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

bool Reconciliation::Reconciled() const {
  // Holds for an empty account list.
  return std::all_of(accounts.begin(), accounts.end(),
                     [](const AccountReconciliation& a) { return a.Reconciled(); });
}

Reconciliation reconcile(DossierReader& old_dossier, DossierReader& new_dossier) {
  std::map<std::int32_t, AccountReconciliation> accounts;
  // Creates the account row on first mention and sets its code each time, so any table naming an
  // account can add one.
  auto account = [&](std::int64_t code) -> AccountReconciliation& {
    AccountReconciliation& a = accounts[static_cast<std::int32_t>(code)];
    a.account = static_cast<std::int32_t>(code);
    return a;
  };

  old_dossier.ForEachRow("Comptes", "PK_Comptes", [&](const vod::TVODDataSet& row) {
    AccountReconciliation& a = account(integer_or_zero(row, "CodeCompte"));
    a.old_side.exists = true;
    a.old_side.initial = float_or_zero(row, "SoldeInitial");
    a.label = row.FieldByName("LibelleCompte").AsString();
    a.currency = row.FieldByName("CodeDevise").AsString();
  });
  old_dossier.ForEachRow("Operations", "PK_Operations", [&](const vod::TVODDataSet& row) {
    AccountSide& side = account(integer_or_zero(row, "CodeCompte")).old_side;
    // SensOperation 1 is taken as a debit and subtracted; any other value adds.
    side.movements += signed_amount(integer_or_zero(row, "SensOperation") == 1,
                                    float_or_zero(row, "MontantDeviseCompte"));
    ++side.count;
  });

  new_dossier.ForEachRow("Compte", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    AccountReconciliation& a = account(integer_or_zero(row, "Code"));
    a.new_side.exists = true;
    a.new_side.initial = float_or_zero(row, "Soldeinit");
    a.dern_ecr = static_cast<std::int32_t>(integer_or_zero(row, "DernEcr"));
    a.label = row.FieldByName("Lib").AsString();
    // This pass runs after the old one, so where both dossiers have the account, the label and
    // currency come from the new Compte row.
    a.currency = row.FieldByName("Devise").AsString();
  });
  std::map<std::int32_t, Entry> entries;
  std::map<std::int64_t, std::vector<std::int32_t>> entries_of_split;
  new_dossier.ForEachRow("Ecri", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    const auto code = static_cast<std::int32_t>(integer_or_zero(row, "Code"));
    Entry e;
    e.account = static_cast<std::int32_t>(integer_or_zero(row, "Cpte"));
    e.day = std::floor(float_or_zero(row, "Dt"));
    e.amount = float_or_zero(row, "Mt");
    e.signed_mt = signed_amount(row.FieldByName("Sens").AsString() == "D", e.amount);
    e.split = integer_or_zero(row, "Ventil");
    AccountReconciliation& a = account(e.account);
    ++a.all_entries;
    // Only Genre "O" rows enter the movements and count compared with old operations; all rows
    // still feed entries and the split checks.
    if (row.FieldByName("Genre").AsString() == "O") {
      a.new_side.movements += e.signed_mt;
      ++a.new_side.count;
    }
    if (e.split > 0) entries_of_split[e.split].push_back(code);
    // emplace keeps the first row met for a code if the code repeats.
    entries.emplace(code, e);
  });

  Reconciliation result;
  for (auto& [code, a] : accounts) {
    compare(a);
    result.accounts.push_back(std::move(a));
  }
  auto currency_of = [&](std::int32_t code) -> std::string {
    const auto found = std::lower_bound(
        result.accounts.begin(), result.accounts.end(), code,
        [](const AccountReconciliation& a, std::int32_t c) { return a.account < c; });
    return found != result.accounts.end() && found->account == code ? found->currency : "???";
  };

  std::vector<Anomaly> splits, companions, late, shared, dangling;

  std::map<std::int64_t, double> split_sums;
  new_dossier.ForEachRow("Ventil", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    split_sums[integer_or_zero(row, "Code")] += signed_amount(
        row.FieldByName("Sens").AsString() == "D", float_or_zero(row, "Mt"));
  });
  for (const auto& [split, codes] : entries_of_split) {
    // One split code on several entries is reported once, at the first entry's account.
    if (codes.size() > 1) {
      std::string list;
      for (const std::int32_t c : codes) list += (list.empty() ? "" : ", ") + std::to_string(c);
      shared.push_back({std::string(kSharedSplitCode), entries.at(codes.front()).account,
                        fmt::format("Ventil={}", split),
                        fmt::format("Code de ventilation commun aux écritures {}", list)});
    }
    const auto sum = split_sums.find(split);
    // A split code with no Ventil row is not compared.
    if (sum == split_sums.end()) continue;
    for (const std::int32_t c : codes) {
      const Entry& e = entries.at(c);
      // Within half a cent counts as equal: lines summing to -100.004 for an entry of -100.00
      // differ by 0.004 and pass.
      if (std::fabs(sum->second - e.signed_mt) > kHalfCent) {
        splits.push_back({std::string(kSplitDifference), e.account, fmt::format("Ecri={}", c),
                          fmt::format("Lignes de ventilation {} pour une écriture de {}",
                                      french_amount(sum->second), french_amount(e.signed_mt))});
      }
    }
  }

  Rates rates;
  new_dossier.ForEachRow("Changedv", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    rates[{row.FieldByName("Devise1").AsString(), row.FieldByName("Devise2").AsString()}]
        .push_back(std::floor(float_or_zero(row, "Dtmaj")));
  });
  // Sorted so that front() is the oldest day of each pair, which leg_is_late relies on.
  for (auto& [pair, dates] : rates) std::sort(dates.begin(), dates.end());

  new_dossier.ForEachRow("Ecridv", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    const auto code = static_cast<std::int32_t>(integer_or_zero(row, "Ecri"));
    const auto found = entries.find(code);
    // Companion rows of an entry absent from Ecri are skipped.
    if (found == entries.end()) return;
    const Entry& e = found->second;
    const double converted = float_or_zero(row, "Mtdv") * float_or_zero(row, "Cours");
    // Compared with the unsigned Mt at a one-cent tolerance: 50 × 1.2345 = 61.725 against 61.73
    // differs by 0.005 and passes.
    if (std::fabs(converted - e.amount) > kCent) {
      companions.push_back(
          {std::string(kCompanionDifference), e.account, fmt::format("Ecri={}", code),
           fmt::format("Montant en devise × cours = {} pour une écriture de {}",
                       french_amount(converted), french_amount(e.amount))});
    }
    const std::string currency = row.FieldByName("Devise").AsString();
    if (rate_is_late(rates, currency, currency_of(e.account), e.day)) {
      late.push_back({std::string(kLateRate), e.account, fmt::format("Ecri={}", code),
                      fmt::format("Aucun taux {}/{} à la date de l'écriture : le dernier taux "
                                  "connu a été pris",
                                  currency, currency_of(e.account))});
    }
  });

  new_dossier.ForEachRow("Viremnt", kPrimaryKey, [&](const vod::TVODDataSet& row) {
    const auto debit = static_cast<std::int32_t>(integer_or_zero(row, "EcriD"));
    const auto credit = static_cast<std::int32_t>(integer_or_zero(row, "EcriC"));
    const bool has_debit = entries.count(debit) > 0, has_credit = entries.count(credit) > 0;
    if (has_debit && has_credit) return;
    // The anomaly goes to the debit entry's account if that entry exists, else to the credit
    // entry's, else to account 0.
    dangling.push_back({std::string(kDanglingLink),
                        has_debit    ? entries.at(debit).account
                        : has_credit ? entries.at(credit).account
                                     : 0,
                        fmt::format("EcriD={}, EcriC={}", debit, credit),
                        "Lien de virement vers une écriture absente"});
  });

  // Anomalies are listed by kind in this fixed order, each kind in the order found.
  for (auto* kind : {&splits, &companions, &late, &shared, &dangling}) {
    result.anomalies.insert(result.anomalies.end(), kind->begin(), kind->end());
  }
  return result;
}

}  // namespace conversion
