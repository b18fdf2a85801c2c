/*
 * Creates, opens, closes and deletes a table's locks file while keeping FMaxSessionCount in step
 * with it. The lock-byte offsets computed in the header depend on that count, so it must be set
 * before they are used.
 */
#include "engine/storage/table_locks_file.h"

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"

namespace vod {

TVODTableLocksFile::TVODTableLocksFile(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptTableLocks) {}

int32_t TVODTableLocksFile::CreateFile(int32_t maxSessionCount) {
  const int32_t first = FHandle.CreateFile(kBytesPerSession * maxSessionCount);
  FMaxSessionCount = maxSessionCount;
  return first;
}

void TVODTableLocksFile::OpenFile(int32_t startPageNo) {
  FHandle.OpenFile(startPageNo);
  // The slot count comes from the file size: a 1200-byte file gives 100 slots.
  FMaxSessionCount = FHandle.GetSize() / kBytesPerSession;
}

void TVODTableLocksFile::CloseFile() {
  FHandle.CloseFile();
  // Zero slots after closing, so no offset is derived from a closed file.
  FMaxSessionCount = 0;
}

void TVODTableLocksFile::DeleteFile(int32_t sessionID) {
  FHandle.DeleteFile(sessionID);
  FMaxSessionCount = 0;
}

}  // namespace vod
