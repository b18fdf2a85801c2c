// The file version that the build stamps into an executable, and its reader.
//
// The stamp is 16 bytes in the ELF section ".tvx_fileversion": the tag "TVXFVER1" followed by
// the major, minor, release and build numbers, each a little-endian 16-bit number.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;

  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

inline constexpr char kFileVersionSection[] = ".tvx_fileversion";

// The stamped version of the ELF file at path; 0.0.0.0 when the file cannot be read, is not
// an ELF file, or carries no (well-formed) stamp. Never throws for the file's contents.
FileVersion read_file_version(const std::filesystem::path& path);

}  // namespace platform

// Defines the stamp of the program it is compiled into; use once per executable.
// clang-format off
#define TVX_FILE_VERSION_STAMP(MAJOR, MINOR, RELEASE, BUILD)                          \
  [[gnu::used, gnu::section(".tvx_fileversion")]] static const unsigned char          \
      tvx_file_version_stamp[16] = {'T', 'V', 'X', 'F', 'V', 'E', 'R', '1',            \
                                    (MAJOR) & 0xFF, ((MAJOR) >> 8) & 0xFF,             \
                                    (MINOR) & 0xFF, ((MINOR) >> 8) & 0xFF,             \
                                    (RELEASE) & 0xFF, ((RELEASE) >> 8) & 0xFF,         \
                                    (BUILD) & 0xFF, ((BUILD) >> 8) & 0xFF}
// clang-format on
