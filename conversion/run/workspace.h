// The private folder of one run (mode 0700, in the user's temporary folder): it holds the
// working copy of the template and the private copy of the old dossier, so that nothing the
// engine does on open (probe, repair, old-format rebuild) can reach the user's own file. The
// folder and everything in it go away with the object, on every path.
#pragma once

#include <filesystem>
#include <system_error>

namespace conversion::run {

// The user's file could not be read (the workspace failing to take the copy is another matter).
class OriginalUnreadable : public std::system_error {
 public:
  using std::system_error::system_error;
};

class Workspace {
 public:
  // Makes a new folder under `parent`; throws std::system_error when none can be made.
  explicit Workspace(const std::filesystem::path& parent);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  // A new, empty, uniquely named file in the folder whose name starts with `prefix`.
  std::filesystem::path NewFile(std::string_view prefix) const;
  // Copies `original` into the folder under its own name, readable and writable by the owner
  // only, holes kept as holes. Throws OriginalUnreadable when `original` cannot be read or is no
  // regular file (a directory, a FIFO, a device), and std::filesystem::filesystem_error when the
  // copy cannot be written.
  std::filesystem::path PrivateCopy(const std::filesystem::path& original) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace conversion::run
