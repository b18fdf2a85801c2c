// The one road by which the program's modal dialogs, system sounds and window flashing reach
// the desktop. Tests install their own seam to answer dialogs without a person.
#pragma once

class QDialog;
class QWidget;

namespace app {

enum class SystemSound { kExclamation, kQuestion, kHand };

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;
  // Shows the dialog modally and answers its result code.
  virtual int Run(QDialog& dialog);
  virtual void Sound(SystemSound sound);
  // Draws the user's attention to a window once (invert) or lets it rest (!invert).
  virtual void FlashWindow(QWidget* window, bool invert);
};

// The seam in force: the desktop's, unless a ScopedDialogSeam replaced it.
DialogSeam& dialog_seam();

// Puts a seam in force for its lifetime (user-interface thread only).
class ScopedDialogSeam {
 public:
  explicit ScopedDialogSeam(DialogSeam& seam);
  ~ScopedDialogSeam();
  ScopedDialogSeam(const ScopedDialogSeam&) = delete;
  ScopedDialogSeam& operator=(const ScopedDialogSeam&) = delete;

 private:
  DialogSeam* previous_;
};

}  // namespace app
