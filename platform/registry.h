// The per-user registry: string values under backslash-separated key paths, kept in a small
// INI-style text file of our own in the user's configuration folder.
//
//   ; comment
//   [Software\Orsenic\Tallvik Express]
//   DefaultFolderPath = /home/me/Tallvik
//
// A section names a key path (a leading backslash is optional); key paths and value names
// are matched without regard to ASCII case. Blanks around names and values are ignored; a
// value written between double quotes keeps its inner blanks. Lines that are neither a
// section, a comment nor name=value are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The store of the current user: <config folder>/ConvTvx2Qztv/registry.ini.
std::filesystem::path registry_file();

class Registry {
 public:
  explicit Registry(std::filesystem::path file = registry_file());

  const std::filesystem::path& file() const { return file_; }

  // The string value, or nullopt when the store, the key or the value does not exist.
  // Throws std::runtime_error when the store exists but cannot be read or is too large to
  // be one.
  std::optional<std::string> read_string(std::string_view key_path,
                                         std::string_view value_name) const;

  // Sets the value, creating the store, its folder, the key and the value as needed; other
  // lines of the file are kept as they are. The file is replaced atomically. Throws
  // std::invalid_argument for names or values that a line cannot hold, and
  // std::runtime_error when the store cannot be written.
  void write_string(std::string_view key_path, std::string_view value_name, std::string_view value);

 private:
  std::filesystem::path file_;
};

}  // namespace platform
