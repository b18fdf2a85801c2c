// The page manager of a database file: the prologue, page reads and writes, the commit protocol,
// object ids and the byte locks that coordinate processes sharing the file.
//
// Commit protocol, what a reader of this code must keep true:
// 1. A session's changed, added and removed pages stay in memory (its dirty list and its number
//    lists) until ApplyChanges; nothing of them is in the file before. CancelChanges drops them
//    and undoes the allocations, so the file never sees them.
// 2. ApplyChanges runs under the header byte lock and writes in this order: the header with
//    WriteChangesState = kChangesWriting; the removed pages' state kFreedPageState (and their
//    release in the free-space maps); the dirty pages in ascending page number, each with its
//    State raised; last the header with State + 1 and WriteChangesState = kChangesWritten.
// 3. A crash or a failed write before the first header write leaves the file as it was. One
//    after it leaves some pages new and some old, and the header still saying kChangesWriting:
//    nothing is rolled back in the file, the pages already written stay.
// 4. The next open recognises it: OpenDatabase answers repairNeeded when WriteChangesState is
//    not kChangesWritten (or the file is of an older format).
// 5. The page manager never repairs. The layer that opened the file decides, and a file opened
//    read-only is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/database_file.h"
#include "engine/storage/database_header.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/retry_call.h"

namespace vod {

class TVODDatabaseFreeSpaceManager;

class TVODDiskPageManager : public TVODPageManager {
 public:
  TVODDiskPageManager();
  ~TVODDiskPageManager() override;

  // Creates a new database file (replacing one of that name) holding no page yet. Password
  // protection is not supported: a password is refused.
  void CreateAndOpenDatabase(const std::string& fileName, const std::string& password,
                             uint16_t pageCountInExtent, uint16_t pageSize);
  // Opens a database file. A file that cannot be written is opened read-only (readOnly answers
  // it); repairNeeded answers whether the file was left in a commit or is of an older format.
  // Only single-user mode exists: multiUser always answers false. Encrypted files are refused.
  void OpenDatabase(const std::string& fileName, const std::string& password, bool& multiUser,
                    bool exclusive, bool& repairNeeded, bool& readOnly);
  // Closes the file and forgets every cached page. Raises "Cannot free non-commited pages" when
  // a session still had uncommitted pages (they are dropped all the same).
  void CloseDatabase();

  // TotalPageCount as the file header says it now.
  int32_t PageCount() override;

  TVODPage* GetPage(int32_t sessionID, int32_t pageNo, bool synchronize,
                    uint16_t pageType) override;
  TVODPage* AddPage(int32_t sessionID, uint16_t pageType) override;
  void RemovePage(int32_t sessionID, int32_t pageNo) override;
  // Commits the session: the header is marked as being written, freed pages are released and
  // dirty pages written, then the header's State grows and the mark is cleared.
  void ApplyChanges(int32_t sessionID) override;
  void CancelChanges(int32_t sessionID) override;

  // Page bytes straight from and to the file, bypassing the cache. Bytes beyond the end of the
  // file read as zero.
  void ReadPageRegion(void* buffer, int32_t pageNo, uint32_t count, uint32_t offset);
  void WritePageRegion(const void* buffer, int32_t pageNo, uint32_t count, uint32_t offset);
  // The State field of a page in the file; a page that cannot be read answers kFreedPageState.
  int32_t InternalReadPageState(int32_t pageNo);
  void InternalWritePageState(int32_t pageNo, int32_t state);
  int64_t GetPageOffset(int32_t pageNo) const;

  // Map pages and other direct users read and write whole pages through these.
  bool InternalReadPage(TVODPage* page) override;
  void InternalWritePage(TVODPage* page) override;
  void InternalWritePages(std::span<TVODPage* const> pages) override;
  bool InternalReadPageData(int32_t pageNo, int32_t offset, std::span<uint8_t> bytes) override;

  // Byte locks on fixed positions of the prologue; the header lock is re-entrant. They wait
  // with the retry policy and answer whether the lock was had, except LockTables, which raises
  // "Database tables are locked".
  bool LockDBHeader();
  void UnlockDBHeader();
  void LockTables();
  void UnlockTables();
  bool LockFreeSpaceManager();
  void UnlockFreeSpaceManager();
  bool LockLastObjectID();
  void UnlockLastObjectID();
  // Locks on page bytes, tried once.
  bool LockPageByte(int32_t pageNo, uint32_t offsetInPage);
  bool UnlockPageByte(int32_t pageNo, uint32_t offsetInPage);
  bool IsPageByteLocked(int32_t pageNo, uint32_t offsetInPage);
  bool IsPageRegionLocked(int32_t pageNo, uint32_t offsetInPage, uint32_t count);

  // A new object id from the file's counter (not stored in a read-only file).
  int32_t GetNextObjectID();
  // Stores the counter of a new database (0).
  void InitObjectID();
  void ExtendFile(int32_t pageCount);
  void TruncateFile(int32_t pageCount);
  // Cuts the free pages after LastUsedPageNo off the file.
  void TruncateDatabase();
  void FlushFileBuffers() { FDatabaseFile.FlushFileBuffers(); }

  // Header I/O; the free-space manager keeps the counters through these.
  void ReadDBHeader();
  void WriteDBHeader();
  // Re-reads the header unless no other opening can have changed it: the file is held
  // exclusively, or this process is its single writer (the others may only read).
  void RefreshDBHeader();
  // Set by the database while it holds the single-user connection of the file.
  void SetSoleWriter(bool v) { FSoleWriter = v; }

  TVODDatabaseFile& DatabaseFile() { return FDatabaseFile; }
  const TVODDBHeader& DBHeader() const { return FDBHeader; }
  TVODDBHeader& DBHeader() { return FDBHeader; }
  const TVODLockedBytes& LockedBytes() const { return FLockedBytes; }
  const TVODCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  TVODDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  bool IsOpened() const { return FDatabaseFile.IsOpened(); }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }
  bool Encrypted() const { return FDBHeader.Encrypted; }
  const std::string& Password() const { return FPassword; }
  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t OffsetToLastObjectID() const { return FOffsetToLastObjectID; }

  // How long the long waits (header, LastObjectID, free space) and the table-list wait last.
  void SetRetryPolicies(const TVODRetryPolicy& longRetry, const TVODRetryPolicy& tablesRetry) {
    FLongRetry = longRetry;
    FTablesRetry = tablesRetry;
  }

 protected:
  void InternalAddPage(TVODPage* page) override;
  void InternalRemovePage(int32_t pageNo) override;

 private:
  void SetDefaultHeaders();
  void RequireOpened() const;
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockedBytes();
  void WriteLockedBytes();
  bool ProbeReadOnly(const std::string& fileName) const;
  void ResetAfterClose();

  std::unique_ptr<TVODDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  TVODDatabaseFile FDatabaseFile;
  TVODDBHeader FDBHeader;
  TVODCryptoHeader FCryptoHeader;
  std::string FPassword;
  TVODLockedBytes FLockedBytes;
  int FLockDBHeaderCount = 0;
  int64_t FLockedDBHeaderAt = 0;  // the byte the outermost header lock took
  bool FExclusive = false;
  bool FSoleWriter = false;
  bool FReadOnly = false;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  TVODRetryPolicy FLongRetry = kLongRetry;
  TVODRetryPolicy FTablesRetry = kTablesRetry;
};

// Holds the database header byte lock for a scope; raises "Database is locked" with the caller's
// native error when it cannot be had within the retry policy.
class DBHeaderLock {
 public:
  DBHeaderLock(TVODDiskPageManager& manager, int lockError);
  ~DBHeaderLock();
  DBHeaderLock(const DBHeaderLock&) = delete;
  DBHeaderLock& operator=(const DBHeaderLock&) = delete;

 private:
  TVODDiskPageManager& FManager;
};

}  // namespace vod
