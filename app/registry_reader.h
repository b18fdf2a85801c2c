// LitRegistre: reads a string value of the current user's registry store.
#pragma once

#include <QString>

namespace app {

inline constexpr char kCleTallvikExpress[] = "\\Software\\Orsenic\\Tallvik Express";
inline constexpr char kCleQzTallvik[] = "\\Software\\Orsenic\\QZ Tallvik";
inline constexpr char kCleShellFolders[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The value of key_path (from the root of the user's store, starting with a backslash) and
// value_name, or default_value when the key or the value does not exist. The shell folder
// "Personal", unless the store sets it, is the desktop's documents folder. Nothing is
// written. Throws std::runtime_error when the store exists but cannot be read.
QString LitRegistre(const QString& key_path, const QString& value_name,
                    const QString& default_value);

}  // namespace app
