/*
 * Sets up state that a whole test process shares: one offscreen QApplication made on first need
 * and never destroyed, and a scratch folder under the system temporary path that HOME and
 * XDG_CONFIG_HOME point to while a ScratchHome lives. When the ScratchHome is destroyed, the
 * previous variables are restored or unset and the folder is removed. Small helpers create a
 * one-byte file and the render folder, and the LeakSanitizer defaults hide leaks reported in the
 * font library.
 */
#include "app_test_support.h"

#include <QApplication>
#include <cstdlib>
#include <fstream>

#include "platform/random.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace apptest {

void ensure_application() {
  // A second call finds the application already made and does nothing.
  if (QApplication::instance()) return;
  // The offscreen platform is set only when none is chosen, so a platform named by the environment
  // wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // These are static because QApplication keeps references to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the toolkit's thread data is gone by the time static objects die.
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

ScratchHome::ScratchHome()
    : root(fs::temp_directory_path() /
           ("tvx-app-" + std::to_string(platform::random_below(1u << 30)))) {
  fs::create_directories(home());
  // Whether each variable was set is remembered, so the destructor can unset it rather than set it
  // to a saved empty value.
  if (const char* h = std::getenv("HOME")) had_home_ = true, saved_home_ = h;
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) had_config_ = true, saved_config_ = c;
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
}

ScratchHome::~ScratchHome() {
  had_home_ ? ::setenv("HOME", saved_home_.c_str(), 1) : ::unsetenv("HOME");
  had_config_ ? ::setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1)
              : ::unsetenv("XDG_CONFIG_HOME");
  std::error_code ec;
  // Owner permissions are added back first, so remove_all can enter folders that a test made
  // unreadable; the error_code overloads keep the destructor from throwing.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

void ScratchHome::set_registry(const std::string& key, const std::string& name,
                               const std::string& value) {
  platform::Registry().write_string(key, name, value);
}

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  // The file is truncated and holds the single byte "x".
  std::ofstream(file, std::ios::binary) << "x";
}

fs::path render_folder() {
  // TVX_BINARY_DIR is a macro fixed when the build is configured.
  const fs::path folder = fs::path(TVX_BINARY_DIR) / "renders";
  fs::create_directories(folder);
  return folder;
}

}  // namespace apptest

// The font library keeps a cache for the whole process that the sanitizer counts as a leak.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
