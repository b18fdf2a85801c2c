// The user's standard folders as the desktop names them (XDG base and user directories).
#pragma once

#include <filesystem>

namespace platform {

// The user's home folder: $HOME, else the account's home from the password database;
// empty when neither is known.
std::filesystem::path home_folder();

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config; empty when no home is known.
std::filesystem::path config_folder();

// The desktop's documents folder: XDG_DOCUMENTS_DIR of <config>/user-dirs.dirs, else
// <home>/Documents; empty when no home is known. The folder need not exist.
std::filesystem::path documents_folder();

}  // namespace platform
