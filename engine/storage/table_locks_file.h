// A table's locks file: a direct internal file of 12 bytes per connection slot. Bytes t x M + s
// are the targets of table locks of type t for slot s (M slots), byte 5M + s also of the
// slot's record lock, and bytes 6M + 6s to 6M + 6s + 5 hold the address of the record the slot
// has locked. Only multi-user mode uses it after the table is created.
#pragma once

#include <cstdint>

#include "engine/storage/direct_internal_file.h"

namespace vod {

class TVODDiskPageManager;

enum TVODTableLockType : uint8_t { ltIS = 0, ltS = 1, ltSIRW = 2, ltXIRW = 3, ltRW = 4, ltU = 5 };

class TVODTableLocksFile {
 public:
  static constexpr int32_t kBytesPerSession = 12;

  explicit TVODTableLocksFile(TVODDiskPageManager& pageManager);

  // Creates the file for maxSessionCount slots (session -2); answers its first page.
  int32_t CreateFile(int32_t maxSessionCount);
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  void DeleteFile(int32_t sessionID);
  bool IsOpen() const { return FHandle.IsOpen(); }
  int32_t StartPageNo() const { return FHandle.StartPageNo(); }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }

  // Content byte that a lock of that type by that slot stands on.
  int32_t LockByteOf(TVODTableLockType lockType, int32_t slot) const {
    return lockType * FMaxSessionCount + slot;
  }
  // Content byte where the address of the slot's locked record is kept.
  int32_t LockedRecordOffset(int32_t slot) const { return 6 * FMaxSessionCount + 6 * slot; }

  TVODInternalDBDirectAccessFile& Handle() { return FHandle; }

 private:
  TVODDiskPageManager& LPageManager;
  TVODInternalDBDirectAccessFile FHandle;
  int32_t FMaxSessionCount = 0;
};

}  // namespace vod
