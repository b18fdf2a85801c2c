// TfAnc, the base of the program's forms: it sees key presses before its controls (for the
// Ctrl+Right / Ctrl+Left underscore-run selection), shows hints, and takes the desktop's
// message font when the desktop names one. Also the application's main form.
#pragma once

#include <QDialog>
#include <QFont>

class QWidget;

namespace app {

// The application's main form (the first form created as such), or null.
QWidget* main_form();
void set_main_form(QWidget* form);

// The forms' designed font: Tahoma 8 pt, or the nearest face the desktop has.
QFont designed_font();

class TfAnc : public QDialog {
  Q_OBJECT

 public:
  // A form without a parent gets the application's main form as its owner window, unless
  // it is to be the main form itself.
  explicit TfAnc(QWidget* parent = nullptr, bool owned_by_main_form = true);

  // The key handler: answers true when it consumed the key.
  bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
};

}  // namespace app
