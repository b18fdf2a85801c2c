// tvx2tvd, the batch converter: the wizard's conversion run without a window. It reports on
// standard error in French, one progress line per step (rewritten in place on a terminal), takes
// no pauses unless asked, and turns Ctrl-C into a confirmed cancellation.
//   tvx2tvd OLD.tvx NEW.tvd [--template FILE] [--replace] [--pauses] [--repair]
//           [--report FILE] [--strict] [--dry-run]
//   tvx2tvd --check OLD.tvx
// --report writes the end report as JSON and prints its summary; --strict publishes nothing
// (exit 1) when an account does not reconcile; --dry-run runs everything, the check of the
// result and the report included, and publishes nothing. --check prints the look before a run
// (blockers first) and exits 0, or 5 when there is a blocker.
// Exit status: 0 converted (or a dry run went through), 1 the run failed, 2 bad usage, 3 the old
// dossier was refused, 4 cancelled.
#pragma once

#include <functional>
#include <ostream>

#include "conversion/run/conversion_kit.h"
#include "conversion/run/outcome.h"

namespace tools {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitCancelled = 4;
inline constexpr int kExitBlocked = 5;

int exit_status(conversion::run::RunResult result);

// Where the program talks and how it waits.
struct BatchConsole {
  std::ostream& err;
  bool terminal = false;  // err is a terminal: progress is redrawn in place
  // Takes the run's pauses (--pauses only).
  std::function<void(int milliseconds)> sleep;
};

// The whole program; `kit` makes the run's databases and steps (its template is replaced by
// --template).
int run_batch_converter(int argc, const char* const* argv,
                        const std::function<conversion::run::ConversionKit()>& kit,
                        const BatchConsole& console);

}  // namespace tools
