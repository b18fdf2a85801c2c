// An exclusive lock on a folder between the processes of this program: held for a few steps
// that must not interleave with another process's (looking at a name in the folder and then
// renaming onto it), or for a whole run by the owner of a private folder, so that others can
// tell a live owner's folder from one a dead process left. The lock lives on the folder itself,
// so nothing is added to it, and it goes with the process that holds it.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

class FolderLock {
 public:
  // Waits up to `attempts` × 20 ms for the lock; when it cannot be had, Error() says why
  // (sharing_violation() while another process holds it). Where the file system keeps no such
  // locks, the object holds nothing and reports no error.
  explicit FolderLock(const std::filesystem::path& folder, int attempts = 1500) noexcept;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const std::error_code& Error() const noexcept { return error_; }
  // Whether the lock is held (false where the file system keeps no locks).
  bool Held() const noexcept { return fd_ >= 0; }
  // Whether `folder` still names the folder the lock is on: a folder removed or replaced
  // between its opening and the locking is not the one the caller meant.
  bool Names(const std::filesystem::path& folder) const noexcept;

 private:
  int fd_ = -1;
  std::error_code error_;
};

}  // namespace platform
