/*
 * Builds the conversion progress form and drives one ConversionRun from it. FormShow, on the first
 * non-spontaneous show, makes the run from the kit's settings and the two paths, then queues
 * WMLanceConversion. That call runs the whole conversion on the interface thread while the run
 * calls back into the RunView methods below to move the bars, change texts, pump events and ask
 * questions. Once Execute returns, bAnnuler becomes a close button, bRes takes the outcome, and
 * bDetails shows if the before-publish hook kept an end report. Every button, the show and Esc go
 * through RunHandler.
 */
#include "app/conversion_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

#include "app/dialog_seam.h"
#include "app/form_widgets.h"
#include "app/message_dialogs.h"
#include "app/report_window.h"
#include "app/wait_cursor.h"
#include "conversion/run/run_texts.h"

namespace app {

namespace texts = conversion::run::texts;

namespace {

constexpr int kClientWidth = 573;
constexpr int kClientHeight = 394;
constexpr int kHeaderHeight = 47;
constexpr int kBarWidth = 535;
// Centres the bars: (573 - 535) / 2 gives 19 pixels on each side.
constexpr int kMargin = (kClientWidth - kBarWidth) / 2;

// The explicit size lets a string_view without a terminator convert.
QString q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The bars are filled in the colour 54056 (red 0x28, green 0xD3, blue 0x00) and show no text.
QProgressBar* bar(QWidget* parent, const char* name) {
  auto* b = new QProgressBar(parent);
  b->setObjectName(QLatin1String(name));
  b->setFixedSize(kBarWidth, 17);
  b->setTextVisible(false);
  // A range of 0 to 1 at value 0 gives an empty bar until the run announces a count.
  b->setRange(0, 1);
  b->setValue(0);
  b->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; background: white; }"
                     "QProgressBar::chunk { background-color: #28d300; }"));
  return b;
}

// A range of 0 would make the bar busy-animate; an empty table shows an empty bar.
void set_bar_range(QProgressBar* b, std::int64_t maximum) {
  // A maximum of 0 gives a range of 0 to 1, an empty bar. A count above INT_MAX is clamped, so
  // 3,000,000,000 gives 0 to 2147483647.
  b->setRange(0, maximum > 0 ? static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)) : 1);
  b->setValue(0);
}

}  // namespace

TfConversion::TfConversion(ConversionKit kit, QWidget* owner) : TfAnc(owner), kit_(std::move(kit)) {
  setObjectName(QStringLiteral("fConversion"));
  setWindowTitle(q(texts::kFormCaption));
  // No system menu, hence no caption buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  BuildForm();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's work area; without a screen it keeps its default
    // place.
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfConversion::~TfConversion() = default;

void TfConversion::BuildForm() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("header"));
  band->setFixedHeight(kHeaderHeight);
  paint_white(band);
  auto* band_row = new QHBoxLayout(band);
  band_row->setContentsMargins(15, 0, 15, 0);
  auto* title = plain_label(QStringLiteral("Conversion du dossier en cours, veuiller patienter..."),
                            band, "lTitre");
  title->setFont(bold_font(title->font()));
  band_row->addWidget(title);
  column->addWidget(band);
  column->addWidget(horizontal_rule(this));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(kMargin, 10, kMargin, 10);
  body->setSpacing(2);
  body->addWidget(
      plain_label(QStringLiteral("Le traitement de migration de vos données est en cours. "
                                 "Il peut nécessiter plusieurs minutes en fonction"),
                  this));
  body->addWidget(
      plain_label(QStringLiteral("du volume de données à traiter. Veuillez patienter..."), this));
  body->addSpacing(10);
  body->addWidget(plain_label(QStringLiteral("Dossier de comptes en cours de migration:"), this));
  lDossierAMigrer = plain_label(QString(), this, "lDossierAMigrer");
  body->addWidget(lDossierAMigrer);
  body->addSpacing(6);
  body->addWidget(plain_label(QStringLiteral("Vers le nouveau dossier de comptes:"), this));
  lNomFic = plain_label(QString(), this, "lNomFic");
  body->addWidget(lNomFic);
  body->addSpacing(12);
  auto* general_row = new QHBoxLayout;
  lGeneral = plain_label(q(texts::kGeneralRunning), this, "lGeneral");
  general_row->addWidget(lGeneral, 1);
  bDetails = new QPushButton(QStringLiteral("Détails…"), this);
  bDetails->setObjectName(QStringLiteral("bDetails"));
  bDetails->setFixedHeight(21);
  // Neither button is auto-default, so Enter does not press them while the run pumps events.
  bDetails->setAutoDefault(false);
  bDetails->hide();
  general_row->addWidget(bDetails);
  body->addLayout(general_row);
  cxpbGeneral = bar(this, "cxpbGeneral");
  body->addWidget(cxpbGeneral);
  body->addSpacing(10);
  lTable = plain_label(q(texts::kTablePreparing), this, "lTable");
  body->addWidget(lTable);
  cxpbTable = bar(this, "cxpbTable");
  body->addWidget(cxpbTable);
  body->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bAnnuler = new QPushButton(QStringLiteral("Annuler"), this);
  bAnnuler->setObjectName(QStringLiteral("bAnnuler"));
  bAnnuler->setFixedSize(75, 23);
  bAnnuler->setAutoDefault(false);
  buttons->addWidget(bAnnuler);
  body->addLayout(buttons);
  column->addLayout(body, 1);

  connect(bAnnuler, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bAnnulerClick(); }); });
  connect(bDetails, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bDetailsClick(); }); });
}

void TfConversion::showEvent(QShowEvent* event) {
  TfAnc::showEvent(event);
  // A spontaneous show, one the window system sends, does not re-enter FormShow.
  if (!event->spontaneous()) RunHandler(this, [this] { FormShow(); });
}

void TfConversion::FormShow() {
  // A show after the run has started does nothing, so the run is made once.
  if (started_) return;
  annuler_tag_ = 0;
  bRes = false;
  lDossierAMigrer->setText(sDossierAMigrer);
  lNomFic->setText(sNomFic);
  conversion::run::RunSettings settings = kit_.settings;
  // The form's two paths replace whatever the kit's settings carried.
  settings.old_dossier = sDossierAMigrer.toStdString();
  settings.target = sNomFic.toStdString();
  run_ = std::make_unique<conversion::run::ConversionRun>(
      settings, static_cast<conversion::run::RunView&>(*this), *kit_.databases, kit_.steps, clock_);
  // Drops any earlier report before the hook can fill a new one.
  report_.reset();
  run_->SetBeforePublish([this](const conversion::run::FinishedFiles& files) {
    // The report informs; a result that cannot be read back is not withheld for it.
    try {
      report_ = conversion::make_end_report(files);
    } catch (const std::exception&) {
      report_.reset();
    }
    return true;
  });
  // The run starts once the modal loop delivers this.
  QMetaObject::invokeMethod(
      this, [this] { RunHandler(this, [this] { WMLanceConversion(); }); }, Qt::QueuedConnection);
}

void TfConversion::WMLanceConversion() {
  if (started_ || !run_) return;
  started_ = true;
  // Execute runs to its end on this thread; the interface stays live only through the view's
  // ProcessMessages calls.
  outcome_ = run_->Execute();
  bRes = outcome_.Succeeded();
  bAnnuler->setText(QStringLiteral("Fermer"));
  // From here Annuler closes the form instead of cancelling, and closeEvent and reject follow the
  // same tag.
  annuler_tag_ = 1;
  bDetails->setVisible(report_.has_value());
  ReportEscapedError();
}

void TfConversion::bDetailsClick() {
  if (!report_) return;
  TfRapport fRapport(q(conversion::end_report_text(*report_)), this);
  dialog_seam().Run(fRapport);
}

void TfConversion::ReportEscapedError() {
  using conversion::run::RunResult;
  // An outcome the run already showed to the user, or a success, needs nothing more.
  if (outcome_.reported || outcome_.Succeeded()) return;
  if (outcome_.result == RunResult::kRateMissing) {
    // The report closes the application's main form; this form goes with it.
    ShowApplicationError(q(texts::kRateUnit), q(texts::kRateRoutine), texts::kRateNumber,
                         q(outcome_.message));
    done(QDialog::Rejected);
    return;
  }
  // Other failures get the default error report; an empty message shows nothing.
  if (!outcome_.message.empty()) ShowDefaultErrorReport(this, q(outcome_.message));
}

void TfConversion::bAnnulerClick() {
  if (annuler_tag_ != 0) {
    // After the run, the result code follows bRes: Accepted when the new dossier was written,
    // otherwise Rejected.
    done(bRes ? QDialog::Accepted : QDialog::Rejected);
    return;
  }
  // While running, a click only requests cancellation; Execute returns later, when the run stops.
  if (run_) run_->RequestCancel();
}

void TfConversion::reject() {
  // Esc is the cancel button.
  RunHandler(this, [this] { bAnnulerClick(); });
}

void TfConversion::closeEvent(QCloseEvent* event) {
  // Once the run has ended, closing goes ahead normally.
  if (annuler_tag_ != 0) {
    event->accept();
    TfAnc::closeEvent(event);
    return;
  }
  // Closing while running asks for cancellation, as the button does.
  event->ignore();
  RunHandler(this, [this] { bAnnulerClick(); });
}

void TfConversion::StepStarted(const conversion::run::StepInfo& step) {
  lTable->setText(q(step.text));
}

void TfConversion::RecordCount(std::int64_t maximum) {
  set_bar_range(cxpbTable, maximum);
}

void TfConversion::RecordPosition(std::int64_t position) {
  // A position past the announced count shows a full bar: 150 of 100 shows 100.
  cxpbTable->setValue(static_cast<int>(std::min<std::int64_t>(position, cxpbTable->maximum())));
}

void TfConversion::StepDone(int done) {
  // The range is set on each call so that the general bar always spans kStepCount steps.
  cxpbGeneral->setRange(0, conversion::run::kStepCount);
  cxpbGeneral->setValue(done);
}

void TfConversion::EndTexts(std::string_view general, bool clear_step_text) {
  lGeneral->setText(q(general));
  if (clear_step_text) lTable->clear();
}

void TfConversion::ProcessMessages() {
  // Lets the form repaint and handle Annuler during the synchronous run.
  QCoreApplication::processEvents();
}

void TfConversion::Pause(int milliseconds) {
  // The interface thread sleeps through the whole pause.
  QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TfConversion::WaitCursor(bool on) {
  Sablier(on);
}

bool TfConversion::AskCancel() {
  // Only Yes cancels; any other answer keeps the run going.
  return MsgQuestion(this, windowTitle(), q(texts::kCancelInstruction), q(texts::kCancelContent)) ==
         kIdYes;
}

bool TfConversion::AskRepair(std::string_view question) {
  return MsgQuestion(this, windowTitle(), q(question), QString()) == kIdYes;
}

void TfConversion::ShowError(std::string_view instruction, std::string_view content) {
  MsgErreur(this, windowTitle(), q(instruction), q(content));
}

}  // namespace app
