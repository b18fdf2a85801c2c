// The look at an old dossier before a run (on its private copy, only read): what it holds
// (rows per table, accounts with their currency and operations, the operations' dates, the
// currencies) and what a long run would only meet late. The steps' own declarations say what to
// look for: the tables, fields and indexes the steps read come from the mapping inventory, codes
// are read by the steps' own readers, and rates are looked up by the run's rate lookup on the
// old Change table that step 3 copies. Blockers come first; they stop nothing, they are said.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace conversion {

struct PreRunCheck {
  std::vector<std::string> blockers;  // French, one each
  std::vector<std::string> summary;   // French, one line each
  bool Blocked() const { return !blockers.empty(); }
};

// Raised by check_old_dossier when asked to stop before it is done.
class PreRunCheckStopped : public std::runtime_error {
 public:
  PreRunCheckStopped() : std::runtime_error("vérification interrompue") {}
};

// Reads `old_copy` (a private copy: the engine's open may write to it); never raises for what
// the dossier holds, only when the file cannot be opened as a database, or PreRunCheckStopped
// soon after `stop` is requested.
PreRunCheck check_old_dossier(const std::filesystem::path& old_copy, std::stop_token stop = {});

// Blockers first, then the summary.
std::string pre_run_check_text(const PreRunCheck& check);

// dd/MM/yyyy of a date (days since 30 December 1899).
std::string french_date(double date);

}  // namespace conversion
