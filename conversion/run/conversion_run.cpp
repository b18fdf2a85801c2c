#include "conversion/run/conversion_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "conversion/run/publish.h"
#include "conversion/run/run_texts.h"
#include "conversion/run/step_table.h"
#include "conversion/run/workspace.h"
#include "platform/file.h"
#include "platform/temp_file.h"

namespace conversion::run {

namespace fs = std::filesystem;

namespace {

constexpr char kTemplateName[] = "ConvTvx2Qztv.qzt";

class WaitCursorGuard {
 public:
  explicit WaitCursorGuard(RunView& view) : view_(view) { view_.WaitCursor(true); }
  ~WaitCursorGuard() { view_.WaitCursor(false); }
  WaitCursorGuard(const WaitCursorGuard&) = delete;
  WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

 private:
  RunView& view_;
};

// Flushes (when asked) and closes a database; the first error of the run is the one kept.
void finish(OpenDatabase& database, bool flush, std::exception_ptr& failure) {
  if (flush) {
    try {
      database.FlushBuffers();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  try {
    database.Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

RunOutcome outcome(RunResult result, int step, std::string message, bool reported) {
  return RunOutcome{result, step, std::move(message), reported};
}

}  // namespace

fs::path default_template_file() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::current_path() : self.parent_path()) / kTemplateName;
}

ConversionRun::ConversionRun(RunSettings settings, RunView& view, DatabaseOpener& databases,
                             std::vector<Step> steps, const Clock& clock)
    : settings_(std::move(settings)),
      view_(view),
      databases_(databases),
      steps_(std::move(steps)),
      clock_(clock) {
  std::stable_sort(steps_.begin(), steps_.end(),
                   [](const Step& a, const Step& b) { return a.number < b.number; });
  if (settings_.temp_folder.empty()) settings_.temp_folder = platform::temp_folder();
}

RunOutcome ConversionRun::Execute() {
  if (executed_) throw std::logic_error("a conversion run executes once");
  executed_ = true;
  RunOutcome result;
  try {
    result = ExecuteInWorkspace();
  } catch (const RateMissing& e) {
    result = outcome(RunResult::kRateMissing, current_step_, e.what(), false);
  } catch (const DossierRefused& e) {
    result = outcome(RunResult::kOldDossierRefused, current_step_, e.what(), false);
  } catch (const std::exception& e) {
    result = outcome(RunResult::kStepFailed, current_step_, e.what(), false);
  }
  // The workspace is gone by now: what is said about the end comes after the unwinding.
  if (!result.Succeeded() && !result.reported) {
    view_.EndTexts(texts::kEndFailed, result.result == RunResult::kPublishFailed ||
                                          result.result == RunResult::kTargetChanged);
  }
  if (result.result == RunResult::kPublishFailed || result.result == RunResult::kTargetChanged) {
    const bool changed = result.result == RunResult::kTargetChanged;
    view_.ShowError(texts::kCreateInstruction,
                    texts::fill(changed ? texts::kTargetChangedContent : texts::kCreateContent,
                                settings_.target.string()));
    result.reported = true;
  }
  return result;
}

RunOutcome ConversionRun::ExecuteInWorkspace() {
  // What the target is now is what the result may replace at the end, and nothing else.
  platform::FileStamp previous;
  if (const std::error_code ec = platform::file_stamp(settings_.target, previous)) {
    return outcome(RunResult::kPublishFailed, 0, settings_.target.string() + " : " + ec.message(),
                   false);
  }
  std::optional<Workspace> workspace;
  fs::path working;
  try {
    workspace.emplace(settings_.temp_folder);
    working = workspace->NewFile("Cv5");
  } catch (const std::exception& e) {
    view_.ShowError(texts::kCreateInstruction,
                    texts::fill(texts::kCreateContent, settings_.temp_folder.string()));
    return outcome(RunResult::kTemplateCopyFailed, 0, e.what(), true);
  }

  fs::path old_copy;
  try {
    old_copy = workspace->PrivateCopy(settings_.old_dossier);
  } catch (const OriginalUnreadable& e) {
    view_.ShowError(texts::kUnreadableInstruction,
                    texts::fill(texts::kUnreadableContent, settings_.old_dossier.string()));
    return outcome(RunResult::kOldDossierRefused, 0, e.what(), true);
  } catch (const std::exception& e) {
    // The temporary folder would not take the copy (full, say).
    view_.ShowError(texts::kCreateInstruction,
                    texts::fill(texts::kCreateContent, settings_.temp_folder.string()));
    return outcome(RunResult::kTemplateCopyFailed, 0, e.what(), true);
  }

  outcome_ = outcome(RunResult::kSucceeded, 0, {}, false);
  if (!Convertir(old_copy, working)) return outcome_;
  if (std::optional<RunOutcome> stop = Inspect(old_copy, working)) return *stop;

  const PublishResult published = publish_file(working, settings_.target, previous, *workspace);
  if (!published.ok) {
    return outcome(published.target_changed ? RunResult::kTargetChanged : RunResult::kPublishFailed,
                   0, published.error, false);
  }
  return outcome_;
}

std::unique_ptr<OpenDatabase> ConversionRun::OpenSource(const fs::path& file) {
  try {
    return databases_.Open(kSourceDatabase, file, view_);
  } catch (const std::exception& e) {
    throw DossierRefused(e.what());
  }
}

// The engine reads what lies past the end of a cut file as zeros: a damaged old dossier would
// convert without a word, a lost memo turned into an empty one. So the private copy is opened
// once (a repair the user allows, or the rebuild of an older format, happens there), closed, and
// read only once the structural check finds it sound.
bool ConversionRun::OldDossierSound(const fs::path& old_copy) {
  OpenSource(old_copy)->Close();
  const std::vector<std::string> problems = databases_.Check(old_copy);
  if (problems.empty()) return true;
  std::string all;
  for (const std::string& problem : problems) all += problem + '\n';
  view_.ShowError(
      texts::kUnreadableInstruction,
      texts::fill(texts::kOldDamagedContent, settings_.old_dossier.string(), problems.front()));
  outcome_ = outcome(RunResult::kOldDossierRefused, 0, std::move(all), true);
  return false;
}

bool ConversionRun::Convertir(const fs::path& old_dossier, const fs::path& destination) {
  WaitCursorGuard wait(view_);
  if (!OldDossierSound(old_dossier)) return false;
  std::unique_ptr<OpenDatabase> source = OpenSource(old_dossier);
  std::exception_ptr failure;
  bool result = false;
  try {
    result = ConvertirInto(destination);
  } catch (...) {
    failure = std::current_exception();
  }
  finish(*source, false, failure);
  if (failure) std::rethrow_exception(failure);
  return result;
}

bool ConversionRun::ConvertirInto(const fs::path& destination) {
  std::error_code ec;
  fs::remove(destination, ec);  // the empty file that reserved the name
  if (!CopieModele(destination)) {
    view_.ShowError(texts::kCreateInstruction,
                    texts::fill(texts::kCreateContent, destination.string()));
    outcome_ = outcome(RunResult::kTemplateCopyFailed, 0, {}, true);
    return false;
  }

  std::unique_ptr<OpenDatabase> target = databases_.Open(kDestinationDatabase, destination, view_);
  std::exception_ptr failure;
  bool result = false;
  try {
    if (target->ReadOnly()) {
      // Nothing could be written: the run must not pass for a conversion.
      view_.EndTexts(texts::kEndFailed, false);
      view_.ShowError(texts::kCreateInstruction,
                      texts::fill(texts::kReadOnlyContent, destination.string()));
      outcome_ = outcome(RunResult::kDestinationReadOnly, 0, {}, true);
    } else {
      result = RunSteps();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  finish(*target, true, failure);
  if (failure) std::rethrow_exception(failure);
  return result;
}

bool ConversionRun::RunSteps() {
  view_.StepDone(0);
  bool ok = true;
  for (const Step& step : steps_) {
    if (!ok || Cancelled()) break;
    current_step_ = step.number;
    failure_note_.clear();
    if (!step.run(*this)) {
      ok = false;
      outcome_ = outcome(step.number == 1 ? RunResult::kOldDossierRefused : RunResult::kStepFailed,
                         step.number, failure_note_, step.number == 1);
    }
    view_.StepDone(step.number);
    view_.ProcessMessages();
  }
  current_step_ = 0;  // a failing flush or close is the run's, not a step's

  if (!ok) {
    view_.EndTexts(texts::kEndFailed, false);
    return false;
  }
  if (Cancelled()) {
    view_.EndTexts(texts::kEndCancelled, true);
    outcome_ = outcome(RunResult::kCancelled, 0, {}, true);
    return false;
  }
  view_.EndTexts(texts::kEndSucceeded, true);
  return true;
}

// Nothing reaches the target unless the structural check finds the closed working file sound;
// the caller's last look (the end report) comes after it, on a file known to be readable.
std::optional<RunOutcome> ConversionRun::Inspect(const fs::path& old_copy,
                                                 const fs::path& working) {
  if (after_steps_) after_steps_(working);
  const std::vector<std::string> problems = databases_.Check(working);
  if (!problems.empty()) {
    std::string all;
    for (const std::string& problem : problems) all += problem + '\n';
    view_.EndTexts(texts::kEndFailed, true);
    view_.ShowError(texts::kCreateInstruction,
                    texts::fill(texts::kDamagedContent, problems.front()));
    return outcome(RunResult::kResultDamaged, 0, std::move(all), true);
  }
  if (before_publish_ && !before_publish_(FinishedFiles{old_copy, working, counters_})) {
    return outcome(RunResult::kHeldBack, 0, {}, true);
  }
  return std::nullopt;
}

bool ConversionRun::CopieModele(const fs::path& destination) {
  WaitCursorGuard wait(view_);
  return !platform::copy_file(settings_.template_file, destination);
}

}  // namespace conversion::run
