// One conversion run: a private workspace, the working copy of the template, the old dossier
// read through a private copy once the structural check finds it sound, the steps in their
// fixed order, and only after a complete, uncancelled run the result published atomically at the
// target. The progress form, the batch converter and the tests drive the same object; it
// reports to a RunView.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/run/cancel_latch.h"
#include "conversion/run/clock.h"
#include "conversion/run/counters.h"
#include "conversion/run/database_seam.h"
#include "conversion/run/outcome.h"
#include "conversion/run/run_view.h"

namespace conversion::run {

class ConversionRun;

// A step of the table (step_info(number)); answers true when it completed, also when it
// stopped early because the run was cancelled.
struct Step {
  int number = 0;
  std::function<bool(ConversionRun&)> run;
};

// What a complete run leaves for a last look before publishing: both files closed, the working
// file structurally sound.
struct FinishedFiles {
  const std::filesystem::path& old_copy;  // the private copy the steps read
  const std::filesystem::path& working;   // the filled template, about to be published
  const RunCounters& counters;
};

struct RunSettings {
  std::filesystem::path old_dossier;    // sDossierAMigrer: only ever read, through a copy
  std::filesystem::path target;         // sNomFic: replaced only by a successful run
  std::filesystem::path template_file;  // the empty new-format dossier the run fills
  std::filesystem::path temp_folder;    // where the private workspace goes (empty: the user's)
};

// The template beside the running executable.
std::filesystem::path default_template_file();

class ConversionRun {
 public:
  ConversionRun(RunSettings settings, RunView& view, DatabaseOpener& databases,
                std::vector<Step> steps, const Clock& clock);

  // The whole run, once (WMLanceConversion). Everything the run made is gone when it returns,
  // whatever happened; an error that escaped a step comes back in the outcome.
  RunOutcome Execute();

  // The cancel button while running: asks the view unless already confirmed.
  void RequestCancel() { cancel_.Request(view_); }
  // Cancellation without a question (Ctrl-C); safe in a signal handler.
  void ConfirmCancel() noexcept { cancel_.Confirm(); }
  // bAnnulation.
  bool Cancelled() const noexcept { return cancel_.Confirmed(); }

  // The last look at a complete, structurally sound result before it is published (the end
  // report's place): answers false to publish nothing, and the outcome is then kHeldBack.
  void SetBeforePublish(std::function<bool(const FinishedFiles&)> look) {
    before_publish_ = std::move(look);
  }
  // Tests damage the working file through this once the steps are done, before it is checked.
  void SetAfterSteps(std::function<void(const std::filesystem::path& working)> hook) {
    after_steps_ = std::move(hook);
  }

  // For the steps.
  RunView& View() { return view_; }
  const Clock& Now() const { return clock_; }
  RunCounters& Counters() { return counters_; }
  const RunCounters& Counters() const { return counters_; }
  // Highest destination operation code seen (step 8, used by step 10).
  std::int32_t& iMaxCodeEcri() { return max_code_ecri_; }
  // A step that returns false says why here (the run's outcome carries it).
  void NoteFailure(std::string message) { failure_note_ = std::move(message); }

 private:
  RunOutcome ExecuteInWorkspace();
  bool OldDossierSound(const std::filesystem::path& old_copy);
  bool Convertir(const std::filesystem::path& old_dossier,
                 const std::filesystem::path& destination);
  bool ConvertirInto(const std::filesystem::path& destination);
  bool RunSteps();
  bool CopieModele(const std::filesystem::path& destination);
  std::optional<RunOutcome> Inspect(const std::filesystem::path& old_copy,
                                    const std::filesystem::path& working);
  std::unique_ptr<OpenDatabase> OpenSource(const std::filesystem::path& file);

  RunSettings settings_;
  RunView& view_;
  DatabaseOpener& databases_;
  std::vector<Step> steps_;
  const Clock& clock_;
  std::function<bool(const FinishedFiles&)> before_publish_;
  std::function<void(const std::filesystem::path&)> after_steps_;

  CancelLatch cancel_;
  RunCounters counters_;
  std::int32_t max_code_ecri_ = 0;
  int current_step_ = 0;
  std::string failure_note_;
  RunOutcome outcome_;  // set where the run leaves the normal road
  bool executed_ = false;
};

}  // namespace conversion::run
