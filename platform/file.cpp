#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/io_faults.h"

namespace platform {
namespace {

// Share modes are kept in two ways. Whole-file flock locks separate exclusive handles from all
// others. Deny-write needs to know who writes: every handle with write access holds a shared
// open-file-description lock on one marker byte, every deny-write handle on another, far beyond
// any byte a database uses. An opener places its own markers first and then looks for the
// conflicting one held by others, so of two racing openers at least one sees the other.
constexpr off_t kWriterMarker = LLONG_MAX - 2;
constexpr off_t kDenyWriteMarker = LLONG_MAX - 1;

std::error_code errno_code(int e = errno) noexcept {
  return {e, std::generic_category()};
}

std::error_code shared_lock_byte(int fd, off_t at) noexcept {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return errno_code();
  return {};
}

// Whether another open file description holds any lock on [at, at + count).
std::error_code held_by_other(int fd, off_t at, off_t count, bool& held) noexcept {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = count;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno_code();
  held = fl.l_type != F_UNLCK;
  return {};
}

std::error_code take_share_locks(int fd, FileAccess access, FileShare share) noexcept {
  const int whole = share == FileShare::exclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd, whole | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? sharing_violation() : errno_code();
  }
  if (share == FileShare::exclusive) return {};  // nobody else holds the file
  const bool writes = access == FileAccess::read_write;
  const bool denies_write = share == FileShare::deny_write;
  if (writes) {
    if (auto ec = shared_lock_byte(fd, kWriterMarker)) return ec;
  }
  if (denies_write) {
    if (auto ec = shared_lock_byte(fd, kDenyWriteMarker)) return ec;
  }
  bool held = false;
  if (writes) {
    if (auto ec = held_by_other(fd, kDenyWriteMarker, 1, held)) return ec;
    if (held) return sharing_violation();
  }
  if (denies_write) {
    if (auto ec = held_by_other(fd, kWriterMarker, 1, held)) return ec;
    if (held) return sharing_violation();
  }
  return {};
}

// Whether some handle of ours (any share mode takes a whole-file lock) has the file open.
// Non-blocking, so that a FIFO of that name is not waited on.
bool open_by_a_handle(const std::filesystem::path& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

// The OS has no code for "not a regular file": FIFOs, sockets and devices get this one.
class FileTypeCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "platform.file"; }
  std::string message(int) const override { return "Not a regular file"; }
};

std::error_code file_type_error(mode_t mode) noexcept {
  if (S_ISREG(mode)) return {};
  return S_ISDIR(mode) ? is_a_directory() : not_a_regular_file();
}

bool has_write_bits(mode_t mode) noexcept {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool valid_range(uint64_t offset, uint64_t count) noexcept {
  return count > 0 && offset <= static_cast<uint64_t>(kWriterMarker) &&
         count <= static_cast<uint64_t>(kWriterMarker) - offset;
}

}  // namespace

std::error_code lock_conflict() noexcept {
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}
std::error_code not_locked() noexcept {
  return std::make_error_code(std::errc::invalid_argument);
}
std::error_code sharing_violation() noexcept {
  return std::make_error_code(std::errc::device_or_resource_busy);
}
std::error_code not_a_regular_file() noexcept {
  static const FileTypeCategory category;
  return {1, category};
}
std::error_code is_a_directory() noexcept {
  return std::make_error_code(std::errc::is_a_directory);
}

std::error_code regular_file_error(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_code();
  return file_type_error(st.st_mode);
}

File::~File() {
  (void)close();
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      access_(other.access_),
      watched_(other.watched_),
      sync_failure_(other.sync_failure_),
      own_locks_(std::move(other.own_locks_)),
      faults_(std::move(other.faults_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
    watched_ = other.watched_;
    sync_failure_ = other.sync_failure_;
    own_locks_ = std::move(other.own_locks_);
    faults_ = std::move(other.faults_);
  }
  return *this;
}

File File::create_always(const std::filesystem::path& path, std::error_code& ec) noexcept {
  ec.clear();
  if (file_exists(path)) {
    if ((ec = regular_file_error(path))) return {};
    if (open_by_a_handle(path)) {
      ec = sharing_violation();
      return {};
    }
    if ((ec = set_read_only(path, false))) return {};
    if (::unlink(path.c_str()) != 0) {
      ec = errno_code();
      return {};
    }
  }
  File file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666),
            FileAccess::read_write);
  if (!file.is_open()) {
    ec = errno_code();
    return {};
  }
  if ((ec = take_share_locks(file.fd_, FileAccess::read_write, FileShare::exclusive))) return {};
  file.watched_ = io_faults::watches(path);
  return file;
}

File File::open(const std::filesystem::path& path, FileAccess access, FileShare share,
                std::error_code& ec) noexcept {
  // Looked at before opening: opening a FIFO waits for a writer, opening a device may act on it.
  if ((ec = regular_file_error(path))) return {};
  // Non-blocking until the open file is known to be regular, in case the name was given to a
  // FIFO meanwhile.
  const int flags =
      (access == FileAccess::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  File file(::open(path.c_str(), flags), access);
  if (!file.is_open()) {
    ec = errno_code();
    return {};
  }
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0) {
    ec = errno_code();
    return {};
  }
  if ((ec = file_type_error(st.st_mode))) return {};
  const int status = ::fcntl(file.fd_, F_GETFL);
  if (status < 0 || ::fcntl(file.fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ec = errno_code();
    return {};
  }
  // The read-only attribute refuses writers even where the OS would let this user write.
  if (access == FileAccess::read_write && !has_write_bits(st.st_mode)) {
    ec = std::make_error_code(std::errc::permission_denied);
    return {};
  }
  if ((ec = take_share_locks(file.fd_, access, share))) return {};
  file.watched_ = io_faults::watches(path);
  return file;
}

File File::create_unnamed(const std::filesystem::path& folder, std::error_code& ec) noexcept {
  ec.clear();
  File file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666), FileAccess::read_write);
  if (!file.is_open()) {
    // Kernels or file systems without unnamed files say so in one of these ways.
    ec = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? unnamed_unsupported()
                                                                  : errno_code();
    return {};
  }
  if ((ec = take_share_locks(file.fd_, FileAccess::read_write, FileShare::exclusive))) return {};
  file.watched_ = io_faults::watches(folder);
  return file;
}

std::error_code File::link(const std::filesystem::path& path) noexcept {
  if (fd_ < 0) return errno_code(EBADF);
  if (auto ec = io_faults::next(IoKind::rename, path)) return ec;
  // Naming an open file by its descriptor needs a privilege the user lacks; through /proc it
  // does not.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != ENOENT || file_exists(self)) return errno_code();
  if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) return errno_code();
  return {};
}

std::error_code File::close() noexcept {
  if (fd_ < 0) return {};
  own_locks_.clear();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return errno_code();
  return {};
}

std::error_code File::size(uint64_t& out) const noexcept {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno_code();
  out = static_cast<uint64_t>(st.st_size);
  return {};
}

std::error_code File::set_size(uint64_t new_size) noexcept {
  if (new_size > static_cast<uint64_t>(LLONG_MAX)) return errno_code(EFBIG);
  if (watched_) {
    if (auto ec = io_faults::next(IoKind::truncate)) return ec;
  }
  while (::ftruncate(fd_, static_cast<off_t>(new_size)) != 0) {
    if (errno != EINTR) return errno_code();
  }
  return {};
}

std::error_code File::flush() noexcept {
  // After a failed sync the kernel may have dropped the pages it could not write and a second
  // sync would succeed over the hole: the first failure stands for the handle's life.
  if (sync_failure_) return sync_failure_;
  if (faults_ && faults_->fail_flush) return sync_failure_ = errno_code(EIO);
  if (watched_) {
    if (auto ec = io_faults::next(IoKind::sync)) return sync_failure_ = ec;
  }
  while (::fdatasync(fd_) != 0) {
    if (errno != EINTR) return sync_failure_ = errno_code();
  }
  return {};
}

std::error_code File::read_at(uint64_t offset, void* buffer, std::size_t count,
                              std::size_t& done) noexcept {
  done = 0;
  if (offset > static_cast<uint64_t>(LLONG_MAX) ||
      count > static_cast<uint64_t>(LLONG_MAX) - offset)
    return errno_code(EINVAL);
  if (watched_) {
    if (auto ec = io_faults::next(IoKind::read)) return ec;
  }
  auto* p = static_cast<char*>(buffer);
  const std::size_t chunk = faults_ && faults_->max_chunk > 0 ? faults_->max_chunk : count;
  while (done < count) {
    const ssize_t n =
        ::pread(fd_, p + done, std::min(count - done, chunk), static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code File::write_at(uint64_t offset, const void* buffer, std::size_t count) noexcept {
  const Piece piece{buffer, count};
  return write_at(offset, std::span<const Piece>(&piece, 1));
}

std::error_code File::write_at(uint64_t offset, std::span<const Piece> pieces) noexcept {
  std::size_t count = 0;
  for (const Piece& piece : pieces) count += piece.size;
  if (offset > static_cast<uint64_t>(LLONG_MAX) ||
      count > static_cast<uint64_t>(LLONG_MAX) - offset)
    return errno_code(EINVAL);
  if (faults_ && faults_->fail_writes_after >= 0 &&
      faults_->writes_done >= faults_->fail_writes_after &&
      (faults_->failing_writes < 0 || faults_->writes_failed < faults_->failing_writes)) {
    ++faults_->writes_failed;
    return errno_code(EIO);
  }
  if (watched_) {
    if (auto ec = io_faults::next(IoKind::write)) return ec;
  }
  const std::size_t chunk = faults_ && faults_->max_chunk > 0 ? faults_->max_chunk : count;
  // The pieces not yet written, as at most kMaxVector OS vectors, the first one cut where the
  // last call stopped.
  constexpr std::size_t kMaxVector = 64;
  iovec vector[kMaxVector];
  std::size_t piece = 0, within = 0, done = 0;
  while (done < count) {
    int used = 0;
    std::size_t room = std::min(count - done, chunk);
    for (std::size_t i = piece, skip = within;
         i < pieces.size() && used < static_cast<int>(kMaxVector) && room > 0; ++i, skip = 0) {
      const std::size_t take = std::min(pieces[i].size - skip, room);
      if (take == 0) continue;
      vector[used++] = {const_cast<char*>(static_cast<const char*>(pieces[i].data)) + skip, take};
      room -= take;
    }
    const ssize_t n = ::pwritev(fd_, vector, used, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) return errno_code(ENOSPC);
    done += static_cast<std::size_t>(n);
    for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t take = std::min(pieces[piece].size - within, left);
      left -= take;
      within += take;
      if (within == pieces[piece].size) {
        ++piece;
        within = 0;
      }
    }
    while (piece < pieces.size() && pieces[piece].size == 0) ++piece;
  }
  if (faults_) ++faults_->writes_done;
  return {};
}

bool File::overlaps_own_lock(uint64_t offset, uint64_t count) const {
  auto next = own_locks_.upper_bound(offset);
  if (next != own_locks_.end() && next->first < offset + count) return true;
  if (next == own_locks_.begin()) return false;
  const auto& [start, length] = *std::prev(next);
  return start + length > offset;
}

// Read-only handles cannot hold write locks, so they take a shared lock and then make sure no
// other handle holds any part of the range; as with the share markers, two racing handles may
// both fail, never both succeed.
std::error_code File::place_lock(uint64_t offset, uint64_t count) noexcept {
  struct flock fl {};
  fl.l_type = access_ == FileAccess::read_write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(count);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    return errno == EAGAIN || errno == EACCES ? lock_conflict() : errno_code();
  }
  if (access_ == FileAccess::read_write) return {};
  bool held = false;
  auto ec = held_by_other(fd_, fl.l_start, fl.l_len, held);
  if (!ec && !held) return {};
  fl.l_type = F_UNLCK;
  (void)::fcntl(fd_, F_OFD_SETLK, &fl);
  return ec ? ec : lock_conflict();
}

std::error_code File::lock(uint64_t offset, uint64_t count) noexcept {
  if (fd_ < 0) return errno_code(EBADF);
  if (!valid_range(offset, count)) return errno_code(EINVAL);
  if (overlaps_own_lock(offset, count)) return lock_conflict();
  if (auto ec = place_lock(offset, count)) return ec;
  try {
    own_locks_.emplace(offset, count);
  } catch (...) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(count);
    (void)::fcntl(fd_, F_OFD_SETLK, &fl);
    return std::make_error_code(std::errc::not_enough_memory);
  }
  return {};
}

std::error_code File::unlock(uint64_t offset, uint64_t count) noexcept {
  if (fd_ < 0) return errno_code(EBADF);
  auto it = own_locks_.find(offset);
  if (it == own_locks_.end() || it->second != count) return not_locked();
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(count);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) return errno_code();
  own_locks_.erase(it);
  return {};
}

std::error_code File::is_locked(uint64_t offset, uint64_t count, bool& locked) noexcept {
  locked = false;
  if (fd_ < 0) return errno_code(EBADF);
  if (!valid_range(offset, count)) return errno_code(EINVAL);
  if (overlaps_own_lock(offset, count)) {
    locked = true;
    return {};
  }
  return held_by_other(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), locked);
}

bool file_exists(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::error_code delete_file(const std::filesystem::path& path) noexcept {
  if (!file_exists(path)) return errno_code(ENOENT);
  if (is_read_only(path)) return errno_code(EACCES);
  if (open_by_a_handle(path)) return sharing_violation();
  if (::unlink(path.c_str()) != 0) return errno_code();
  return {};
}

std::error_code rename_file(const std::filesystem::path& from,
                            const std::filesystem::path& to) noexcept {
  if (!file_exists(from)) return errno_code(ENOENT);
  if (open_by_a_handle(from)) return sharing_violation();
  if (auto ec = io_faults::next(IoKind::rename, to)) return ec;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return errno_code();
  // File systems without RENAME_NOREPLACE.
  if (file_exists(to)) return errno_code(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  return {};
}

std::error_code replace_file(const std::filesystem::path& from,
                             const std::filesystem::path& to) noexcept {
  if (auto ec = io_faults::next(IoKind::rename, to)) return ec;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  return {};
}

std::error_code exchange_unsupported() noexcept {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code unnamed_unsupported() noexcept {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code exchange_files(const std::filesystem::path& a,
                               const std::filesystem::path& b) noexcept {
  // File systems that cannot swap say so in one of these ways (a test's injected fault too).
  const auto unsupported = [](int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; };
  if (auto ec = io_faults::next(IoKind::rename, b)) {
    return ec.category() == std::generic_category() && unsupported(ec.value())
               ? exchange_unsupported()
               : ec;
  }
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  return unsupported(errno) ? exchange_unsupported() : errno_code();
}

std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool* reading_failed) noexcept {
  bool reading = true;
  const auto failed = [&](std::error_code ec) {
    if (reading_failed) *reading_failed = reading;
    return ec;
  };
  // File::open refuses what is no regular file (a FIFO would block until a writer came).
  std::error_code ec;
  // Like a plain copy, it neither waits for nor keeps out other handles.
  File source = File::open(from, FileAccess::read_only, FileShare::deny_none, ec);
  if (ec) return failed(ec);
  struct stat st {};
  if (::fstat(source.native_handle(), &st) != 0) return failed(errno_code());
  reading = false;
  File copy = File::create_always(to, ec);
  if (ec) return failed(ec);
  constexpr std::size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) ec = std::make_error_code(std::errc::not_enough_memory);
  // Holes stay holes: a huge sparse file costs neither the time nor the space of its size.
  const off_t size = st.st_size;
  for (off_t at = 0; !ec && at < size;) {
    off_t data = ::lseek(source.native_handle(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no hole information here: copy everything
    off_t end = ::lseek(source.native_handle(), data, SEEK_HOLE);
    if (end < 0 || end > size) end = size;
    for (at = data; !ec && at < end;) {
      std::size_t done = 0;
      reading = true;
      const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, kChunk));
      if ((ec = source.read_at(static_cast<uint64_t>(at), buffer.get(), want, done))) break;
      if (done == 0) ec = std::make_error_code(std::errc::io_error);  // shrunk under us
      if (ec) break;
      reading = false;
      ec = copy.write_at(static_cast<uint64_t>(at), buffer.get(), done);
      at += static_cast<off_t>(done);
    }
  }
  reading = false;
  if (!ec) ec = copy.set_size(static_cast<uint64_t>(size));
  if (!ec) {
    // As the OS copy does, the copy gets the original's permissions (its read-only attribute).
    reading = false;
    if (::fchmod(copy.native_handle(), st.st_mode & 07777) != 0) ec = errno_code();
  }
  if (!ec) ec = copy.close();
  if (!ec) return {};
  (void)copy.close();
  ::unlink(to.c_str());  // no partial copy stays behind
  return failed(ec);
}

std::error_code file_stamp(const std::filesystem::path& path, FileStamp& stamp) noexcept {
  stamp = {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : errno_code();
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) noexcept {
  if (auto ec = io_faults::next(IoKind::sync, folder)) return ec;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_code();
  std::error_code ec;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      ec = errno_code();
      break;
    }
  }
  ::close(fd);
  return ec;
}

bool is_read_only(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !has_write_bits(st.st_mode);
}

std::error_code set_read_only(const std::filesystem::path& path, bool read_only) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_code();
  const mode_t mode = read_only ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                : (st.st_mode | S_IWUSR);
  if (::chmod(path.c_str(), mode & 07777) != 0) return errno_code();
  return {};
}

}  // namespace platform
