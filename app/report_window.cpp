/*
 * Builds the report window: a read-only fixed-pitch memo holding the text and two buttons. Saving
 * goes from bEnregistrerClick through a save dialog to Enregistre, which writes through QSaveFile
 * and reports failures itself. The save handler runs inside RunHandler, so an exception becomes
 * the default error report instead of crossing the event loop.
 */
#include "app/report_window.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "app/dialog_seam.h"
#include "app/message_dialogs.h"

namespace app {

TfRapport::TfRapport(const QString& text, QWidget* owner) : QDialog(owner), text_(text) {
  setObjectName(QStringLiteral("fRapport"));
  setWindowTitle(QStringLiteral("Rapport de conversion"));
  setModal(true);
  resize(640, 480);

  auto* column = new QVBoxLayout(this);
  mRapport = new QPlainTextEdit(this);
  mRapport->setObjectName(QStringLiteral("mRapport"));
  mRapport->setReadOnly(true);
  // Amounts and counts line up in a fixed-pitch font.
  mRapport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mRapport->setPlainText(text_);
  column->addWidget(mRapport, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bEnregistrer = new QPushButton(QStringLiteral("&Enregistrer…"), this);
  bEnregistrer->setObjectName(QStringLiteral("bEnregistrer"));
  // Without this, the save button would become the default while it has focus, and Enter would
  // open the save dialog instead of closing.
  bEnregistrer->setAutoDefault(false);
  bFermer = new QPushButton(QStringLiteral("Fermer"), this);
  bFermer->setObjectName(QStringLiteral("bFermer"));
  bFermer->setDefault(true);
  buttons->addWidget(bEnregistrer);
  buttons->addWidget(bFermer);
  column->addLayout(buttons);

  connect(bEnregistrer, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bEnregistrerClick(); }); });
  connect(bFermer, &QPushButton::clicked, this, &QDialog::accept);
}

void TfRapport::bEnregistrerClick() {
  QFileDialog sdRapport(this, QStringLiteral("Enregistrer le rapport"));
  sdRapport.setObjectName(QStringLiteral("sdRapport"));
  // Keeps the save dialog a Qt widget dialog on every platform rather than the desktop's own
  // dialog.
  sdRapport.setOption(QFileDialog::DontUseNativeDialog);
  sdRapport.setAcceptMode(QFileDialog::AcceptSave);
  sdRapport.setFileMode(QFileDialog::AnyFile);
  sdRapport.setNameFilter(QStringLiteral("Fichier texte (*.txt)"));
  sdRapport.setDefaultSuffix(QStringLiteral("txt"));
  sdRapport.selectFile(QStringLiteral("Rapport de conversion.txt"));
  // A cancelled dialog or an empty selection writes nothing; Enregistre's result is not needed
  // here because it has already told the user about any failure.
  if (dialog_seam().Run(sdRapport) == QDialog::Accepted && !sdRapport.selectedFiles().isEmpty()) {
    Enregistre(sdRapport.selectedFiles().first());
  }
}

bool TfRapport::Enregistre(const QString& file) {
  // Written aside and renamed: a failed save leaves an existing file as it was.
  QSaveFile out(file);
  const QByteArray bytes = text_.toUtf8();
  // Each step runs only if the previous one succeeded; a short write skips commit(), and QSaveFile
  // discards its temporary file when destroyed uncommitted, so the target is left untouched.
  if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) {
    return true;
  }
  MsgErreur(this, windowTitle(), QStringLiteral("Le rapport n'a pas pu être enregistré."),
            file + QStringLiteral("\n") + out.errorString());
  return false;
}

}  // namespace app
