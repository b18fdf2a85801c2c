// TfConversion, the form that performs one conversion and shows its progress: the two bars, the
// step text and the cancel button. It is a view of the run (conversion::run::ConversionRun),
// which it starts once it is shown, through a queued message so that the modal loop runs first.
// Esc and closing the window go through bAnnulerClick; errors that escaped the run are shown
// after the run has unwound. The end report is taken just before publishing and opens from
// "Détails…" once the run has ended.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/base_form.h"
#include "conversion/end_report.h"
#include "conversion/run/clock.h"
#include "conversion/run/conversion_kit.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/run_view.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace app {

using conversion::run::ConversionKit;

class TfConversion : public TfAnc, private conversion::run::RunView {
  Q_OBJECT

 public:
  explicit TfConversion(ConversionKit kit, QWidget* owner = nullptr);
  ~TfConversion() override;

  // In: set before showing. Out: whether the new dossier was written.
  QString sDossierAMigrer;
  QString sNomFic;
  bool bRes = false;

  QLabel* lDossierAMigrer = nullptr;
  QLabel* lNomFic = nullptr;
  QLabel* lGeneral = nullptr;
  QProgressBar* cxpbGeneral = nullptr;
  QLabel* lTable = nullptr;
  QProgressBar* cxpbTable = nullptr;
  QPushButton* bAnnuler = nullptr;
  // Beside the end text once the run has ended with a report; opens it (TfRapport).
  QPushButton* bDetails = nullptr;

  void FormShow();
  void WMLanceConversion();
  void bAnnulerClick();
  void bDetailsClick();

  // The Tag of bAnnuler: 0 while running, 1 once the run has ended.
  int AnnulerTag() const { return annuler_tag_; }
  // The run's outcome, once it has ended.
  const conversion::run::RunOutcome& Outcome() const { return outcome_; }
  // The run, for the tests: null before the form is shown.
  conversion::run::ConversionRun* Run() const { return run_.get(); }
  // The end report of a run that got as far as publishing.
  const std::optional<conversion::EndReport>& Report() const { return report_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildForm();
  void ReportEscapedError();

  // The run's view.
  void StepStarted(const conversion::run::StepInfo& step) override;
  void RecordCount(std::int64_t maximum) override;
  void RecordPosition(std::int64_t position) override;
  void StepDone(int done) override;
  void EndTexts(std::string_view general, bool clear_step_text) override;
  void ProcessMessages() override;
  void Pause(int milliseconds) override;
  void WaitCursor(bool on) override;
  bool AskCancel() override;
  bool AskRepair(std::string_view question) override;
  void ShowError(std::string_view instruction, std::string_view content) override;

  ConversionKit kit_;
  conversion::run::SystemClock clock_;
  std::unique_ptr<conversion::run::ConversionRun> run_;
  conversion::run::RunOutcome outcome_;
  std::optional<conversion::EndReport> report_;
  int annuler_tag_ = 0;
  bool started_ = false;
};

}  // namespace app
