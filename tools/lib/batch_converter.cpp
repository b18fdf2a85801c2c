/*
 * Runs the conversion from the command line. parse validates the arguments and the target path;
 * then either check_only inspects a private copy of the old dossier, or run_batch_converter builds
 * a ConversionRun from the kit's settings overridden by the options. TerminalView renders the
 * run's steps, progress and questions on the console's error stream. InterruptGuard routes SIGINT
 * to the run's cancellation while Execute runs. ReportLook is installed as the before-publish hook
 * only when a report, --strict or --dry-run is asked; it writes the JSON report, prints the
 * reconciliation summary and decides whether the result is published. Afterwards, report prints
 * any error the run did not report, and the outcome becomes the exit status.
 */
#include "tools/lib/batch_converter.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "conversion/run/run_texts.h"
#include "conversion/end_report.h"
#include "conversion/pre_run_check.h"
#include "conversion/run/workspace.h"
#include "platform/temp_file.h"
#include "conversion/run/run_view.h"
#include "tools/lib/end_report_json.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
namespace run = conversion::run;
namespace texts = conversion::run::texts;

// Printed after every usage error, right after the problem text.
constexpr char kUsage[] =
    "Utilisation : tvx2tvd ANCIEN.tvx NOUVEAU.tvd [--template FICHIER] [--replace] [--pauses] "
    "[--repair] [--report FICHIER] [--strict] [--dry-run]\n"
    "              tvx2tvd --check ANCIEN.tvx";

// The run Ctrl-C cancels; read by the signal handler only.
std::atomic<run::ConversionRun*> interrupted_run{nullptr};

// Does nothing when no guard is alive, because the guard clears the pointer when it ends.
extern "C" void on_interrupt(int) {
  if (run::ConversionRun* r = interrupted_run.load()) r->ConfirmCancel();
}

// Ctrl-C confirms the cancellation of `r` while the guard lives.
class InterruptGuard {
 public:
  // The run is stored before the handler is installed, so a SIGINT arriving just after
  // installation already finds it. The action it replaces is saved in previous_ for the
  // destructor.
  explicit InterruptGuard(run::ConversionRun& r) {
    interrupted_run.store(&r);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  // Undoes the constructor in reverse order: the old handler comes back first, and only then is
  // the pointer cleared.
  ~InterruptGuard() {
    ::sigaction(SIGINT, &previous_, nullptr);
    interrupted_run.store(nullptr);
  }
  // Not copyable, so only one destructor restores the saved action and clears the shared pointer.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction previous_ {};
};

// The run on the terminal: the step's line is rewritten in place with its progress, or printed
// once per step when standard error is not a terminal.
class TerminalView : public run::RunView {
 public:
  TerminalView(const BatchConsole& console, bool pauses, bool repair)
      : err_(console.err),
        terminal_(console.terminal),
        pauses_(pauses),
        repair_(repair),
        sleep_(console.sleep) {}

  // Set after the run is built, because the run itself takes this view; ProcessMessages needs it
  // to notice a cancellation.
  void watch(const run::ConversionRun* r) { run_ = r; }

  // The previous step's unterminated progress line is closed first. The counts are reset so no
  // "n/m" shows until RecordCount arrives.
  void StepStarted(const run::StepInfo& step) override {
    end_line();
    step_ = step.number;
    text_ = step.text;
    maximum_ = position_ = 0;
    if (terminal_) {
      draw();
    } else {
      err_ << prefix() << text_ << '\n';
    }
  }
  void RecordCount(std::int64_t maximum) override {
    maximum_ = maximum;
    position_ = 0;
    if (terminal_) draw();
  }
  void RecordPosition(std::int64_t position) override {
    position_ = position;
    // Redrawing every record would cost more than the record.
    if (terminal_ && (position == maximum_ || position % 50 == 0)) draw();
  }
  void StepDone(int) override {}
  void EndTexts(std::string_view general, bool) override {
    end_line();
    err_ << general << '\n';
  }
  // The cancellation notice is printed once, however often the run pumps messages after Cancelled
  // turns true.
  void ProcessMessages() override {
    if (run_ && run_->Cancelled() && !told_cancel_) {
      told_cancel_ = true;
      end_line();
      err_ << "Annulation demandée : le traitement s'arrête." << '\n';
    }
    err_.flush();
  }
  void Pause(int milliseconds) override {
    if (pauses_ && sleep_) sleep_(milliseconds);
  }
  void WaitCursor(bool) override {}
  bool AskCancel() override { return true; }  // only Ctrl-C asks, and it means it
  // The answer is printed next to the question so the log shows what was decided without a prompt.
  bool AskRepair(std::string_view question) override {
    end_line();
    err_ << question << ' ' << (repair_ ? "Oui (--repair)" : "Non (sans --repair)") << '\n';
    return repair_;
  }
  void ShowError(std::string_view instruction, std::string_view content) override {
    end_line();
    err_ << instruction << '\n';
    if (!content.empty()) err_ << content << '\n';
  }

 private:
  std::string prefix() const {
    // For step 3 this gives "[3/" followed by run::kStepCount and "] ".
    return "[" + std::to_string(step_) + "/" + std::to_string(run::kStepCount) + "] ";
  }
  // '\r' returns to the start of the line, and "\x1b[K" erases what is left of it, so a shorter
  // text leaves no trailing characters. The explicit flush is needed because no newline follows.
  void draw() {
    err_ << '\r' << prefix() << text_;
    if (maximum_ > 0) err_ << ' ' << position_ << '/' << maximum_;
    err_ << "\x1b[K" << std::flush;
    drawn_ = true;
  }
  // drawn_ records whether the cursor sits at the end of an unterminated progress line, so only
  // that case gets a newline.
  void end_line() {
    if (drawn_) err_ << '\n';
    drawn_ = false;
  }

  std::ostream& err_;
  bool terminal_, pauses_, repair_;
  std::function<void(int)> sleep_;
  const run::ConversionRun* run_ = nullptr;
  int step_ = 0;
  std::string text_;
  std::int64_t maximum_ = 0, position_ = 0;
  bool drawn_ = false;
  bool told_cancel_ = false;
};

struct Options {
  std::string old_dossier, target, template_file;
  std::string report_file;
  bool replace = false, pauses = false, repair = false, strict = false, dry_run = false,
       check = false;
  // The result is read back before it is published.
  bool reports() const { return !report_file.empty() || strict || dry_run; }
};

// Parses the command line; answers an error text for bad usage, empty when it is fine.
std::string parse(int argc, const char* const* argv, Options& o) {
  // ANCIEN is required, but NOUVEAU is optional so that --check can omit it. The checks below
  // enforce the target for every other mode.
  CLI::App app{"tvx2tvd"};
  app.add_option("ANCIEN", o.old_dossier)->required();
  app.add_option("NOUVEAU", o.target);
  app.add_option("--template", o.template_file);
  app.add_flag("--replace", o.replace);
  app.add_flag("--pauses", o.pauses);
  app.add_flag("--repair", o.repair);
  app.add_option("--report", o.report_file);
  app.add_flag("--strict", o.strict);
  app.add_flag("--dry-run", o.dry_run);
  app.add_flag("--check", o.check);
  // Called with no name, this removes the help flag, so -h or --help becomes a parse error.
  app.set_help_flag();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    return "Arguments incorrects.";
  }
  // With --check, giving a target is bad usage. The other options are accepted and ignored.
  if (o.check) return o.target.empty() ? std::string() : "Arguments incorrects.";
  if (o.target.empty()) return "Arguments incorrects.";
  const fs::path target(o.target);
  std::error_code ec;
  // The error_code overloads never throw; when a path cannot be examined they answer false.
  if (fs::is_directory(target, ec)) return "'" + o.target + "' est un répertoire.";
  // A dry run publishes nothing, so an existing target is allowed without --replace.
  if (fs::exists(target, ec) && !o.replace && !o.dry_run) {
    return "Le fichier '" + o.target + "' existe déjà. Ajoutez --replace pour le remplacer.";
  }
  // A bare "new.tvd" has no parent, so the current directory is the one that must exist.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) return "Le répertoire '" + folder.string() + "' n'existe pas.";
  // fs::equivalent needs both paths to exist, hence the two checks. It catches the same file
  // reached through different spellings of the path.
  if (fs::exists(o.old_dossier, ec) && fs::exists(target, ec) &&
      fs::equivalent(o.old_dossier, target, ec)) {
    return "Le nouveau dossier ne peut pas remplacer le dossier à convertir.";
  }
  return {};
}

// The messages an error that escaped the run gets, as the form's reports would say them. An old
// dossier the engine refused is named in French first: the engine's own text is English.
void report(const run::RunOutcome& outcome, const std::string& old_dossier, std::ostream& err) {
  // The form's message names the target; the terminal also says what stood in the way.
  if (outcome.result == run::RunResult::kPublishFailed && !outcome.message.empty()) {
    err << "Cause : " << outcome.message << '\n';
    return;
  }
  // Nothing more is printed when the outcome is marked reported, succeeded, or carries no message.
  if (outcome.reported || outcome.Succeeded() || outcome.message.empty()) return;
  // A missing rate prints a general heading, then the unit, routine and number texts joined by
  // '/', then the message.
  if (outcome.result == run::RunResult::kRateMissing) {
    err << "Erreur de l'application\n"
        << texts::kRateUnit << '/' << texts::kRateRoutine << '/' << texts::kRateNumber << '\n';
  } else {
    if (outcome.result == run::RunResult::kOldDossierRefused) {
      err << texts::kUnreadableInstruction << '\n'
          << texts::fill(texts::kUnreadableContent, old_dossier) << '\n';
    }
    err << "Erreur : ";
  }
  err << outcome.message << '\n';
}

// The end report's look at a finished run: the JSON file, a short summary, and whether the
// result may be published.
class ReportLook {
 public:
  ReportLook(const Options& options, std::ostream& err) : options_(options), err_(err) {}

  // The run calls this before publishing; true lets the result be published. The JSON file is
  // written before the summary and the --strict test, so it exists even when the result is held
  // back. A failed write throws instead of answering.
  bool operator()(const run::FinishedFiles& files) {
    report_ = conversion::make_end_report(files);
    if (!options_.report_file.empty()) {
      std::ofstream out(options_.report_file, std::ios::binary | std::ios::trunc);
      out << tools::end_report_json(*report_).dump(2) << '\n';
      out.flush();
      if (!out) {
        throw std::runtime_error("Impossible d'écrire le rapport '" + options_.report_file + "'.");
      }
    }
    summary();
    // --strict is tested before --dry-run. With both set and an account out of balance, only the
    // --strict message is printed.
    if (options_.strict && !report_->Reconciled()) {
      err_ << "Rapprochement en écart : le nouveau dossier n'est pas enregistré (--strict)."
           << '\n';
      return false;
    }
    if (options_.dry_run) err_ << "Essai (--dry-run) : le nouveau dossier n'est pas enregistré.\n";
    return !options_.dry_run;
  }

  // Whether a result held back was held back only because of --dry-run.
  bool held_for_dry_run() const {
    // report_ is set only if the hook ran. This answers false when a --strict mismatch held the
    // result back, so that case still exits through exit_status as a failure.
    return options_.dry_run && report_ && (!options_.strict || report_->Reconciled());
  }

 private:
  void summary() {
    const conversion::Reconciliation& r = report_->reconciliation;
    std::size_t unbalanced = 0;
    // With 5 accounts of which 2 are out of balance, this prints "3 compte(s) sur 5 concordent ;
    // en écart :" followed by the two account names.
    for (const auto& a : r.accounts) unbalanced += a.Reconciled() ? 0 : 1;
    err_ << "Rapprochement : " << r.accounts.size() - unbalanced << " compte(s) sur "
         << r.accounts.size() << " concordent";
    if (unbalanced > 0) {
      err_ << " ; en écart :";
      for (const auto& a : r.accounts) {
        if (!a.Reconciled()) err_ << ' ' << a.account;
      }
    }
    err_ << ". Anomalies : " << r.anomalies.size() << ".\n";
  }

  const Options& options_;
  std::ostream& err_;
  std::optional<conversion::EndReport> report_;
};

// --check: the look before a run, on a private copy of the old dossier.
int check_only(const Options& options, const run::RunSettings& settings, std::ostream& err) {
  try {
    // An empty temp folder in the settings falls back to the platform's temp folder. The workspace
    // lives until the check text has been produced.
    const run::Workspace workspace(settings.temp_folder.empty() ? platform::temp_folder()
                                                                : settings.temp_folder);
    const conversion::PreRunCheck check =
        conversion::check_old_dossier(workspace.PrivateCopy(options.old_dossier));
    err << conversion::pre_run_check_text(check);
    // Any exception, including one from making the copy, is reported as an unreadable old dossier
    // with exit 3.
    return check.Blocked() ? kExitBlocked : kExitConverted;
  } catch (const std::exception& e) {
    err << texts::fill(texts::kUnreadableContent, options.old_dossier) << '\n' << e.what() << '\n';
    return kExitRefused;
  }
}

}  // namespace

// The default covers every other result, such as kHeldBack, kPublishFailed and kRateMissing, and
// all of them give exit 1.
int exit_status(run::RunResult result) {
  switch (result) {
    case run::RunResult::kSucceeded:
      return kExitConverted;
    case run::RunResult::kCancelled:
      return kExitCancelled;
    case run::RunResult::kOldDossierRefused:
      return kExitRefused;
    default:
      return kExitFailed;
  }
}

int run_batch_converter(int argc, const char* const* argv,
                        const std::function<run::ConversionKit()>& kit,
                        const BatchConsole& console) {
  std::ostream& err = console.err;
  Options options;
  if (const std::string problem = parse(argc, argv, options); !problem.empty()) {
    err << problem << '\n' << kUsage << '\n';
    return kExitUsage;
  }

  // The kit is made only after parsing succeeds; --check uses only its settings.
  run::ConversionKit made = kit();
  if (options.check) return check_only(options, made.settings, err);
  run::RunSettings settings = made.settings;
  settings.old_dossier = options.old_dossier;
  settings.target = options.target;
  if (!options.template_file.empty()) settings.template_file = options.template_file;

  TerminalView view(console, options.pauses, options.repair);
  run::SystemClock clock;
  // view and clock are declared before the run, so they outlive it.
  run::ConversionRun conversion(settings, view, *made.databases, std::move(made.steps), clock);
  view.watch(&conversion);
  ReportLook look(options, err);
  if (options.reports()) {
    conversion.SetBeforePublish([&look](const run::FinishedFiles& files) { return look(files); });
  }
  err << texts::kGeneralRunning << '\n';
  run::RunOutcome outcome;
  {
    // The guard is scoped to Execute, so a Ctrl-C after the run goes back to the previous handler.
    InterruptGuard interrupt(conversion);
    outcome = conversion.Execute();
  }
  report(outcome, options.old_dossier, err);
  if (outcome.Succeeded()) err << "Nouveau dossier : " << options.target << '\n';
  // A dry run is always held back; it counts as converted unless --strict also found a mismatch.
  if (outcome.result == run::RunResult::kHeldBack && look.held_for_dry_run()) return kExitConverted;
  return exit_status(outcome.result);
}

}  // namespace tools
