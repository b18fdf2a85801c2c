/*
 * Takes an exclusive, non-blocking flock on the folder's own descriptor and retries every 20 ms.
 * The descriptor stays open only while the lock is held, so fd_ doubles as the Held() flag.
 * Names() compares its device and inode with a fresh lstat of a path. The destructor releases the
 * lock by closing.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file.h"

namespace platform {

FolderLock::FolderLock(const std::filesystem::path& folder, int attempts) noexcept {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = {errno, std::generic_category()};
    return;
  }
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) {
      // Network file systems without whole-file locks: nothing to coordinate with.
      if (e == ENOLCK || e == EOPNOTSUPP || e == EBADF) break;
      error_ = {e, std::generic_category()};
      break;
    }
    // Attempts count tries, not waits: with attempts 1 the first refusal fails, and the default
    // 1500 gives about 30 s.
    if (attempt + 1 >= attempts) {
      error_ = sharing_violation();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd_);
  fd_ = -1;
}

bool FolderLock::Names(const std::filesystem::path& folder) const noexcept {
  struct stat held {}, named {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || held.st_nlink == 0) return false;
  return ::lstat(folder.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace platform
