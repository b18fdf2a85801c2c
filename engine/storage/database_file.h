// The operating-system file of a database. Every transfer, size and lock operation is tried
// again once over a re-obtained handle before it fails, and failures carry the OS error code and
// message text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "platform/file.h"

namespace vod {

enum TVODAccessMode : int { amReadOnly, amReadWrite };
enum TVODShareMode : int { smExclusive, smShareDenyNone, smShareDenyWrite };

class TVODDatabaseFile {
 public:
  // Normal attribute with the sequential-scan hint, as the file is created.
  static constexpr uint32_t kAttrFlags = 0x08000080;

  TVODDatabaseFile() = default;
  ~TVODDatabaseFile();
  TVODDatabaseFile(const TVODDatabaseFile&) = delete;
  TVODDatabaseFile& operator=(const TVODDatabaseFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  TVODAccessMode AccessMode() const { return FAccessMode; }
  TVODShareMode ShareMode() const { return FShareMode; }
  bool IsOpened() const { return FIsOpened; }
  // Set when a lock operation failed in a way that points at a broken (network) handle and was
  // therefore reported as done.
  bool WasCriticalError() const { return FWasCriticalError; }

  // Replaces any file of that name by a new empty one, opened read-write and exclusive.
  void CreateAndOpenFile(const std::string& fileName);
  void OpenFile(const std::string& fileName, TVODAccessMode accessMode, TVODShareMode shareMode);
  // Opens a new file in `folder`, read-write and exclusive, that no name leads to: it goes with
  // its handle, also when the process dies. Messages name the folder.
  void CreateTemporaryFile(const std::string& folder);
  // Closes the file; it counts as closed even when the OS reports an error.
  void CloseFile();
  void DeleteFile(const std::string& fileName);
  void RenameFile(const std::string& oldName, const std::string& newName);

  // Reads count bytes at position and answers how many the file had there: fewer only when it
  // ends first, and the rest of the buffer is then left as it was. nativeError is the code of
  // the failure message.
  uint32_t ReadBuffer(void* buffer, int nativeError, int64_t position, uint32_t count);
  void WriteBuffer(const void* buffer, int nativeError, int64_t position, uint32_t count);
  // Writes buffers that follow each other in the file from position on, as one transfer.
  void WriteBuffers(std::span<const platform::File::Piece> pieces, int nativeError,
                    int64_t position);

  int64_t GetSize();
  // Cuts or extends the file to newSize bytes.
  void SetSize(int64_t newSize);
  // The position after the last transfer (reads and writes are positioned).
  int64_t GetPosition();
  void SetPosition(int64_t position);
  // Asks the OS to write its buffers for the file to disk.
  void FlushFileBuffers();

  // Byte-range locks (exclusive, owned by this open file); the probes change no lock.
  bool LockByte(int64_t count, int64_t offset);
  bool UnlockByte(int64_t count, int64_t offset);
  bool IsByteLocked(int64_t offset) { return IsRegionLocked(1, offset); }
  bool IsRegionLocked(int64_t count, int64_t offset);

  // The offset of the database header: 0 when it is there, else the first place in the file
  // holding the signature followed by a header size of 76; 0 when there is none.
  int64_t FindSignature();

  // How many reads, writes, size changes and flushes the OS refused (each raised): lets a caller
  // tell a failing disk from content that does not make sense.
  int64_t DiskFailures() const { return FDiskFailures; }

  // Re-obtains a handle when the current one no longer answers; whether a usable one is there.
  bool ReopenDatabaseFile();

  // Test hook: lets the transfers of this file (and of handles re-obtained later) be disturbed.
  void SetFaults(std::shared_ptr<platform::FileFaults> faults);

 private:
  // The file is open on `handle` from now on.
  void TakeHandle(platform::File handle, const std::string& fileName, TVODAccessMode accessMode,
                  TVODShareMode shareMode);
  void CheckOpened(const char* operation) const;
  void CheckClosed(const char* operation) const;
  int64_t SizeForMessage();
  [[noreturn]] void RaisePosition(int nativeError, int64_t position);
  bool LockOperation(bool lock, int64_t count, int64_t offset);

  std::string FFileName;
  TVODAccessMode FAccessMode = amReadOnly;
  TVODShareMode FShareMode = smExclusive;
  platform::File FHandle;
  bool FIsOpened = false;
  bool FWasCriticalError = false;
  int64_t FPosition = 0;
  int64_t FDiskFailures = 0;
  std::shared_ptr<platform::FileFaults> FFaults;
};

}  // namespace vod
