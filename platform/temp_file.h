// Temporary folder, unique temporary file names, and temporary files that leave no name behind.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file.h"

namespace platform {

// The user's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path temp_folder();

// Creates a new empty file "<prefix><hex>.tmp" in folder and answers its path. At most the
// first three characters of prefix are used; the name is one no file had (never reused).
// Throws std::system_error when the folder cannot take a new file.
std::filesystem::path create_temp_file(std::string_view prefix,
                                       const std::filesystem::path& folder = temp_folder());

// Creates a new empty file "<file>.<tag>-<hex>" beside file and answers its path; errors as
// create_temp_file.
std::filesystem::path create_file_beside(const std::filesystem::path& file, std::string_view tag);

// Opens a new temporary file in `folder`, for reading and writing with exclusive sharing, that
// no name leads to: it lives, unseen, until its handle closes, so a process that dies leaves
// nothing behind. Where the file system cannot make a file without a name, a uniquely named one
// ("VOD<hex>.tmp") is made and its name taken away at once.
File create_nameless_temp_file(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace platform
