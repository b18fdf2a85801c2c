// How a conversion run ended. The run shows its own messages (template copy, wrong version,
// read-only destination, publishing) as it goes; an error that escaped a step is handed back
// here, after everything was unwound, for the caller to report in its own way.
#pragma once

#include <stdexcept>
#include <string>

namespace conversion::run {

enum class RunResult {
  kSucceeded,            // every step ran and the new dossier is at the target
  kCancelled,            // the user confirmed cancellation
  kOldDossierRefused,    // wrong version, not a dossier, or unreadable
  kTemplateCopyFailed,   // no working copy of the template could be made
  kDestinationReadOnly,  // the working copy opened read-only
  kStepFailed,           // a step returned false or raised (message: the error's text)
  kRateMissing,          // an exchange rate was not found (message: the report's text)
  kPublishFailed,        // the result could not replace the target (message: why)
  kTargetChanged,        // another program wrote the target during the run: not replaced
  kResultDamaged,        // the structural check found the working file damaged: not published
  kHeldBack,             // complete and checked, but the caller kept it from the target (a dry
                         // run, or a strict run whose report found a mismatch)
};

struct RunOutcome {
  RunResult result = RunResult::kStepFailed;
  int step = 0;           // the step that failed or refused; 0 outside the steps
  std::string message;    // the error's text, when there is one
  bool reported = false;  // the run already showed a message for it

  bool Succeeded() const { return result == RunResult::kSucceeded; }
};

// Raised by a step when a rate between two currencies cannot be found; the run ends with
// kRateMissing and the caller shows the application error report.
class RateMissing : public std::runtime_error {
 public:
  RateMissing(std::string from, std::string to);
  const std::string& From() const { return from_; }
  const std::string& To() const { return to_; }

 private:
  std::string from_, to_;
};

// Raised by a step when the old dossier is not one it can read (a table missing, the file not a
// dossier): the run ends with kOldDossierRefused.
class DossierRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace conversion::run
