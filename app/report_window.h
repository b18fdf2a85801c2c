// TfRapport, the window behind the conversion form's "Détails…" button: the end report of a
// finished run as French text, readable and selectable, with a button that saves it as a text
// file (UTF-8) wherever the user chooses.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace app {

class TfRapport : public QDialog {
  Q_OBJECT

 public:
  TfRapport(const QString& text, QWidget* owner = nullptr);

  QPlainTextEdit* mRapport = nullptr;
  QPushButton* bEnregistrer = nullptr;
  QPushButton* bFermer = nullptr;

  void bEnregistrerClick();
  // Writes the report to `file`; says why it could not in a message to the user.
  bool Enregistre(const QString& file);

 private:
  QString text_;
};

}  // namespace app
