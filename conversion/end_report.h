// What a conversion did, read back after the steps: rows read and written per table from the
// run's counters beside a direct count of each table of the result, what the steps counted for
// the report (shared split codes, dangling links, letter codes that fell to their fallback), and
// the per-account reconciliation with the anomalies of the amounts. The conversion form shows it
// as French text, the batch converter writes it as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/reconciliation.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/counters.h"

namespace conversion {

struct TableTotals {
  std::string table;
  std::int64_t read = 0;       // rows the steps read from it (old dossier tables)
  std::int64_t written = 0;    // rows the steps wrote to it (new dossier tables)
  std::int64_t in_result = -1; // rows the result holds; -1 for a table of the old dossier
};

struct EndReport {
  std::vector<TableTotals> tables;         // old tables in step order, then the new dossier's
  std::vector<run::TableCount> per_step;   // the counters as the steps left them
  std::vector<run::EventCount> events;
  std::vector<run::LetterFallback> letter_fallbacks;
  Reconciliation reconciliation;
  bool Reconciled() const { return reconciliation.Reconciled(); }
};

// Reads both closed files of a finished run; raises the engine's error when one cannot be read.
EndReport make_end_report(const run::FinishedFiles& files);

// The report for people, in French, one fact a line; mismatches first.
std::string end_report_text(const EndReport& report);

}  // namespace conversion
