/*
 * Manages connection slots by locking bytes of a per-database file. Each operation runs through
 * UnderFileLock, which takes the whole-file lock with retries, runs the body with whether the lock
 * was taken, and unlocks afterwards. OpenFile and CreateFile set the slot count. CloseFile sets it
 * to 0, so every slot loop then does nothing.
 */
#include "engine/storage/active_sessions_file.h"

#include <algorithm>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"

namespace vod {

TVODActiveSessionsFile::TVODActiveSessionsFile(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptActiveSessionList) {}

int32_t TVODActiveSessionsFile::CreateFile(int32_t maxSessionCount) {
  const int32_t first = FHandle.CreateFile(maxSessionCount);
  // Never more slots than the file's bytes can hold.
  FMaxSessionCount = std::min(maxSessionCount, FHandle.FileSize());
  return first;
}

void TVODActiveSessionsFile::OpenFile(int32_t startPageNo) {
  FHandle.OpenFile(startPageNo);
  // A negative stored size gives 0 slots.
  FMaxSessionCount = std::max(std::min(FHandle.GetSize(), FHandle.FileSize()), 0);
}

void TVODActiveSessionsFile::CloseFile() {
  FHandle.CloseFile();
  FMaxSessionCount = 0;
}

template <typename F>
auto TVODActiveSessionsFile::UnderFileLock(int unlockError, F&& body) {
  const bool locked = RetryCall([&] { return FHandle.LockFile(); }, FRetry);
  // Unlocks only when the lock was taken; the guard runs after the body returns or throws.
  ScopeExit unlock([&] {
    if (locked && !FHandle.UnlockFile()) RaiseVOD(unlockError, "Cannot unlock sessions file");
  });
  return body(locked);
}

bool TVODActiveSessionsFile::SingleUserConnect() {
  return UnderFileLock(20240, [&](bool fileLocked) {
    // Refused when the file lock failed or any slot is already locked by anybody.
    if (!fileLocked || FHandle.IsRegionLocked(0, FMaxSessionCount)) return false;
    for (int32_t slot = 0; slot < FMaxSessionCount; ++slot) {
      if (FHandle.LockByte(slot)) continue;
      // Somebody came in between: give back what was taken.
      for (int32_t taken = 0; taken < slot; ++taken) FHandle.UnlockByte(taken);
      return false;
    }
    return true;
  });
}

void TVODActiveSessionsFile::SingleUserDisconnect() {
  // Disconnects ignore whether the file lock was taken and unlock their bytes anyway.
  UnderFileLock(20241, [&](bool) {
    for (int32_t slot = 0; slot < FMaxSessionCount; ++slot) FHandle.UnlockByte(slot);
    return true;
  });
}

int32_t TVODActiveSessionsFile::MultiUserConnect() {
  return UnderFileLock(20093, [&](bool fileLocked) {
    // Without the file lock no slot is searched.
    if (!fileLocked) return -1;
    for (int32_t slot = 0; slot < FMaxSessionCount; ++slot)
      if (FHandle.LockByte(slot)) return slot;
    return -1;
  });
}

void TVODActiveSessionsFile::MultiUserDisconnect(int32_t slot) {
  UnderFileLock(20096, [&](bool) { return FHandle.UnlockByte(slot); });
}

int32_t TVODActiveSessionsFile::GetDBFileConnectionsCount() {
  return UnderFileLock(30484, [&](bool) {
    int32_t count = 0;
    for (int32_t slot = 0; slot < FMaxSessionCount; ++slot)
      if (FHandle.IsByteLocked(slot)) ++count;
    return count;
  });
}

}  // namespace vod
