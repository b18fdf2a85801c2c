// Shared set-up of the wizard's tests: one offscreen application, a scratch home whose
// configuration and documents folders the test controls, and a dialog seam that answers.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_seam.h"

namespace apptest {

// The application object of the test program, made once.
void ensure_application();

// A scratch HOME (and XDG_CONFIG_HOME) for one test, removed afterwards.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  std::filesystem::path root;
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path documents() const { return home() / "Documents"; }
  QString q(const std::filesystem::path& p) const { return QString::fromStdString(p.string()); }
  // Sets a value of the user's registry store.
  void set_registry(const std::string& key, const std::string& name, const std::string& value);

 private:
  std::string saved_home_, saved_config_;
  bool had_home_ = false, had_config_ = false;
};

void touch(const std::filesystem::path& file);

// Records every dialog, sound and flash; answers dialogs with the handler's result.
class RecordingSeam : public app::DialogSeam {
 public:
  std::function<int(QDialog&)> answer = [](QDialog&) { return 0; };
  std::vector<QString> dialogs;  // object names, in order
  std::vector<app::SystemSound> sounds;
  int flashes = 0;

  int Run(QDialog& dialog) override {
    dialogs.push_back(dialog.objectName());
    return answer(dialog);
  }
  void Sound(app::SystemSound sound) override { sounds.push_back(sound); }
  void FlashWindow(QWidget*, bool invert) override { flashes += invert ? 1 : 0; }
};

// Where the tests put pictures of the forms for a person to look at.
std::filesystem::path render_folder();

}  // namespace apptest
