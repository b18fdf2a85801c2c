/*
 * Creates, opens and closes one database file and serves its pages, its prologue structures, its
 * object id counter and its byte locks. At open the offsets of the crypto header, locked bytes,
 * object id counter and first page are worked out one after another from the sizes the file
 * states; every later page offset and lock byte is computed from them. The open, close, page,
 * commit and header-lock entry points hold FCSect, and LockDBHeader takes it again inside
 * ApplyChanges, so that lock must allow re-entry. The free-space manager is made last at open and
 * destroyed first at close.
 */
#include "engine/storage/disk_page_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "platform/file.h"
#include "platform/random.h"

namespace vod {
namespace {

// Prologue offsets before a file is opened (header at 0).
constexpr int64_t kDefaultOffsetToCryptoHeader = TVODDBHeader::kSize;
// Each default offset sits right after the structure before it. OpenDatabase replaces them with
// offsets from the sizes the file states, because the locked-bytes area may be longer than
// TVODLockedBytes::kSize.
constexpr int64_t kDefaultOffsetToLockedBytes =
    kDefaultOffsetToCryptoHeader + TVODCryptoHeader::kSize;
constexpr int64_t kDefaultOffsetToLastObjectID =
    kDefaultOffsetToLockedBytes + TVODLockedBytes::kSize;
constexpr int64_t kDefaultOffsetToFirstPage = kDefaultOffsetToLastObjectID + kLastObjectIDSize;

// Holds the byte lock of the last object id for a scope; refused: 30401.
class LastObjectIDLock {
 public:
  // LockLastObjectID waits with the long retry policy. A refusal throws from the constructor, so
  // the destructor never runs and no lock that was not had is released.
  explicit LastObjectIDLock(TVODDiskPageManager& manager) : FManager(manager) {
    if (!manager.LockLastObjectID())
      RaiseVOD(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  // Exceptions are swallowed because this may run while another exception unwinds the stack.
  ~LastObjectIDLock() {
    try {
      FManager.UnlockLastObjectID();
    } catch (...) {
      // Releasing a byte lock fails only with the file gone; the lock goes with the handle.
    }
  }
  LastObjectIDLock(const LastObjectIDLock&) = delete;
  LastObjectIDLock& operator=(const LastObjectIDLock&) = delete;

 private:
  TVODDiskPageManager& FManager;
};

}  // namespace

// lockError lets each caller report its own code: 20230 at open, 20236 for PageCount, 20213 for
// commit and truncation.
DBHeaderLock::DBHeaderLock(TVODDiskPageManager& manager, int lockError) : FManager(manager) {
  if (!manager.LockDBHeader()) RaiseVOD(lockError, "Database is locked");
}

// UnlockDBHeader only counts down nested holds; only the outermost release frees the byte.
DBHeaderLock::~DBHeaderLock() {
  FManager.UnlockDBHeader();
}

// Gives the offsets and headers their not-open defaults before any file exists.
TVODDiskPageManager::TVODDiskPageManager() {
  ResetAfterClose();
}

// CloseDatabase raises 20097 after a close that still had uncommitted pages; here that is
// swallowed and the close has already happened.
TVODDiskPageManager::~TVODDiskPageManager() {
  try {
    CloseDatabase();
  } catch (...) {
    // Uncommitted pages are dropped with the manager; a destructor has nobody to tell.
  }
}

void TVODDiskPageManager::SetDefaultHeaders() {
  FDBHeader = TVODDBHeader::Defaults();
  FCryptoHeader = TVODCryptoHeader{};
  FLockedBytes = TVODLockedBytes{};
}

// Puts every field back to the not-open defaults. Open and create call it after opening the file,
// and their failure guards call it again.
void TVODDiskPageManager::ResetAfterClose() {
  SetDefaultHeaders();
  FPassword.clear();
  FLockDBHeaderCount = 0;
  FExclusive = false;
  FSoleWriter = false;
  FReadOnly = false;
  FOffsetToDBHeader = 0;
  FOffsetToCryptoHeader = kDefaultOffsetToCryptoHeader;
  FOffsetToLockedBytes = kDefaultOffsetToLockedBytes;
  FOffsetToLastObjectID = kDefaultOffsetToLastObjectID;
  FOffsetToFirstPage = kDefaultOffsetToFirstPage;
}

void TVODDiskPageManager::RequireOpened() const {
  if (!IsOpened()) RaiseVOD(30399, "Error - database file is not opened.");
}

// Whether the file cannot be written by us: read-only attribute, an open refused (another
// handle writes or denies writing), or a byte that cannot be written back in place.
bool TVODDiskPageManager::ProbeReadOnly(const std::string& fileName) const {
  if (platform::is_read_only(fileName)) return true;
  std::error_code ec;
  platform::File file = platform::File::open(fileName, platform::FileAccess::read_write,
                                             platform::FileShare::deny_write, ec);
  // The open was refused, so another handle writes or denies writing.
  if (ec) return true;
  uint8_t byte = 0;
  std::size_t done = 0;
  // A failed or empty read answers false: whether such a file is writable is left to the real
  // open.
  if (file.read_at(0, &byte, 1, done) || done != 1) return false;
  // The byte read is written back unchanged, so a successful probe leaves the content as it was.
  // The probe handle closes at the end of scope, before the real open.
  return static_cast<bool>(file.write_at(0, &byte, 1));
}

void TVODDiskPageManager::CreateAndOpenDatabase(const std::string& fileName,
                                                const std::string& password,
                                                uint16_t pageCountInExtent, uint16_t pageSize) {
  std::lock_guard lock(FCSect);
  if (IsOpened()) RaiseVOD(10461, "Error - database file %s is in use.", fileName);
  if (!password.empty())
    RaiseVOD(30445, "Cannot create database - password protection is not supported");
  // A page no larger than its header holds no data, and a zero extent is refused as well.
  if (pageSize <= TVODDiskPageHeader::kSize || pageCountInExtent == 0)
    RaiseVOD(20237, "Invalid database format");
  FDatabaseFile.CreateAndOpenFile(fileName);
  // A failed open leaves nothing behind: the file closed, the state as after a close.
  ScopeFailure resetState([this] { ResetAfterClose(); });
  ScopeFailure closeFile([this] { FDatabaseFile.CloseFile(); });
  // Resetting after the file opens gives the default offsets, so the new prologue is written at
  // the default layout.
  ResetAfterClose();
  FDBHeader.PageSize = pageSize;
  FDBHeader.PageCountInExtent = pageCountInExtent;
  SetPageSize(pageSize);
  WriteDBHeader();
  WriteCryptoHeader();
  WriteLockedBytes();
  // FReadOnly is false after the reset, so the counter 0 is written and the first id given out is
  // 1.
  InitObjectID();
  // A file made here counts as exclusive, so RefreshDBHeader never re-reads the header.
  FExclusive = true;
  FDatabaseFreeSpaceManager = std::make_unique<TVODDatabaseFreeSpaceManager>(*this);
}

void TVODDiskPageManager::OpenDatabase(const std::string& fileName, const std::string& password,
                                       bool& multiUser, bool exclusive, bool& repairNeeded,
                                       bool& readOnly) {
  std::lock_guard lock(FCSect);
  if (IsOpened()) RaiseVOD(10462, "Error - database file %s is in use.", fileName);
  multiUser = false;
  repairNeeded = false;
  // The probe runs only when the caller did not already ask for read-only and the file exists; a
  // missing file is left to OpenFile.
  if (!readOnly && platform::file_exists(fileName)) readOnly = ProbeReadOnly(fileName);
  const TVODAccessMode access = readOnly ? amReadOnly : amReadWrite;
  // Exclusive sharing is asked for only on a writable open; a read-only open always shares.
  const TVODShareMode share = !readOnly && exclusive ? smExclusive : smShareDenyNone;
  FDatabaseFile.OpenFile(fileName, access, share);
  // A failed open leaves nothing behind: the file closed, the state as after a close.
  ScopeFailure resetState([this] { ResetAfterClose(); });
  ScopeFailure closeFile([this] { FDatabaseFile.CloseFile(); });
  ResetAfterClose();
  {
    // The lock is taken on the byte computed from the default offsets, since the header's real
    // position is not yet known.
    DBHeaderLock headerLock(*this, 20230);
    FOffsetToDBHeader = FDatabaseFile.FindSignature();
    ReadDBHeader();
  }
  // The header is checked only after the lock is released, so a bad file raises without holding
  // the lock.
  if (!FDBHeader.HasSignature())
    RaiseVOD(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
             FDBHeader.SignatureText(), std::string(kDatabaseSignature));
  if (FDBHeader.HeaderSize != TVODDBHeader::kSize)
    RaiseVOD(10470, "Invalid file format. Found header size: %d, expected: %d",
             FDBHeader.HeaderSize, TVODDBHeader::kSize);
  if (FDBHeader.Encrypted)
    RaiseVOD(30445, "Cannot open database - password-protected databases are not supported");
  // Sizes and counters everything else is computed from, and the version the format tests
  // compare with; a damaged one must stop here.
  if (!std::isfinite(FDBHeader.Version) || FDBHeader.PageSize <= TVODDiskPageHeader::kSize ||
      FDBHeader.PageCountInExtent == 0 || FDBHeader.TotalPageCount < 0 ||
      FDBHeader.LastUsedPageNo < -1 || FDBHeader.LastUsedPageNo >= FDBHeader.TotalPageCount)
    RaiseVOD(20237, "Invalid database format");
  // A crash during a commit leaves kChangesWriting in the header, and this answers true.
  repairNeeded = FDBHeader.WriteChangesState != kChangesWritten ||
                 FDBHeader.Version < kFirstCurrentFormatVersion;
  SetPageSize(FDBHeader.PageSize);
  // Worked example: with the header at H, the crypto header sits at H+HeaderSize. That is
  // H+TVODDBHeader::kSize, since any other size was refused above.
  FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
  ReadCryptoHeader();
  if (FCryptoHeader.CryptoHeaderSize != TVODCryptoHeader::kSize)
    RaiseVOD(20237, "Invalid database format");
  FOffsetToLockedBytes = FOffsetToCryptoHeader + TVODCryptoHeader::kSize;
  ReadLockedBytes();
  // A shorter area would put the object id counter inside the bytes just decoded as locked bytes.
  if (FLockedBytes.LockedByteSize < TVODLockedBytes::kSize)
    RaiseVOD(20237, "Invalid database format");
  // A locked-bytes area longer than kSize is skipped whole, so the counter and the pages follow
  // what the file states.
  FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + kLastObjectIDSize;
  // FExclusive is true only for a writable open that asked for exclusive sharing.
  FExclusive = share == smExclusive;
  FReadOnly = readOnly;
  FPassword = password;
  FDatabaseFreeSpaceManager = std::make_unique<TVODDatabaseFreeSpaceManager>(*this);
}

void TVODDiskPageManager::CloseDatabase() {
  std::lock_guard lock(FCSect);
  // Checked before DiscardCache drops the pages, which would hide them.
  const bool uncommitted = HasUncommittedPages();
  FDatabaseFreeSpaceManager.reset();
  if (FDatabaseFile.IsOpened()) {
    try {
      FDatabaseFile.CloseFile();
    } catch (...) {
      // The file counts as closed.
    }
  }
  DiscardCache();
  ResetAfterClose();
  // The error comes after the reset, so the manager is closed whether or not it raises.
  if (uncommitted) RaiseVOD(20097, "Cannot free non-commited pages");
}

int32_t TVODDiskPageManager::PageCount() {
  std::lock_guard lock(FCSect);
  RequireOpened();
  // The header is re-read under its lock each time because another opening may have extended or
  // truncated the file.
  DBHeaderLock headerLock(*this, 20236);
  ReadDBHeader();
  return FDBHeader.TotalPageCount;
}

TVODPage* TVODDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, bool synchronize,
                                       uint16_t pageType) {
  std::lock_guard lock(FCSect);
  RequireOpened();
  // The free-space manager vets the number before the cache is asked for it.
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  return TVODPageManager::GetPage(sessionID, pageNo, synchronize, pageType);
}

TVODPage* TVODDiskPageManager::AddPage(int32_t sessionID, uint16_t pageType) {
  std::lock_guard lock(FCSect);
  RequireOpened();
  return TVODPageManager::AddPage(sessionID, pageType);
}

void TVODDiskPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  std::lock_guard lock(FCSect);
  RequireOpened();
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  TVODPageManager::RemovePage(sessionID, pageNo);
}

void TVODDiskPageManager::ApplyChanges(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  // A session with nothing to commit returns even when no file is open.
  if (!HasChanges(sessionID)) return;
  RequireOpened();
  // A usage error must not leave the file marked as being written.
  CheckSessionPagesReleased(sessionID);
  DBHeaderLock headerLock(*this, 20213);
  // A lost update would let this commit overwrite another opening's counters.
  RefreshDBHeader();
  FDBHeader.WriteChangesState = kChangesWriting;
  WriteDBHeader();
  TVODPageManager::ApplyChanges(sessionID);
  // The increment is done unsigned so it wraps without signed overflow: 2147483647 becomes
  // -2147483648.
  FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1u);
  FDBHeader.WriteChangesState = kChangesWritten;
  WriteDBHeader();
}

void TVODDiskPageManager::CancelChanges(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  if (!HasChanges(sessionID)) return;
  RequireOpened();
  TVODPageManager::CancelChanges(sessionID);
}

// Worked example: with the first page at F and a page size of 4096, page 3 starts at F+12288. The
// product is taken in 64 bits so high page numbers do not overflow.
int64_t TVODDiskPageManager::GetPageOffset(int32_t pageNo) const {
  if (pageNo < 0) RaiseVOD(10471, "Invalid PageNo = %d", pageNo);
  return FOffsetToFirstPage + int64_t{pageNo} * FPageSize;
}

void TVODDiskPageManager::InternalAddPage(TVODPage* page) {
  // The page number comes from the free-space manager; the buffer then starts fresh.
  page->FPageNo = FDatabaseFreeSpaceManager->GetPage(-1);
  page->InitBuffer();
}

void TVODDiskPageManager::InternalRemovePage(int32_t pageNo) {
  // The freed state reaches the file before the page returns to the free-space maps.
  InternalWritePageState(pageNo, kFreedPageState);
  FDatabaseFreeSpaceManager->FreePage(pageNo);
}

bool TVODDiskPageManager::InternalReadPage(TVODPage* page) {
  const int64_t offset = GetPageOffset(page->FPageNo);
  uint32_t got = 0;
  try {
    got = FDatabaseFile.ReadBuffer(page->Buffer(), 20299, offset, FPageSize);
  } catch (const EVODException&) {
    // An unreadable page is marked freed and the caller is told false.
    page->SetState(kFreedPageState);
    return false;
  }
  // A page beyond the end of the file reads as a new buffer: type 0.
  if (got == 0)
    page->InitBuffer();
  else
    std::memset(page->Buffer() + got, 0, FPageSize - got);
  page->FReloaded = true;
  return true;
}

bool TVODDiskPageManager::InternalReadPageData(int32_t pageNo, int32_t offset,
                                               std::span<uint8_t> bytes) {
  try {
    // offset counts from the end of the page header. The answer is true only when every requested
    // byte came.
    const int64_t position = GetPageOffset(pageNo) + PageHeaderSize() + offset;
    return FDatabaseFile.ReadBuffer(bytes.data(), 20299, position,
                                    static_cast<uint32_t>(bytes.size())) == bytes.size();
  } catch (const EVODException&) {
    return false;  // the caller reads the whole page, which reports the failure
  }
}

namespace {

void AdvancePageState(TVODPage* page) {
  const int32_t state = page->State();
  // Worked example: state 5 becomes 6. A negative state, or one at kMaxWrittenPageState or above,
  // starts again at 0.
  page->SetState(state >= 0 && state < kMaxWrittenPageState ? state + 1 : 0);
}

}  // namespace

void TVODDiskPageManager::InternalWritePage(TVODPage* page) {
  InternalWritePages(std::span(&page, 1));
}

// The buffers are written back to back from the first page's offset. The span must therefore be
// non-empty and hold consecutive ascending page numbers.
void TVODDiskPageManager::InternalWritePages(std::span<TVODPage* const> pages) {
  std::vector<platform::File::Piece> pieces;
  pieces.reserve(pages.size());
  for (TVODPage* page : pages) {
    AdvancePageState(page);
    pieces.push_back({page->Buffer(), FPageSize});
  }
  FDatabaseFile.WriteBuffers(pieces, 10469, GetPageOffset(pages.front()->FPageNo));
}

void TVODDiskPageManager::ReadPageRegion(void* buffer, int32_t pageNo, uint32_t count,
                                         uint32_t offset) {
  // The sum is taken in 64 bits so it cannot wrap. With offset 4000, count 200 and a page size of
  // 4096 it is 4200, which raises 10476.
  if (uint64_t{offset} + count > FPageSize)
    RaiseVOD(10476, "Error - invalid page offset = %d, page size = %d", uint64_t{offset} + count,
             FPageSize);
  const uint32_t got =
      FDatabaseFile.ReadBuffer(buffer, 10474, GetPageOffset(pageNo) + offset, count);
  // Bytes beyond the end of the file read as zero.
  std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
}

void TVODDiskPageManager::WritePageRegion(const void* buffer, int32_t pageNo, uint32_t count,
                                          uint32_t offset) {
  if (uint64_t{offset} + count > FPageSize)
    RaiseVOD(10477, "Error - invalid page offset = %d, page size = %d", uint64_t{offset} + count,
             FPageSize);
  StoreChanged();
  FDatabaseFile.WriteBuffer(buffer, 10475, GetPageOffset(pageNo) + offset, count);
}

int32_t TVODDiskPageManager::InternalReadPageState(int32_t pageNo) {
  const int64_t offset = GetPageOffset(pageNo) + TVODDiskPageHeader::kStateOffset;
  uint8_t bytes[kLastObjectIDSize] = {};
  try {
    // A short or failed read answers kFreedPageState, so a page past the end of the file counts as
    // freed.
    if (FDatabaseFile.ReadBuffer(bytes, 20197, offset, 4) < 4) return kFreedPageState;
  } catch (const EVODException&) {
    return kFreedPageState;
  }
  return get_i32(bytes);
}

void TVODDiskPageManager::InternalWritePageState(int32_t pageNo, int32_t state) {
  uint8_t bytes[4];
  put_i32(bytes, state);
  StoreChanged();
  FDatabaseFile.WriteBuffer(bytes, 20198, GetPageOffset(pageNo) + TVODDiskPageHeader::kStateOffset,
                            4);
}

void TVODDiskPageManager::ReadDBHeader() {
  if (!IsOpened()) RaiseVOD(10459, "Error - database file is not opened.");
  // The buffer starts zeroed, so any bytes the read does not fill decode as zero.
  uint8_t bytes[TVODDBHeader::kSize] = {};
  FDatabaseFile.ReadBuffer(bytes, 10464, FOffsetToDBHeader, sizeof bytes);
  FDBHeader = TVODDBHeader::Decode(bytes);
}

// Every header change of this opening is made through FDBHeader: without another writer it is
// current.
void TVODDiskPageManager::RefreshDBHeader() {
  if (!FExclusive && !FSoleWriter) ReadDBHeader();
}

void TVODDiskPageManager::WriteDBHeader() {
  if (!IsOpened()) RaiseVOD(10460, "Error - database file is not opened.");
  uint8_t bytes[TVODDBHeader::kSize];
  FDBHeader.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes, 10462, FOffsetToDBHeader, sizeof bytes);
}

void TVODDiskPageManager::ReadCryptoHeader() {
  if (!IsOpened()) RaiseVOD(30436, "Error - database file is not opened.");
  uint8_t bytes[TVODCryptoHeader::kSize] = {};
  FDatabaseFile.ReadBuffer(bytes, 30439, FOffsetToCryptoHeader, sizeof bytes);
  FCryptoHeader = TVODCryptoHeader::Decode(bytes);
}

void TVODDiskPageManager::WriteCryptoHeader() {
  if (!IsOpened()) RaiseVOD(30437, "Error - database file is not opened.");
  uint8_t bytes[TVODCryptoHeader::kSize];
  FCryptoHeader.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes, 30438, FOffsetToCryptoHeader, sizeof bytes);
}

void TVODDiskPageManager::ReadLockedBytes() {
  if (!IsOpened()) RaiseVOD(30441, "Error - database file is not opened.");
  uint8_t bytes[TVODLockedBytes::kSize] = {};
  FDatabaseFile.ReadBuffer(bytes, 30442, FOffsetToLockedBytes, sizeof bytes);
  FLockedBytes = TVODLockedBytes::Decode(bytes);
}

void TVODDiskPageManager::WriteLockedBytes() {
  if (!IsOpened()) RaiseVOD(30443, "Error - database file is not opened.");
  uint8_t bytes[TVODLockedBytes::kSize];
  FLockedBytes.Encode(bytes);
  FDatabaseFile.WriteBuffer(bytes, 30444, FOffsetToLockedBytes, sizeof bytes);
}

bool TVODDiskPageManager::LockDBHeader() {
  std::lock_guard lock(FCSect);
  // A nested call only counts; the byte is already held by this opening.
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  // The byte is remembered: at open the header offset, and so this byte, moves under the lock.
  const int64_t at = FOffsetToLockedBytes + TVODLockedBytes::kDBHeaderByteOffset;
  // The wait follows the long retry policy; a timeout answers false and leaves the count at zero.
  if (!RetryCall([&] { return FDatabaseFile.LockByte(1, at); }, FLongRetry)) return false;
  FLockedDBHeaderAt = at;
  FLockDBHeaderCount = 1;
  return true;
}

void TVODDiskPageManager::UnlockDBHeader() {
  std::lock_guard lock(FCSect);
  // An unlock with no lock held is ignored; only the last matching unlock frees the byte.
  if (FLockDBHeaderCount == 0 || --FLockDBHeaderCount > 0) return;
  try {
    FDatabaseFile.UnlockByte(1, FLockedDBHeaderAt);
  } catch (const EVODException&) {
    // Closed meanwhile: the OS dropped the lock with the handle.
  }
}

void TVODDiskPageManager::LockTables() {
  const int64_t at = FOffsetToLockedBytes + TVODLockedBytes::kTablesByteOffset;
  // This waits with the table retry policy and raises instead of answering false.
  if (!RetryCall([&] { return FDatabaseFile.LockByte(1, at); }, FTablesRetry))
    RaiseVOD(20210, "Database tables are locked");
}

void TVODDiskPageManager::UnlockTables() {
  FDatabaseFile.UnlockByte(1, FOffsetToLockedBytes + TVODLockedBytes::kTablesByteOffset);
}

bool TVODDiskPageManager::LockFreeSpaceManager() {
  const int64_t at = FOffsetToLockedBytes + TVODLockedBytes::kFSMByteOffset;
  return RetryCall([&] { return FDatabaseFile.LockByte(1, at); }, FLongRetry);
}

void TVODDiskPageManager::UnlockFreeSpaceManager() {
  FDatabaseFile.UnlockByte(1, FOffsetToLockedBytes + TVODLockedBytes::kFSMByteOffset);
}

bool TVODDiskPageManager::LockLastObjectID() {
  return RetryCall([&] { return FDatabaseFile.LockByte(1, FOffsetToLastObjectID); }, FLongRetry);
}

void TVODDiskPageManager::UnlockLastObjectID() {
  FDatabaseFile.UnlockByte(1, FOffsetToLastObjectID);
}

bool TVODDiskPageManager::LockPageByte(int32_t pageNo, uint32_t offsetInPage) {
  // Page byte locks are tried once, with no retry policy.
  return FDatabaseFile.LockByte(1, GetPageOffset(pageNo) + offsetInPage);
}

bool TVODDiskPageManager::UnlockPageByte(int32_t pageNo, uint32_t offsetInPage) {
  return FDatabaseFile.UnlockByte(1, GetPageOffset(pageNo) + offsetInPage);
}

bool TVODDiskPageManager::IsPageByteLocked(int32_t pageNo, uint32_t offsetInPage) {
  return FDatabaseFile.IsByteLocked(GetPageOffset(pageNo) + offsetInPage);
}

bool TVODDiskPageManager::IsPageRegionLocked(int32_t pageNo, uint32_t offsetInPage,
                                             uint32_t count) {
  // The platform call takes the count first and the position second.
  return FDatabaseFile.IsRegionLocked(count, GetPageOffset(pageNo) + offsetInPage);
}

int32_t TVODDiskPageManager::GetNextObjectID() {
  std::lock_guard lock(FCSect);
  if (!IsOpened()) RaiseVOD(30399, "Error - database file is not opened.");
  // The lock is held across the read and the write, so two processes cannot take the same id.
  const LastObjectIDLock objectIDLock(*this);
  uint8_t bytes[kLastObjectIDSize] = {};
  FDatabaseFile.ReadBuffer(bytes, 30400, FOffsetToLastObjectID, kLastObjectIDSize);
  const int32_t last = get_i32(bytes);
  // Ids are positive: -1 marks pages without owner. The counter never wraps into them.
  if (last < 0 || last == INT32_MAX)
    RaiseVOD(30400, "Cannot get NextObjectID. No object id follows the last one: %d", last);
  int32_t next = last + 1;
  if (FReadOnly) {
    // Nothing can be stored; a random offset keeps ids of read-only sessions apart.
    const int64_t room = int64_t{INT32_MAX} - next + 1;
    next += static_cast<int32_t>(
        platform::random_below(static_cast<uint32_t>(std::min<int64_t>(10000, room))));
  } else {
    put_i32(bytes, next);
    FDatabaseFile.WriteBuffer(bytes, 30404, FOffsetToLastObjectID, kLastObjectIDSize);
  }
  return next;
}

void TVODDiskPageManager::InitObjectID() {
  if (FReadOnly) return;
  const LastObjectIDLock objectIDLock(*this);
  uint8_t bytes[kLastObjectIDSize] = {};
  FDatabaseFile.WriteBuffer(bytes, 30406, FOffsetToLastObjectID, kLastObjectIDSize);
}

void TVODDiskPageManager::ExtendFile(int32_t pageCount) {
  const int64_t size = FDatabaseFile.GetSize();
  // TotalPageCount changes only in memory here; the header is not written.
  FDatabaseFile.SetSize(size + int64_t{pageCount} * FPageSize);
  FDBHeader.TotalPageCount += pageCount;
}

void TVODDiskPageManager::TruncateFile(int32_t pageCount) {
  // At least one page must be cut, and no more than the header counts. The message reports the
  // size asked for.
  if (pageCount < 1 || pageCount > FDBHeader.TotalPageCount)
    RaiseVOD(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
             FDatabaseFile.FileName(), FDatabaseFile.GetSize() - int64_t{pageCount} * FPageSize,
             EINVAL, std::make_error_code(std::errc::invalid_argument).message());
  FDBHeader.TotalPageCount -= pageCount;
  const int64_t size = FDatabaseFile.GetSize();
  FDatabaseFile.SetSize(size - int64_t{pageCount} * FPageSize);
  // The header is written after the file shrinks, with the reduced count.
  WriteDBHeader();
}

void TVODDiskPageManager::TruncateDatabase() {
  std::lock_guard lock(FCSect);
  RequireOpened();
  DBHeaderLock headerLock(*this, 20213);
  ReadDBHeader();
  // Worked example: with 100 pages and LastUsedPageNo 89, 10 pages are cut and 90 remain. An empty
  // file with LastUsedPageNo -1 cuts nothing.
  const int32_t unused = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (unused > 0) TruncateFile(unused);
}

}  // namespace vod
