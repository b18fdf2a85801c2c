/*
 * The default seam runs dialogs with exec, beeps for every sound kind and alerts a window for half
 * a second. ScopedDialogSeam swaps the global pointer and restores the previous one, so nested
 * scopes unwind in reverse order.
 */
#include "app/dialog_seam.h"

#include <QApplication>
#include <QDialog>

namespace app {

namespace {
DialogSeam* current_seam = nullptr;
}

int DialogSeam::Run(QDialog& dialog) {
  return dialog.exec();
}

void DialogSeam::Sound(SystemSound) {
  QApplication::beep();
}

void DialogSeam::FlashWindow(QWidget* window, bool invert) {
  if (window && invert) QApplication::alert(window, 500);
}

DialogSeam& dialog_seam() {
  static DialogSeam desktop;
  return current_seam ? *current_seam : desktop;
}

ScopedDialogSeam::ScopedDialogSeam(DialogSeam& seam) : previous_(current_seam) {
  current_seam = &seam;
}

ScopedDialogSeam::~ScopedDialogSeam() {
  current_seam = previous_;
}

}  // namespace app
