// The look at an old dossier before a run (on its private copy, only read): what it holds
// (rows per table, accounts with their currency and operations, the operations' dates, the
// currencies) and what a long run would only meet late — a missing table, the wrong version,
// an operation whose account does not exist, a currency pair with no rate as the rate lookup
// would search it (no inverse; a cross rate through "EUR"; any date of the pair will do when
// none is on or before the day). Blockers come first; they stop nothing, they are said.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace conversion {

struct PreRunCheck {
  std::vector<std::string> blockers;  // French, one each
  std::vector<std::string> summary;   // French, one line each
  bool Blocked() const { return !blockers.empty(); }
};

// Reads `old_copy` (a private copy: the engine's open may write to it); never raises for what
// the dossier holds, only when the file cannot be opened as a database.
PreRunCheck check_old_dossier(const std::filesystem::path& old_copy);

// Blockers first, then the summary.
std::string pre_run_check_text(const PreRunCheck& check);

// dd/MM/yyyy of a date (days since 30 December 1899).
std::string french_date(double date);

}  // namespace conversion
