/*
 * Finds the user's home, configuration and documents folders. It uses environment variables, then
 * the password database, then user-dirs.dirs. documents_folder calls home_folder and
 * config_folder, then asks configured_documents for a configured path, and falls back to
 * <home>/Documents.
 */
#include "platform/user_dirs.h"

#include "platform/text_util.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace platform {

namespace {

// The user-dirs file is a few lines; anything far larger is not one.
constexpr std::uintmax_t kMaxUserDirsFile = 64 * 1024;

// Reads XDG_DOCUMENTS_DIR from a user-dirs.dirs file: a shell-style line
// XDG_DOCUMENTS_DIR="$HOME/Some/Folder" or with an absolute path. Empty when absent.
std::filesystem::path configured_documents(const std::filesystem::path& file,
                                           const std::filesystem::path& home) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A missing, unreadable or oversized file gives an empty path, and documents_folder then falls
  // back to <home>/Documents.
  if (ec || size > kMaxUserDirsFile) return {};
  std::ifstream in(file);
  std::string line;
  std::filesystem::path found;
  while (std::getline(in, line)) {
    std::string_view l = trim(line);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // A commented-out line such as "# XDG_DOCUMENTS_DIR=..." is skipped; found is overwritten, so
    // the last valid line wins.
    if (!l.starts_with(kKey)) continue;
    std::string_view v = l.substr(kKey.size());
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    if (v.starts_with("$HOME")) {
      std::string_view rest = v.substr(5);
      // "$HOMEX" is rejected, "$HOME" alone gives home, and "$HOME//Docs" gives home/"Docs".
      if (!rest.empty() && rest.front() != '/') continue;
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (home.empty()) continue;
      // The leading slashes are stripped because home / "/Docs" would throw away home and give
      // "/Docs".
      found = rest.empty() ? home : home / std::string(rest);
    } else if (v.starts_with('/')) {
      // A value that is neither $HOME-based nor absolute is ignored.
      found = std::string(v);
    }
  }
  return found;
}

}  // namespace

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return {};
}

std::filesystem::path config_folder() {
  // A relative XDG_CONFIG_HOME is ignored, and <home>/.config is used instead.
  if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir == '/') return dir;
  const auto home = home_folder();
  return home.empty() ? home : home / ".config";
}

std::filesystem::path documents_folder() {
  const auto home = home_folder();
  const auto config = config_folder();
  if (!config.empty()) {
    if (auto dir = configured_documents(config / "user-dirs.dirs", home); !dir.empty()) return dir;
  }
  return home.empty() ? home : home / "Documents";
}

}  // namespace platform
