// Temporary folder and unique temporary file names.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The user's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path temp_folder();

// Creates a new empty file "<prefix><hex>.tmp" in folder and answers its path. At most the
// first three characters of prefix are used; the name is one no file had (never reused).
// Throws std::system_error when the folder cannot take a new file.
std::filesystem::path create_temp_file(std::string_view prefix,
                                       const std::filesystem::path& folder = temp_folder());

}  // namespace platform
