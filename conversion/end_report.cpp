/*
 * Builds the end-of-run report from a finished run and renders it as French text. make_end_report
 * opens the old copy and the working result, each under its own name. It merges the run's counters
 * with a row count of each new-dossier table and attaches the reconciliation of the two dossiers.
 * end_report_text then writes that report line by line: reconciliation mismatches first, then the
 * account, table, per-step, fallback and anomaly sections.
 */
#include "conversion/end_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "conversion/dossier_reading.h"
#include "conversion/dossier_schema.h"

namespace conversion {

namespace {

// Names no step and no form uses, so that the report can read while a form holds its own.
constexpr std::string_view kOldName = "dbnRapportAncien";
constexpr std::string_view kNewName = "dbnRapportNouveau";

// Keeps one entry per table name in first-seen order: old tables with rows read, then every table
// of the new schema, then any other table written. The map stores each name's position in totals,
// so counts from several steps on one table add up in a single entry.
std::vector<TableTotals> table_totals(const run::RunCounters& counters, DossierReader& result) {
  std::vector<TableTotals> totals;
  std::map<std::string, std::size_t> at;
  auto entry = [&](const std::string& table) -> TableTotals& {
    // emplace leaves the map unchanged for a known name, so added tells whether to append a new
    // entry. Storing an index rather than a reference keeps it valid when push_back moves the
    // vector's storage.
    const auto [found, added] = at.emplace(table, totals.size());
    if (added) totals.push_back({table});
    return totals[found->second];
  };
  // Old tables in the order the steps read them.
  for (const run::TableCount& c : counters.Tables()) {
    if (c.read > 0) entry(c.table).read += c.read;
  }
  for (const auto& table : new_dossier_schema().tables) {
    // Setting in_result marks the entry as a new-dossier table, so end_report_text prints written
    // and result counts for it instead of rows read.
    TableTotals& t = entry(table.name);
    t.in_result = result.RecordCount(table.name);
  }
  for (const run::TableCount& c : counters.Tables()) {
    if (c.written > 0) entry(c.table).written += c.written;
  }
  return totals;
}

}  // namespace

EndReport make_end_report(const run::FinishedFiles& files) {
  // Both readers are built before any counting, so a file that cannot be read stops the report
  // before it is assembled.
  DossierReader old_dossier(files.old_copy, kOldName);
  DossierReader result(files.working, kNewName);
  EndReport report;
  report.tables = table_totals(files.counters, result);
  report.per_step = files.counters.Tables();
  report.events = files.counters.Events();
  report.letter_fallbacks = files.counters.Fallbacks();
  report.reconciliation = reconcile(old_dossier, result);
  return report;
}

std::string end_report_text(const EndReport& report) {
  const Reconciliation& r = report.reconciliation;
  std::string text;
  auto line = [&](const std::string& s) { text += s + '\n'; };

  // Counts the accounts whose old and new sides disagree; zero selects the one-line summary, and
  // any other count lists each such account with its mismatches.
  const auto unbalanced = std::count_if(r.accounts.begin(), r.accounts.end(),
                                        [](const auto& a) { return !a.Reconciled(); });
  line("Rapport de conversion");
  line("");
  if (unbalanced == 0) {
    line(fmt::format("Rapprochement : les {} comptes concordent.", r.accounts.size()));
  } else {
    line(fmt::format("Rapprochement : {} compte(s) sur {} ne concordent pas.", unbalanced,
                     r.accounts.size()));
    for (const AccountReconciliation& a : r.accounts) {
      if (a.Reconciled()) continue;
      line(fmt::format("  Compte {} ({}) :", a.account, a.label));
      for (const std::string& m : a.mismatches) line("    - " + m);
    }
  }
  line("");
  line("Comptes (solde initial + opérations, ancien / nouveau dossier) :");
  for (const AccountReconciliation& a : r.accounts) {
    line(fmt::format("  {} {} [{}] : {} / {} ; {} opérations / {} écritures ; DernEcr {}{}",
                     a.account, a.label, a.currency, french_amount(a.old_side.Balance()),
                     french_amount(a.new_side.Balance()), a.old_side.count, a.new_side.count,
                     a.dern_ecr, a.Reconciled() ? "" : "  ÉCART"));
  }

  line("");
  line("Tables (lues / écrites / dans le nouveau dossier) :");
  for (const TableTotals& t : report.tables) {
    // Only tables that were read but are absent from the new schema keep the initial -1.
    if (t.in_result < 0) {
      line(fmt::format("  {} : {} lignes lues", t.table, t.read));
    } else {
      line(fmt::format("  {} : {} lignes écrites, {} dans le nouveau dossier", t.table, t.written,
                       t.in_result));
    }
  }
  line("");
  line("Par étape :");
  for (const run::TableCount& c : report.per_step) {
    line(fmt::format("  Étape {} {} : {} lues, {} écrites", c.step, c.table, c.read, c.written));
  }
  for (const run::EventCount& e : report.events) {
    line(fmt::format("  Étape {} : {} {}", e.step, e.count, e.what));
  }

  line("");
  if (report.letter_fallbacks.empty()) {
    line("Aucun code lettre de repli.");
  } else {
    line("Codes lettres de repli (valeur absente ou inconnue dans l'ancien dossier) :");
    for (const run::LetterFallback& f : report.letter_fallbacks) {
      line(fmt::format("  Étape {} {}.{} : {} ligne(s)", f.step, f.table, f.field, f.rows));
    }
  }

  line("");
  if (r.anomalies.empty()) {
    line("Aucune anomalie dans les montants.");
  } else {
    line(fmt::format("Anomalies ({}) :", r.anomalies.size()));
    for (const Anomaly& a : r.anomalies) {
      line(fmt::format("  [{}] compte {}, {} : {}", a.kind, a.account, a.key, a.detail));
    }
  }
  return text;
}

}  // namespace conversion
