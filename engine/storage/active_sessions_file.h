// The active sessions file: a direct internal file with one byte per connection slot. Only the
// lock state of its bytes matters. A single-user connection locks every byte, so that another
// process (or another handle of this one) finds the database in use and works read-only; a
// multi-user connection locks the byte of its slot.
#pragma once

#include <cstdint>

#include "engine/storage/direct_internal_file.h"
#include "engine/storage/retry_call.h"

namespace vod {

class TVODDiskPageManager;

class TVODActiveSessionsFile {
 public:
  explicit TVODActiveSessionsFile(TVODDiskPageManager& pageManager);

  // Creates the file with one byte per connection (session -2); answers its first page.
  int32_t CreateFile(int32_t maxSessionCount);
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  bool IsOpen() const { return FHandle.IsOpen(); }
  // The smaller of the stored size and the bytes the file can hold.
  int32_t MaxSessionCount() const { return FMaxSessionCount; }

  // Locks every slot when no slot is locked by anybody; false when some slot was.
  bool SingleUserConnect();
  void SingleUserDisconnect();
  // The first slot whose byte could be locked, -1 when none could.
  int32_t MultiUserConnect();
  void MultiUserDisconnect(int32_t slot);
  // Slots locked by anybody (this handle included).
  int32_t GetDBFileConnectionsCount();

  // How long the file lock is waited for.
  void SetRetryPolicy(const TVODRetryPolicy& policy) { FRetry = policy; }

 private:
  // Takes the file lock, runs body and gives the lock back; an unlock that fails raises
  // "Cannot unlock sessions file" with the operation's code.
  template <typename F>
  auto UnderFileLock(int unlockError, F&& body);

  TVODDiskPageManager& LPageManager;
  TVODInternalDBDirectAccessFile FHandle;
  int32_t FMaxSessionCount = 0;
  TVODRetryPolicy FRetry = kLongRetry;
};

}  // namespace vod
