/*
 * Builds the runtime-error dialog TfErrExec and its variant TfErrAppli in code, panel by panel. On
 * its first non-spontaneous show the dialog sets bFlash and plays the hand sound through the
 * dialog seam. A half-second timer, started at construction, keeps asking the seam to flash the
 * main form, with bFlash choosing between attention and rest. The single button rejects the
 * dialog. TfErrAppli changes only the name and title and sets the designed font, bold for both
 * texts.
 */
#include "app/error_forms.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/base_form.h"
#include "app/dialog_seam.h"

namespace app {

namespace {

QWidget* panel(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QFont bold(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

TfErrExec::TfErrExec(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fErrExec"));
  setWindowTitle(QStringLiteral("Erreur d'exécution"));
  // The caption keeps a close button but offers no minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // The designed window is 478 x 304 with its frame; this is its client area.
  setFixedSize(470, 270);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pTop = panel(this, "pTop");
  pTop->setFixedHeight(63);
  auto* top = new QHBoxLayout(pTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  Panel3 = panel(pTop, "Panel3");
  Panel3->setFixedWidth(56);
  Image1 = new QLabel(Panel3);
  Image1->setObjectName(QStringLiteral("Image1"));
  // The standard critical icon is placed by hand at 32 pixels: 12 + 32 + 12 fills the 56-pixel
  // panel.
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  Image1->setGeometry(12, 15, 32, 32);
  top->addWidget(Panel3);
  Memo1 = new QLabel(pTop);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Word wrap is off, so each of these lines shows exactly as broken here, centred.
  Memo1->setText(QStringList{
      QStringLiteral("Une erreur est survenue lors du déroulement de votre programme."),
      QStringLiteral("Si le problème persiste ou que vos données sont détériorées, "),
      QStringLiteral("réinstallez votre application et restaurez votre sauvegarde la plus "),
      QStringLiteral("récente.")}
                     .join(QLatin1Char('\n')));
  Memo1->setTextFormat(Qt::PlainText);
  Memo1->setAlignment(Qt::AlignCenter);
  Memo1->setWordWrap(false);
  Memo1->setFont(bold(Memo1->font()));
  top->addWidget(Memo1, 1);
  outer->addWidget(pTop);

  Panel1 = panel(this, "Panel1");
  Panel1->setFixedHeight(4);
  outer->addWidget(Panel1);
  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  pLeft = panel(this, "pLeft");
  pLeft->setFixedWidth(5);
  middle->addWidget(pLeft);
  mMsg = new QPlainTextEdit(this);
  mMsg->setObjectName(QStringLiteral("mMsg"));
  mMsg->setReadOnly(true);
  mMsg->setFont(bold(mMsg->font()));
  // Without wrapping, long message lines scroll sideways instead of breaking.
  mMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
  middle->addWidget(mMsg, 1);
  pRight = panel(this, "pRight");
  pRight->setFixedWidth(5);
  middle->addWidget(pRight);
  outer->addLayout(middle, 1);
  Panel2 = panel(this, "Panel2");
  Panel2->setFixedHeight(4);
  outer->addWidget(Panel2);

  pBottom = panel(this, "pBottom");
  pBottom->setFixedHeight(41);
  auto* bottom = new QHBoxLayout(pBottom);
  bottom->setContentsMargins(5, 0, 5, 0);
  bottom->addStretch(1);
  bQuitter = new QPushButton(QStringLiteral("Fermer l'application"), pBottom);
  bQuitter->setObjectName(QStringLiteral("bQuitter"));
  // As the default button, it is pressed by Enter.
  bQuitter->setDefault(true);
  bQuitter->setMinimumWidth(130);
  bottom->addWidget(bQuitter);
  bottom->addStretch(1);
  outer->addWidget(pBottom);
  connect(bQuitter, &QPushButton::clicked, this, &TfErrExec::bQuitterClick);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // The timer starts in the constructor, so flash requests begin even before the dialog is shown.
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &TfErrExec::Timer1Timer);
  Timer1->start();
}

void TfErrExec::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show, such as a restore from minimised, does not replay the sound.
  if (!event->spontaneous()) FormShow();
}

void TfErrExec::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TfErrExec::FormShow() {
  bFlash = true;
  dialog_seam().Sound(SystemSound::kHand);
}

void TfErrExec::FormClose() {}

void TfErrExec::Timer1Timer() {
  // main_form() may be null; the desktop seam then does nothing.
  dialog_seam().FlashWindow(main_form(), bFlash);
}

// Enter and Escape both end up here: the button is the default one and Escape rejects.
void TfErrExec::bQuitterClick() {
  // Ends exec with QDialog::Rejected; the caller of exec acts on that.
  reject();
}

TfErrAppli::TfErrAppli(QWidget* parent) : TfErrExec(parent) {
  setObjectName(QStringLiteral("fErrAppli"));
  setWindowTitle(QStringLiteral("Erreur de l'application"));
  // Replaces the fonts the base set up: the designed font for the dialog, and a bold copy of it
  // for the header text and the message.
  QFont tahoma = designed_font();
  setFont(tahoma);
  tahoma.setBold(true);
  Memo1->setFont(tahoma);
  mMsg->setFont(tahoma);
}

}  // namespace app
