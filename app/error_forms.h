// The error report forms: TfErrExec (the general layout: picture, fixed text, details and a
// button that ends the application, while the main window flashes) and its descendant
// TfErrAppli used by the application error report.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace app {

class TfErrExec : public QDialog {
  Q_OBJECT

 public:
  explicit TfErrExec(QWidget* parent = nullptr);

  // Flash the main window while the form is shown.
  bool bFlash = false;

  QWidget* pTop = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QWidget* Panel3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Memo1 = nullptr;
  QPlainTextEdit* mMsg = nullptr;
  QWidget* pLeft = nullptr;
  QWidget* pRight = nullptr;
  QWidget* pBottom = nullptr;
  QPushButton* bQuitter = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  void FormShow();
  void FormClose();
  void Timer1Timer();
  void bQuitterClick();
};

class TfErrAppli : public TfErrExec {
  Q_OBJECT

 public:
  explicit TfErrAppli(QWidget* parent = nullptr);
};

}  // namespace app
