// Temporary folder, unique temporary file names, and temporary files that leave no name behind.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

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

// Takes the name away from a temporary file that is open: the file lives on, unseen, until its
// last handle closes, so a process that dies leaves nothing behind. Unlike delete_file
// (platform/file.h) it does not refuse a file open by a handle; that is its purpose.
std::error_code forget_temp_file_name(const std::filesystem::path& path) noexcept;

}  // namespace platform
