/*
 * Wraps one platform file handle as the database file: create, open, close, positioned reads and
 * writes, size, flush and byte-range locks. Each operation raises a VOD error carrying the file
 * name and the OS error text. Every I/O call first checks that the file is open, and most retry
 * once after ReopenDatabaseFile, which closes the handle and opens the same name again with the
 * stored access and share modes. FPosition is bookkeeping only: reads and writes take explicit
 * positions, and FPosition records where the last one ended for messages and for GetPosition. The
 * fault object set by SetFaults is attached to every handle taken later.
 */
#include "engine/storage/database_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/storage/byte_io.h"
#include "engine/storage/database_header.h"
#include "engine/storage/vod_exception.h"
#include "platform/temp_file.h"
#include "platform/file_holes.h"

namespace vod {
namespace {

// Any mode other than amReadOnly opens the file read-write.
platform::FileAccess ToFileAccess(TVODAccessMode mode) {
  return mode == amReadOnly ? platform::FileAccess::read_only : platform::FileAccess::read_write;
}

// Values outside the cases map to deny_none; OpenFile has already refused them.
platform::FileShare ToFileShare(TVODShareMode mode) {
  switch (mode) {
    case smExclusive:
      return platform::FileShare::exclusive;
    case smShareDenyWrite:
      return platform::FileShare::deny_write;
    case smShareDenyNone:
      break;
  }
  return platform::FileShare::deny_none;
}

// Lock errors that mean the handle (typically on a network share) is broken rather than that the
// range is held. They are reported as success so that a lost connection does not stall the
// engine behind its lock retries.
bool IsCriticalLockError(const std::error_code& ec) {
  switch (ec.value()) {
    case EBADF:
    case EIO:
    case ESTALE:
    case ENOLCK:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// A name that is no regular file gets a plain message rather than an OS code.
void RaiseIfNotRegular(int nativeError, const std::string& fileName, const std::error_code& ec) {
  // For any other error this returns normally, and the caller raises its generic message with the
  // OS code.
  if (ec == platform::is_a_directory()) RaiseVOD(nativeError, "'%s' is a directory", fileName);
  if (ec == platform::not_a_regular_file())
    RaiseVOD(nativeError, "'%s' is not a regular file", fileName);
}

}  // namespace

TVODDatabaseFile::~TVODDatabaseFile() = default;

void TVODDatabaseFile::CheckOpened(const char* operation) const {
  if (!FIsOpened)
    RaiseVOD(30376, "Cannot perform this operation (%s) on a closed file", std::string(operation));
}

void TVODDatabaseFile::CheckClosed(const char* operation) const {
  if (FIsOpened)
    RaiseVOD(30377, "Cannot perform this operation (%s) on a opened file", std::string(operation));
}

// The current handle gets the fault object now. TakeHandle and ReopenDatabaseFile attach it to
// every later handle.
void TVODDatabaseFile::SetFaults(std::shared_ptr<platform::FileFaults> faults) {
  FFaults = std::move(faults);
  FHandle.set_faults(FFaults);
}

// Shared end of the create, temp-file and open paths: the handle is replaced, and the
// critical-lock flag and the position start over.
void TVODDatabaseFile::TakeHandle(platform::File handle, const std::string& fileName,
                                  TVODAccessMode accessMode, TVODShareMode shareMode) {
  handle.set_faults(FFaults);
  FHandle = std::move(handle);
  FFileName = fileName;
  FAccessMode = accessMode;
  FShareMode = shareMode;
  FIsOpened = true;
  FWasCriticalError = false;
  FPosition = 0;
}

void TVODDatabaseFile::CreateAndOpenFile(const std::string& fileName) {
  CheckClosed("CreateFile");
  if (fileName.empty()) RaiseVOD(30374, "Cannot create file with blank FileName");
  std::error_code ec;
  platform::File handle = platform::File::create_always(fileName, ec);
  if (ec) {
    RaiseIfNotRegular(30361, fileName, ec);
    RaiseVOD(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", fileName,
             ec.value(), ec.message());
  }
  TakeHandle(std::move(handle), fileName, amReadWrite, smExclusive);
}

void TVODDatabaseFile::CreateTemporaryFile(const std::string& folder) {
  CheckClosed("CreateFile");
  std::error_code ec;
  platform::File handle = platform::create_nameless_temp_file(folder, ec);
  if (ec)
    RaiseVOD(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", folder,
             ec.value(), ec.message());
  // The file has no name of its own, so the folder is stored as FFileName and appears in later
  // messages.
  TakeHandle(std::move(handle), folder, amReadWrite, smExclusive);
}

void TVODDatabaseFile::OpenFile(const std::string& fileName, TVODAccessMode accessMode,
                                TVODShareMode shareMode) {
  CheckClosed("OpenFile");
  // Both modes are checked before the platform call, because values outside the enumerators can
  // reach this point.
  if (accessMode != amReadOnly && accessMode != amReadWrite)
    RaiseVOD(30366, "Unknown Access mode: '%d'", static_cast<int>(accessMode));
  if (shareMode != smExclusive && shareMode != smShareDenyNone && shareMode != smShareDenyWrite)
    RaiseVOD(30367, "Unknown Share mode: '%d'", static_cast<int>(shareMode));
  std::error_code ec;
  platform::File handle =
      platform::File::open(fileName, ToFileAccess(accessMode), ToFileShare(shareMode), ec);
  if (ec) {
    RaiseIfNotRegular(30364, fileName, ec);
    RaiseVOD(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", fileName, ec.value(),
             ec.message());
  }
  TakeHandle(std::move(handle), fileName, accessMode, shareMode);
}

void TVODDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  // The file counts as closed even when closing raises, so CloseFile cannot be called again on the
  // same handle.
  FIsOpened = false;
  if (auto ec = FHandle.close())
    RaiseVOD(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", FFileName,
             ec.value(), ec.message());
}

void TVODDatabaseFile::DeleteFile(const std::string& fileName) {
  CheckClosed("DeleteFile");
  if (auto ec = platform::delete_file(fileName))
    RaiseVOD(30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", fileName,
             ec.value(), ec.message());
}

void TVODDatabaseFile::RenameFile(const std::string& oldName, const std::string& newName) {
  // No open or closed check: renaming works whatever state this object is in.
  if (auto ec = platform::rename_file(oldName, newName))
    RaiseVOD(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s", oldName,
             newName, ec.value(), ec.message());
}

bool TVODDatabaseFile::ReopenDatabaseFile() {
  uint64_t size = 0;
  // A handle that is open and still answers a size query is kept and counts as success.
  if (FHandle.is_open() && !FHandle.size(size)) return true;
  // Up to 3 reopen attempts with 1 s between them, so at most about 2 s of waiting. The old
  // handle's close error is ignored.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    (void)FHandle.close();
    std::error_code ec;
    platform::File handle =
        platform::File::open(FFileName, ToFileAccess(FAccessMode), ToFileShare(FShareMode), ec);
    if (!ec) {
      handle.set_faults(FFaults);
      FHandle = std::move(handle);
      return true;
    }
  }
  return false;
}

int64_t TVODDatabaseFile::SizeForMessage() {
  uint64_t size = 0;
  // -1 marks an unknown size, so a message can still be built while the handle is failing.
  if (FHandle.size(size)) return -1;
  return static_cast<int64_t>(size);
}

void TVODDatabaseFile::RaisePosition(int nativeError, int64_t position) {
  RaiseVOD(nativeError,
           "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
           position, FFileName, FPosition, SizeForMessage());
}

uint32_t TVODDatabaseFile::ReadBuffer(void* buffer, int nativeError, int64_t position,
                                      uint32_t count) {
  CheckOpened("ReadBuffer");
  if (position < 0) RaisePosition(nativeError, position);
  std::size_t done = 0;
  auto read = [&] { return FHandle.read_at(static_cast<uint64_t>(position), buffer, count, done); };
  std::error_code ec = read();
  // The first retry comes after a reopen. If the read still fails, the lock query below runs and
  // the read is tried a third time.
  if (ec && ReopenDatabaseFile()) ec = read();
  if (ec) {
    // Another process's lock may have been in the way for a moment.
    (void)IsRegionLocked(count, position);
    ec = read();
  }
  if (ec) {
    // FDiskFailures counts each I/O failure that is raised, here and in the write, size, truncate
    // and flush paths.
    ++FDiskFailures;
    RaiseVOD(nativeError,
             "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = "
             "%d, ErrorCode:%d. ErrorMessage: %s",
             FFileName, position, count, FPosition, SizeForMessage(), ec.value(), ec.message());
  }
  // The position ends after the bytes actually read, not after count.
  FPosition = position + static_cast<int64_t>(done);
  return static_cast<uint32_t>(done);
}

void TVODDatabaseFile::WriteBuffer(const void* buffer, int nativeError, int64_t position,
                                   uint32_t count) {
  const platform::File::Piece piece{buffer, count};
  WriteBuffers(std::span(&piece, 1), nativeError, position);
}

void TVODDatabaseFile::WriteBuffers(std::span<const platform::File::Piece> pieces, int nativeError,
                                    int64_t position) {
  CheckOpened("WriteBuffer");
  if (position < 0) RaisePosition(nativeError, position);
  int64_t count = 0;
  // count sums every piece and serves both the message and the new position. All pieces go out in
  // one write_at call at position.
  for (const platform::File::Piece& piece : pieces) count += static_cast<int64_t>(piece.size);
  auto write = [&] { return FHandle.write_at(static_cast<uint64_t>(position), pieces); };
  std::error_code ec = write();
  // Writes get a single retry after a reopen, without the lock query that reads use.
  if (ec && ReopenDatabaseFile()) ec = write();
  if (ec) {
    ++FDiskFailures;
    RaiseVOD(nativeError,
             "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = "
             "%d, ErrorCode:%d. ErrorMessage: %s",
             FFileName, position, count, FPosition, SizeForMessage(), ec.value(), ec.message());
  }
  FPosition = position + count;
}

int64_t TVODDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  uint64_t size = 0;
  std::error_code ec = FHandle.size(size);
  if (ec && ReopenDatabaseFile()) ec = FHandle.size(size);
  if (ec) {
    ++FDiskFailures;
    RaiseVOD(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
             FFileName, ec.value(), ec.message());
  }
  return static_cast<int64_t>(size);
}

void TVODDatabaseFile::SetSize(int64_t newSize) {
  CheckOpened("SetSize");
  // A negative size becomes invalid_argument without touching the handle. It is neither retried
  // nor counted as a disk failure.
  std::error_code ec = newSize < 0 ? std::make_error_code(std::errc::invalid_argument)
                                   : FHandle.set_size(static_cast<uint64_t>(newSize));
  if (ec && newSize >= 0 && ReopenDatabaseFile())
    ec = FHandle.set_size(static_cast<uint64_t>(newSize));
  if (ec) {
    if (newSize >= 0) ++FDiskFailures;
    RaiseVOD(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
             FFileName, newSize, ec.value(), ec.message());
  }
}

int64_t TVODDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  return FPosition;
}

void TVODDatabaseFile::SetPosition(int64_t position) {
  CheckOpened("SetPosition");
  // Only the bookkeeping position moves; nothing reaches the handle.
  if (position < 0) RaisePosition(30372, position);
  FPosition = position;
}

void TVODDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  std::error_code ec = FHandle.flush();
  if (ec && ReopenDatabaseFile()) ec = FHandle.flush();
  if (ec) {
    ++FDiskFailures;
    RaiseVOD(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
             FFileName, ec.value(), ec.message());
  }
}

// Answers true when the lock or unlock took effect, or when the handle failed with one of the
// connection-type errors (FWasCriticalError is then set). It answers false for a held range, for
// an unlock of a range not locked, for other errors, and for a count of 0 or less or a negative
// offset.
bool TVODDatabaseFile::LockOperation(bool lock, int64_t count, int64_t offset) {
  if (count <= 0 || offset < 0) return false;
  auto attempt = [&] {
    return lock ? FHandle.lock(static_cast<uint64_t>(offset), static_cast<uint64_t>(count))
                : FHandle.unlock(static_cast<uint64_t>(offset), static_cast<uint64_t>(count));
  };
  // A held range or an unlock of a range not locked is an answer, not a failure of the handle.
  auto answered = [](const std::error_code& ec) {
    return ec == platform::lock_conflict() || ec == platform::not_locked();
  };
  std::error_code ec = attempt();
  // A conflict or not-locked answer shows that the handle works, so only other errors lead to a
  // reopen.
  if (ec && !answered(ec) && ReopenDatabaseFile()) {
    // The flag is cleared after a reopen, so it reflects only the new handle's outcome.
    FWasCriticalError = false;
    ec = attempt();
  }
  if (!ec) return true;
  if (!answered(ec) && IsCriticalLockError(ec)) {
    FWasCriticalError = true;
    return true;
  }
  return false;
}

bool TVODDatabaseFile::LockByte(int64_t count, int64_t offset) {
  CheckOpened("LockByte");
  return LockOperation(true, count, offset);
}

bool TVODDatabaseFile::UnlockByte(int64_t count, int64_t offset) {
  CheckOpened("UnlockByte");
  return LockOperation(false, count, offset);
}

bool TVODDatabaseFile::IsRegionLocked(int64_t count, int64_t offset) {
  CheckOpened("IsRegionLocked");
  // A count of 0 or less or a negative offset is reported as not locked without asking the handle.
  if (count <= 0 || offset < 0) return false;
  bool locked = false;
  std::error_code ec =
      FHandle.is_locked(static_cast<uint64_t>(offset), static_cast<uint64_t>(count), locked);
  if (ec && ReopenDatabaseFile())
    ec = FHandle.is_locked(static_cast<uint64_t>(offset), static_cast<uint64_t>(count), locked);
  // A trial lock that fails for a broken handle would have been reported as done: not locked.
  if (ec) return !IsCriticalLockError(ec);
  return locked;
}

// Returns the offset of the first place where the signature is followed by the header size. It
// returns 0 both when the header is at the start and when no match exists, and FPosition is
// restored because ReadBuffer moves it.
int64_t TVODDatabaseFile::FindSignature() {
  CheckOpened("FindSignature");
  constexpr int kSig = kDatabaseSignatureSize;
  constexpr int kProbe = kSig + 2;  // the signature and the header size after it
  auto isHeaderAt = [](const uint8_t* p) {
    return std::memcmp(p, kDatabaseSignature, kSig) == 0 &&
           get_i16(p + kSig) == TVODDBHeader::kSize;
  };
  const int64_t savedPosition = FPosition;
  int64_t found = 0;
  uint8_t first[kSig + TVODDBHeader::kSize] = {};
  // Fast path: one full header is read at offset 0, and only a match there with at least kProbe
  // bytes read skips the scan. Read errors raise 10464.
  if (ReadBuffer(first, 10464, 0, sizeof first) < kProbe || !isHeaderAt(first)) {
    // Windows overlap by the probe length so that every position is tested with its header
    // size bytes in the same window.
    constexpr uint32_t kWindow = 10000;
    std::vector<uint8_t> window(kWindow);
    int64_t start = 0;
    bool hit = false;
    for (;;) {
      // A hole reads as zeros, where no signature can begin: a huge sparse file is not read.
      start = static_cast<int64_t>(
          std::max<uint64_t>(static_cast<uint64_t>(start),
                             platform::next_data_offset(FHandle, static_cast<uint64_t>(start))));
      const uint32_t got = ReadBuffer(window.data(), 10464, start, kWindow);
      // Fewer than kProbe bytes cannot hold a match, so the end of the file has been reached.
      if (got < static_cast<uint32_t>(kProbe)) break;
      for (uint32_t i = 0; i + kProbe <= got; ++i) {
        if (isHeaderAt(window.data() + i)) {
          found = start + i;
          hit = true;
          break;
        }
      }
      // A window shorter than kWindow was the end of the file.
      if (hit || got < kWindow) break;
      // Each window starts kProbe - 1 bytes before the end of the previous one, so a match that
      // straddles the boundary is fully inside the next window.
      start += kWindow - (kProbe - 1);
    }
  }
  FPosition = savedPosition;
  return found;
}

}  // namespace vod
