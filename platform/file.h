// Files the way the engine expects them from the desktop platform it was designed for: share
// modes checked at open, exclusive byte-range locks owned by one open handle, a read-only
// attribute, and positioned transfers that always move the whole count.
//
// Errors are reported as std::error_code values (errno, generic category), so callers can show
// both the OS code and its message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <system_error>

namespace platform {

enum class FileAccess { read_only, read_write };

// What other handles opened on the same file may do while this one is open.
enum class FileShare {
  exclusive,   // no other handle at all
  deny_write,  // other handles may read, none may write
  deny_none,   // other handles may read and write
};

// Lets a test disturb the transfers of the handles it is attached to. The real transfer code
// runs; only the amount the "OS" moves per call and the outcome of whole writes and flushes are
// changed. (Faults over every file of a process: platform/io_faults.h.)
struct FileFaults {
  // Above 0: every OS call moves at most this many bytes (forces the short-transfer loops).
  std::size_t max_chunk = 0;
  // At 0 or above: once this many whole writes have succeeded, the following writes fail (EIO).
  long fail_writes_after = -1;
  // How many writes fail once failing started; below 0 means every later write.
  long failing_writes = -1;
  // Flushing fails (EIO).
  bool fail_flush = false;

  long writes_done = 0;
  long writes_failed = 0;
};

class File {
 public:
  File() noexcept = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Creates an empty file for reading and writing with exclusive sharing. An existing file is
  // deleted first (its read-only attribute cleared), unless another handle has it open; a
  // directory, FIFO, socket or device of that name is refused, never removed.
  static File create_always(const std::filesystem::path& path, std::error_code& ec) noexcept;
  // Opens an existing file. Fails with a sharing violation (EBUSY) when the access or share mode
  // conflicts with a handle already open on the file, and with EACCES when write access is asked
  // for a file with the read-only attribute. Anything but a regular file is refused before it is
  // opened (see regular_file_error), so a FIFO or a device is never waited on or touched.
  static File open(const std::filesystem::path& path, FileAccess access, FileShare share,
                   std::error_code& ec) noexcept;
  // Creates a file without a name on the file system of `folder`, for reading and writing with
  // exclusive sharing: it disappears when closed, or when the process dies, unless link() gave
  // it a name first, so a file being prepared never stands half-written under any name. Fails
  // with unnamed_unsupported() where the file system cannot hold such files.
  static File create_unnamed(const std::filesystem::path& folder, std::error_code& ec) noexcept;

  // Gives a file made by create_unnamed the name `path` (in its folder); fails with EEXIST when
  // the name is taken, never replacing anything. A rename as far as the fault hook is concerned.
  std::error_code link(const std::filesystem::path& path) noexcept;

  bool is_open() const noexcept { return fd_ >= 0; }
  FileAccess access() const noexcept { return access_; }
  int native_handle() const noexcept { return fd_; }

  // Closing drops every byte-range lock of this handle.
  std::error_code close() noexcept;

  std::error_code size(uint64_t& out) const noexcept;
  std::error_code set_size(uint64_t new_size) noexcept;
  // Writes the file's data to the device.
  std::error_code flush() noexcept;

  // Reads count bytes at offset, repeating short reads; done ends below count only when the end
  // of the file came first (the caller decides how to fill the rest).
  std::error_code read_at(uint64_t offset, void* buffer, std::size_t count,
                          std::size_t& done) noexcept;
  // Writes count bytes at offset; a short write is repeated until the whole count is written.
  std::error_code write_at(uint64_t offset, const void* buffer, std::size_t count) noexcept;
  // Writes the pieces one after the other from offset in as few OS calls as it can (one when
  // nothing is cut short); one write as far as the fault hook is concerned.
  struct Piece {
    const void* data;
    std::size_t size;
  };
  std::error_code write_at(uint64_t offset, std::span<const Piece> pieces) noexcept;

  // Byte-range locks, exclusive and owned by this handle: locking fails at once (lock_conflict)
  // when any byte of the range is locked by another handle or already by this one; unlocking
  // must name exactly a range locked before (else not_locked).
  std::error_code lock(uint64_t offset, uint64_t count) noexcept;
  std::error_code unlock(uint64_t offset, uint64_t count) noexcept;
  // Whether locking the range would fail now; changes no lock.
  std::error_code is_locked(uint64_t offset, uint64_t count, bool& locked) noexcept;

  void set_faults(std::shared_ptr<FileFaults> faults) noexcept { faults_ = std::move(faults); }

 private:
  explicit File(int fd, FileAccess access) noexcept : fd_(fd), access_(access) {}
  bool overlaps_own_lock(uint64_t offset, uint64_t count) const;
  std::error_code place_lock(uint64_t offset, uint64_t count) noexcept;

  int fd_ = -1;
  FileAccess access_ = FileAccess::read_only;
  bool watched_ = false;  // counted by the process-wide fault hook
  // A failed sync may have dropped written data; no later sync of this handle may say otherwise.
  std::error_code sync_failure_;
  std::map<uint64_t, uint64_t> own_locks_;  // offset -> count
  std::shared_ptr<FileFaults> faults_;
};

// The error a lock request gets when the range is held (by another handle or this one).
std::error_code lock_conflict() noexcept;
// The error an unlock gets for a range this handle did not lock.
std::error_code not_locked() noexcept;
// The error an open gets when another handle's share mode or access forbids it.
std::error_code sharing_violation() noexcept;
// The error an open gets for a path that names a FIFO, a socket or a device. A directory gets
// EISDIR (is_a_directory).
std::error_code not_a_regular_file() noexcept;
std::error_code is_a_directory() noexcept;
// Why the path cannot be opened as a file: is_a_directory, not_a_regular_file, or the error of
// looking at it (ENOENT for a missing one); none for a regular file (symbolic links followed).
std::error_code regular_file_error(const std::filesystem::path& path) noexcept;

bool file_exists(const std::filesystem::path& path) noexcept;
std::error_code delete_file(const std::filesystem::path& path) noexcept;
// Renames a file; fails when the new name already exists.
std::error_code rename_file(const std::filesystem::path& from,
                            const std::filesystem::path& to) noexcept;

// Gives the file `from` the name `to` in one step, replacing a file of that name if there is one:
// at every moment `to` names either the old file or the new one. Both must lie on one file system.
std::error_code replace_file(const std::filesystem::path& from,
                             const std::filesystem::path& to) noexcept;
// Swaps the files two names lead to, in one step; both must exist on one file system. Answers
// exchange_unsupported() where the file system cannot (and when the fault hook injects EINVAL,
// ENOSYS or EOPNOTSUPP, so that tests can take that way).
std::error_code exchange_files(const std::filesystem::path& a,
                               const std::filesystem::path& b) noexcept;
std::error_code exchange_unsupported() noexcept;
// The error create_unnamed answers where files without a name cannot be made.
std::error_code unnamed_unsupported() noexcept;

// Copies a regular file's bytes to a new file `to` (an existing one is replaced), through File
// handles, with the original's permissions; a failed copy leaves no `to` behind. Anything but a
// regular file is refused before it is opened (see regular_file_error). `reading_failed`, when
// given, tells whether the error came from `from`.
std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool* reading_failed = nullptr) noexcept;

// What tells cheaply whether a name still leads to the same, unwritten file: which file it is,
// its size and when it was last written.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// A missing file gives a stamp that does not exist, and no error.
std::error_code file_stamp(const std::filesystem::path& path, FileStamp& stamp) noexcept;

// Writes a folder's entries to the device, so that a rename in it survives a crash.
std::error_code sync_folder(const std::filesystem::path& folder) noexcept;

// The read-only attribute is the absence of every write permission bit.
bool is_read_only(const std::filesystem::path& path) noexcept;
// Setting clears every write bit; clearing gives the owner write permission back.
std::error_code set_read_only(const std::filesystem::path& path, bool read_only) noexcept;

}  // namespace platform
