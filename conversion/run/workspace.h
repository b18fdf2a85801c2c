// The private folder of one run (mode 0700, in the user's temporary folder): it holds the
// working copy of the template and the private copy of the old dossier, so that nothing the
// engine does on open (probe, repair, old-format rebuild) can reach the user's own file. The
// folder and everything in it go away with the object, on every path.
//
// A run that is killed cannot clean up after itself, so the folder carries what a later run
// needs to do it: the owner holds a lock on the folder for its whole life (the lock dies with
// the process), and before the publishing gives a file of the run a passing name beside the
// target, a note in the folder says which name and which files it may lead to. Every new
// workspace first removes the folders of dead runs and the files their notes name; a live run's
// folder and anything a run did not make are never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace platform {
class FolderLock;
}

namespace conversion::run {

// The user's file could not be read (the workspace failing to take the copy is another matter).
class OriginalUnreadable : public std::system_error {
 public:
  using std::system_error::system_error;
};

// A name the publishing gives a file of the run beside the target, for a moment: before the
// swap it leads to the new file, after it to the previous target.
struct PassingName {
  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t new_file = 0;  // inode of the new file
  std::uint64_t previous = 0;  // inode of the previous target (0: none)
};

class Workspace {
 public:
  // Removes what dead runs left in `parent` (see RemoveLeftovers), then makes a new folder
  // there; throws std::system_error when none can be made.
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

  // Notes the passing name before it is given (a note replaces the one before); error when
  // the note cannot be written. The note goes with the folder.
  std::error_code NotePassingName(const PassingName& name) const;

  // Removes from `parent` the workspaces of runs that are no longer alive (folders named as this
  // class names them, owned by this user, whose lock nobody holds), and the passing name each
  // one's note names when it still leads to one of the noted files. Answers how many workspaces
  // went. Where the file system keeps no locks nothing is removed: a live run could not be told.
  static int RemoveLeftovers(const std::filesystem::path& parent);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<platform::FolderLock> owner_;
};

}  // namespace conversion::run
