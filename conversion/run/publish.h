// Puts the finished working file at the target's name without ever leaving a half-written file
// there: the bytes go to a new file created exclusively in the target's folder, which is synced,
// checked against the working file (size and checksum), renamed onto the target, and the folder
// synced. On any failure the target is as it was (absent, or the previous file) and the new file
// is removed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file.h"

namespace conversion::run {

struct PublishResult {
  bool ok = false;
  std::string error;  // what failed, for the terminal and the logs of tests
};

// `faults`, when given, disturbs the new file's writes, its flush and the rename.
PublishResult publish_file(const std::filesystem::path& working,
                           const std::filesystem::path& target,
                           std::shared_ptr<platform::FileFaults> faults = nullptr);

}  // namespace conversion::run
