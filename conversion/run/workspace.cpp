#include "conversion/run/workspace.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/temp_file.h"

namespace conversion::run {

namespace fs = std::filesystem;

Workspace::Workspace(const fs::path& parent) {
  // mkdtemp makes the folder with mode 0700 under a name nobody could guess or hold before.
  std::string pattern = (parent / "Cv5XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), pattern);
  }
  folder_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ec;
  fs::remove_all(folder_, ec);  // nothing more can be done about a folder that stays
}

fs::path Workspace::NewFile(std::string_view prefix) const {
  return platform::create_temp_file(prefix, folder_);
}

fs::path Workspace::PrivateCopy(const fs::path& original) const {
  // A folder of its own, so that no name of the old dossier can meet the working file's.
  const fs::path folder = folder_ / "ancien";
  fs::create_directory(folder);
  const fs::path copy = folder / original.filename();
  bool reading = false;
  if (const std::error_code ec = platform::copy_file(original, copy, &reading)) {
    if (reading) throw OriginalUnreadable(ec, original.string());
    throw fs::filesystem_error("copie du dossier", original, copy, ec);
  }
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  return copy;
}

}  // namespace conversion::run
