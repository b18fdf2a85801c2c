/*
 * Keeps a disk table's blob values apart from its records: each blob field of a record holds a
 * page-item reference, and a memory record also holds a handle into FBlobCacheList. Reading goes
 * through ReadBlob, which fills a cache once from the stored value; setters replace the cache and
 * mark it Modified, and WriteBlob later stores that value, rewrites the reference and frees the
 * cache. Small values share pages tracked by FBlobPageIndex, with FSmallBlobDirectory letting a
 * single entry be read without its page; large values go to their own pages. Item number 255 is
 * read or deleted by trying both layouts.
 */
#include "engine/table/blob_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/large_blob.h"
#include "engine/storage/page.h"
#include "engine/storage/small_blob_page.h"
#include "engine/storage/vod_exception.h"
#include "engine/storage/vod_stream.h"
#include "engine/table/field_def.h"
#include "engine/table/field_types.h"
#include "engine/table/record_buffer.h"
#include "engine/table/record_manager.h"

namespace vod {
namespace {

// In a memory record the reference is followed by the cache handle.
constexpr int kHandleOffset = TVODPageItemID::kStoredSize;
// References with this item number may name either a small-page entry or a large blob's head page,
// so reading and deleting them try both layouts.
constexpr uint16_t kAmbiguousItemNo = 255;

// Page numbers 0 and -1 both mean no stored value; WriteBlob and DeleteBlob write -1 once a value
// is gone.
bool NamesStoredBlob(const TVODPageItemID& id) {
  return id.PageNo != 0 && id.PageNo != -1;
}

}  // namespace

// Only references are kept, so the page manager, field definitions and record manager must outlive
// this manager.
TVODDiskBlobManager::TVODDiskBlobManager(TVODDiskPageManager& pageManager,
                                         const TVODFieldDefs& fields,
                                         TVODDiskRecordManager& recordManager)
    : LPageManager(pageManager),
      LFieldManager(fields),
      LRecordManager(recordManager),
      FBlobPageIndex(pageManager) {}

TVODDiskBlobManager::~TVODDiskBlobManager() = default;

bool TVODDiskBlobManager::HasBlobFields() const {
  for (int i = 0; i < LFieldManager.GetCount(); ++i)
    if (IsBlobType(LFieldManager.GetFieldDef(i)->BaseFieldType())) return true;
  return false;
}

// Every per-field entry point goes through here: an out-of-range number raises 10005 and a
// non-blob field raises 20162, before any record bytes are touched.
const TVODFieldDef& TVODDiskBlobManager::BlobField(int fieldNo) const {
  if (fieldNo < 0 || fieldNo >= LFieldManager.GetCount())
    RaiseVOD(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
             LFieldManager.GetCount());
  const TVODFieldDef& field = *LFieldManager.GetFieldDef(fieldNo);
  if (!IsBlobType(field.BaseFieldType()))
    RaiseVOD(20162, "Cannot read BLOB field value. Field '%s' is not a BLOB field", field.FName);
  return field;
}

TVODPageItemID TVODDiskBlobManager::GetBlobReference(const uint8_t* record, int fieldNo) const {
  return TVODPageItemID::Decode(record + BlobField(fieldNo).MemoryOffset());
}

void TVODDiskBlobManager::SetReference(uint8_t* record, const TVODFieldDef& field,
                                       const TVODPageItemID& id) const {
  id.Encode(record + field.MemoryOffset());
}

// The handle sits kHandleOffset bytes after the reference; 0 means the field has no cache.
uint32_t TVODDiskBlobManager::HandleOf(const uint8_t* record, const TVODFieldDef& field) const {
  return get_u32(record + field.MemoryOffset() + kHandleOffset);
}

void TVODDiskBlobManager::SetHandle(uint8_t* record, const TVODFieldDef& field,
                                    uint32_t handle) const {
  put_u32(record + field.MemoryOffset() + kHandleOffset, handle);
}

TVODDiskBLOBCache* TVODDiskBlobManager::FindCache(const uint8_t* record, int fieldNo) const {
  // A handle copied along with a record buffer may outlive its cache; it then finds nothing.
  auto it = FBlobCacheList.find(HandleOf(record, BlobField(fieldNo)));
  return it == FBlobCacheList.end() ? nullptr : it->second.get();
}

// The old cache is freed first so its handle does not linger in the list. Handle 0 is skipped
// because it marks no cache: after handle 0xFFFFFFFF the counter wraps to 0 and is bumped to 1.
TVODDiskBLOBCache& TVODDiskBlobManager::NewCache(uint8_t* record, const TVODFieldDef& field) {
  FreeCache(record, field);
  if (FNextHandle == 0) ++FNextHandle;
  const uint32_t handle = FNextHandle++;
  auto& cache = FBlobCacheList[handle];
  cache = std::make_unique<TVODDiskBLOBCache>();
  SetHandle(record, field, handle);
  return *cache;
}

void TVODDiskBlobManager::FreeCache(uint8_t* record, const TVODFieldDef& field) {
  // With handle 0 this erase finds nothing, since 0 is never handed out.
  FBlobCacheList.erase(HandleOf(record, field));
  SetHandle(record, field, 0);
}

// An existing cache wins, so pending changes are read back rather than the stored value. Without a
// stored value the new cache is empty, with zero blocks and size, and it starts unmodified.
TVODDiskBLOBCache& TVODDiskBlobManager::ReadBlob(int32_t sessionID, uint8_t* record, int fieldNo) {
  if (TVODDiskBLOBCache* cache = FindCache(record, fieldNo)) return *cache;
  const TVODFieldDef& field = BlobField(fieldNo);
  const TVODPageItemID reference = TVODPageItemID::Decode(record + field.MemoryOffset());
  TVODStoredBlob value;
  if (NamesStoredBlob(reference)) value = ReadStoredBlob(sessionID, reference);
  TVODDiskBLOBCache& cache = NewCache(record, field);
  cache.NumBlocks = value.NumBlocks;
  cache.UncompressedSize = value.UncompressedSize;
  cache.BlobData = std::move(value.Data);
  return cache;
}

void TVODDiskBlobManager::WriteBlob(int32_t sessionID, uint8_t* record, int fieldNo) {
  TVODDiskBLOBCache* cache = FindCache(record, fieldNo);
  // Only a cache changed since it was made needs storing; an unread or unchanged field keeps its
  // reference.
  if (cache == nullptr || !cache->Modified) return;
  const TVODFieldDef& field = BlobField(fieldNo);
  const TVODPageItemID old = TVODPageItemID::Decode(record + field.MemoryOffset());
  // The reference is reset to -1 after the old value is deleted, so an empty new value, or a
  // failure while storing, leaves the record naming nothing deleted.
  if (NamesStoredBlob(old)) {
    DeleteStoredBlob(sessionID, old);
    SetReference(record, field, {-1, kLargeBlobItemNo});
  }
  // An UncompressedSize of 0 stores nothing and the reference stays -1.
  if (cache->UncompressedSize > 0) {
    const TVODStoredBlob value{cache->NumBlocks, cache->UncompressedSize, cache->BlobData};
    SetReference(record, field, StoreBlob(sessionID, value));
  }
  // Freeing the cache makes the next ReadBlob load the value just stored.
  cache->Modified = false;
  FreeCache(record, field);
}

void TVODDiskBlobManager::WriteBlobs(int32_t sessionID, uint8_t* record) {
  for (int i = 0; i < LFieldManager.GetCount(); ++i)
    if (IsBlobType(LFieldManager.GetFieldDef(i)->BaseFieldType())) WriteBlob(sessionID, record, i);
}

void TVODDiskBlobManager::DeleteBlob(int32_t sessionID, uint8_t* record, int fieldNo) {
  const TVODFieldDef& field = BlobField(fieldNo);
  // A null field is skipped even if its reference names a value; the cache is not touched.
  if (IsFieldNull(record, fieldNo)) return;
  const TVODPageItemID reference = TVODPageItemID::Decode(record + field.MemoryOffset());
  if (!NamesStoredBlob(reference)) return;
  DeleteStoredBlob(sessionID, reference);
  // Resetting the reference makes a second delete of the same record a no-op.
  SetReference(record, field, {-1, kLargeBlobItemNo});
}

void TVODDiskBlobManager::DeleteBlobs(int32_t sessionID, uint8_t* record) {
  for (int i = 0; i < LFieldManager.GetCount(); ++i)
    if (IsBlobType(LFieldManager.GetFieldDef(i)->BaseFieldType())) DeleteBlob(sessionID, record, i);
}

// The stream's bytes are taken as the stored form, along with the given counts; nothing is
// compressed or checked here. The reference stays unchanged until WriteBlob stores the new cache.
void TVODDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* record, int fieldNo,
                                                           TVODStream& stored, int64_t numBlocks,
                                                           int64_t uncompressedSize) {
  const TVODFieldDef& field = BlobField(fieldNo);
  // Guards a negative GetSize; the whole stream is read from position 0 and a short read raises
  // 20162.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<int64_t>(stored.GetSize(), 0)));
  stored.SetPosition(0);
  if (!bytes.empty() && stored.Read(bytes.data(), static_cast<int64_t>(bytes.size())) !=
                            static_cast<int64_t>(bytes.size()))
    RaiseVOD(20162, "Cannot read BLOB field value");
  TVODDiskBLOBCache& cache = NewCache(record, field);
  // numBlocks is narrowed to the cache's 32-bit count.
  cache.NumBlocks = static_cast<int32_t>(numBlocks);
  cache.UncompressedSize = uncompressedSize;
  cache.BlobData = std::move(bytes);
  cache.Modified = true;
  // A value of uncompressed size 0 makes the field null, and WriteBlob will store nothing for it.
  SetFieldNull(record, fieldNo, uncompressedSize == 0);
}

void TVODDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* record,
                                                           int fieldNo, TVODStream& stream,
                                                           int64_t& numBlocks,
                                                           int64_t& uncompressedSize) {
  // Outputs and stream are cleared first, so a null field yields an empty stream and zero counts.
  numBlocks = 0;
  uncompressedSize = 0;
  stream.SetSize(0);
  // A null field with a cache is still read, since the cache can hold a value set but not yet
  // written.
  if (IsFieldNull(record, fieldNo) && FindCache(record, fieldNo) == nullptr) return;
  const TVODDiskBLOBCache* cache = nullptr;
  try {
    cache = &ReadBlob(sessionID, record, fieldNo);
  } catch (const EVODException&) {
    RaiseVOD(20162, "Cannot read BLOB field value");
  }
  stream.SetPosition(0);
  if (!cache->BlobData.empty())
    stream.Write(cache->BlobData.data(), static_cast<int64_t>(cache->BlobData.size()));
  // The stream is left at position 0, ready to be read.
  stream.SetPosition(0);
  numBlocks = cache->NumBlocks;
  uncompressedSize = cache->UncompressedSize;
}

TVODStoredBlob TVODDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t sessionID,
                                                                      uint8_t* record,
                                                                      int fieldNo) {
  // Same null rule as the stream copy: a null field without a cache answers an empty value.
  if (IsFieldNull(record, fieldNo) && FindCache(record, fieldNo) == nullptr) return {};
  const TVODDiskBLOBCache& cache = ReadBlob(sessionID, record, fieldNo);
  return {cache.NumBlocks, cache.UncompressedSize, cache.BlobData};
}

// Like the stream copy but takes the stored bytes directly; the cache is marked Modified for
// WriteBlob.
void TVODDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(uint8_t* record, int fieldNo,
                                                            TVODStoredBlob value) {
  TVODDiskBLOBCache& cache = NewCache(record, BlobField(fieldNo));
  cache.NumBlocks = value.NumBlocks;
  cache.UncompressedSize = value.UncompressedSize;
  cache.BlobData = std::move(value.Data);
  cache.Modified = true;
  SetFieldNull(record, fieldNo, value.UncompressedSize == 0);
}

void TVODDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* record, int fieldNo) {
  // Unsaved changes in the cache are dropped; the stored reference is untouched.
  FreeCache(record, BlobField(fieldNo));
}

void TVODDiskBlobManager::ClearBlobsCacheInRecordBuffer(uint8_t* record) {
  for (int i = 0; i < LFieldManager.GetCount(); ++i)
    if (IsBlobType(LFieldManager.GetFieldDef(i)->BaseFieldType()))
      FreeCache(record, *LFieldManager.GetFieldDef(i));
}

void TVODDiskBlobManager::ReleaseCaches() {
  // The list is cleared before raising, so caches are freed even though 20150 is thrown.
  const bool held = !FBlobCacheList.empty();
  FBlobCacheList.clear();
  if (held) RaiseVOD(20150, "Blob cache not released");
}

TVODPageItemID TVODDiskBlobManager::StoreBlob(int32_t sessionID, const TVODStoredBlob& value) {
  // IsSmallBlob decides from the stored size and the page data size; a large value's reference
  // carries kLargeBlobItemNo.
  if (IsSmallBlob(static_cast<int64_t>(value.Data.size()), LPageManager.PageDataSize()))
    return StoreSmall(sessionID, value);
  return {WriteLargeBlob(LPageManager, sessionID, value), kLargeBlobItemNo};
}

TVODPageItemID TVODDiskBlobManager::StoreSmall(int32_t sessionID, const TVODStoredBlob& value) {
  const int32_t dataSize = LPageManager.PageDataSize();
  // An entry takes its header plus the stored bytes, and the blob page index accounts for that
  // full size.
  const auto entrySize =
      static_cast<uint16_t>(TVODBlobEntryHeader::kSize + static_cast<int32_t>(value.Data.size()));
  int32_t pageNo = -1;
  PagePin page;
  // A page the index names is pinned as is; a new page must be initialised before entries can be
  // added.
  if (FBlobPageIndex.FindPageForNewBlob(sessionID, entrySize, pageNo)) {
    page = LPageManager.PinPage(sessionID, pageNo, ptTableBlob);
  } else {
    page = LPageManager.PinNewPage(sessionID, ptTableBlob);
    TVODSmallBlobPage::InitPage(*page);
  }
  TVODSmallBlobPage blobs(*page);
  // Raises 20290 when the page lacks room after all, with the space the index records for it so
  // the two can be compared.
  if (blobs.EndOffset() + entrySize > dataSize)
    RaiseVOD(20290,
             "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, "
             "PageDataSize=%d, SizeInBlobPageIndex=%d",
             blobs.EntryCount(), blobs.EndOffset(), entrySize, dataSize,
             FBlobPageIndex.GetBlobPageAllocatedSpace(sessionID, page->PageNo()));
  const uint16_t entryNo = blobs.AddEntry(value.NumBlocks, value.UncompressedSize, value.Data);
  // The index is updated only after the entry is in the page.
  FBlobPageIndex.AddBlob(sessionID, page->PageNo(), entrySize);
  return {page->PageNo(), entryNo};
}

// Values are mostly read one at a time in an order unrelated to their pages: a value alone costs
// a read of its own bytes where its page would cost a read of the whole page, and pushing the
// page into the cache would only push out the record and index pages every row needs.
TVODStoredBlob TVODDiskBlobManager::ReadSmall(int32_t sessionID, const TVODPageItemID& reference,
                                              bool& found) {
  // Directory locations are tied to the store generation, so one found under another generation is
  // not used.
  const uint64_t generation = LPageManager.StoreGeneration();
  const auto location =
      FSmallBlobDirectory.Find(reference.PageNo, reference.PageItemNo, generation);
  if (location) {
    // A failed lone read falls through to reading the page, which stays correct at the cost of a
    // page read.
    if (std::optional<TVODStoredBlob> value =
            ReadSmallAlone(sessionID, reference, *location, generation)) {
      found = true;
      return std::move(*value);
    }
  }
  PagePin page = LPageManager.PinPage(sessionID, reference.PageNo, ptTableBlob);
  TVODSmallBlobPage blobs(*page);
  // Only a clean page's layout is remembered, because the lone read takes the page's stored bytes
  // rather than its cached copy; a known page is not remembered again.
  if (!location && !page->IsDirty())
    FSmallBlobDirectory.Remember(reference.PageNo, blobs, generation);
  const int index = blobs.FindEntry(reference.PageItemNo);
  found = index >= 0;
  // A missing entry answers an empty value with found false; callers decide whether that is an
  // error.
  return found ? blobs.ReadEntry(index) : TVODStoredBlob{};
}

std::optional<TVODStoredBlob> TVODDiskBlobManager::ReadSmallAlone(
    int32_t sessionID, const TVODPageItemID& reference,
    const TVODSmallBlobDirectory::Location& location, uint64_t generation) {
  // Reads header and data in one go, from the offset the directory gives.
  std::vector<uint8_t> bytes(TVODBlobEntryHeader::kSize + location.DataSize);
  if (!LPageManager.ReadUncachedPageData(sessionID, reference.PageNo, generation, location.Offset,
                                         bytes))
    return std::nullopt;
  // The entry's own header confirms what the directory says.
  const TVODBlobEntryHeader header = TVODBlobEntryHeader::Decode(bytes.data());
  // A mismatch answers none, so ReadSmall falls back to the page.
  if (header.EntryNo != reference.PageItemNo || header.DataSize != location.DataSize)
    return std::nullopt;
  bytes.erase(bytes.begin(), bytes.begin() + TVODBlobEntryHeader::kSize);
  return TVODStoredBlob{header.NumBlocks, header.UncompressedSize, std::move(bytes)};
}

void TVODDiskBlobManager::DeleteSmall(int32_t sessionID, const TVODPageItemID& reference) {
  PagePin page = LPageManager.PinPage(sessionID, reference.PageNo, ptTableBlob);
  TVODSmallBlobPage blobs(*page);
  const int index = blobs.FindEntry(reference.PageItemNo);
  if (index < 0) RaiseVOD(20171, "Cannot find blob field");
  // The entry's size is taken before RemoveEntry, for the index update below.
  const auto entrySize =
      static_cast<uint16_t>(TVODBlobEntryHeader::kSize +
                            blobs.Entries()[static_cast<std::size_t>(index)].Header.DataSize);
  blobs.RemoveEntry(index);
  const bool empty = blobs.EntryCount() == 0;
  // The pin is released before the page is removed, so the page is not held while it goes.
  page.Release();
  if (empty) LPageManager.RemovePage(sessionID, reference.PageNo);
  FBlobPageIndex.DeleteBlob(sessionID, reference.PageNo, entrySize);
}

// Item 255 counts as a large blob when the head's DataSize lies strictly between (ListCount - 2)
// and ListCount pages: with 4000-byte pages and ListCount 3, DataSize 10000 qualifies (4000 <
// 10000 < 12000) but 3000 does not.
bool TVODDiskBlobManager::LooksLarge(int32_t sessionID, int32_t pageNo) {
  const TVODLargeBlobHead head = ReadLargeBlobHead(LPageManager, sessionID, pageNo);
  const int64_t dataSize = LPageManager.PageDataSize();
  const int64_t count = head.Locator.ListCount;
  return (count - 2) * dataSize < head.Header.DataSize && head.Header.DataSize < count * dataSize;
}

TVODStoredBlob TVODDiskBlobManager::ReadStoredBlob(int32_t sessionID,
                                                   const TVODPageItemID& reference) {
  // An explicit large item number is read directly.
  if (reference.PageItemNo == kLargeBlobItemNo)
    return ReadLargeBlob(LPageManager, sessionID, reference.PageNo);
  bool found = false;
  // Any other item below 255 is read as small; a missing entry answers an empty value without
  // raising.
  if (reference.PageItemNo != kAmbiguousItemNo) return ReadSmall(sessionID, reference, found);
  auto readLarge = [&] { return ReadLargeBlob(LPageManager, sessionID, reference.PageNo); };
  auto readSmall = [&] {
    TVODStoredBlob value = ReadSmall(sessionID, reference, found);
    // Raising here on a missing entry is what lets the fallback below try the large layout.
    if (!found) RaiseVOD(20171, "Cannot find blob field");
    return value;
  };
  const bool largeFirst = LooksLarge(sessionID, reference.PageNo);
  // The likelier layout runs first; any engine error from it starts the other, whose own error
  // propagates.
  try {
    return largeFirst ? readLarge() : readSmall();
  } catch (const EVODException&) {
    return largeFirst ? readSmall() : readLarge();
  }
}

void TVODDiskBlobManager::DeleteStoredBlob(int32_t sessionID, const TVODPageItemID& reference) {
  if (reference.PageItemNo == kLargeBlobItemNo) {
    DeleteLargeBlob(LPageManager, sessionID, reference.PageNo);
    return;
  }
  if (reference.PageItemNo != kAmbiguousItemNo) {
    DeleteSmall(sessionID, reference);
    return;
  }
  // Same split as ReadStoredBlob: the head's sizes choose which delete runs first, and an engine
  // error from it tries the other.
  const bool largeFirst = LooksLarge(sessionID, reference.PageNo);
  auto deleteLarge = [&] { DeleteLargeBlob(LPageManager, sessionID, reference.PageNo); };
  auto deleteSmall = [&] { DeleteSmall(sessionID, reference); };
  try {
    largeFirst ? deleteLarge() : deleteSmall();
  } catch (const EVODException&) {
    largeFirst ? deleteSmall() : deleteLarge();
  }
}

void TVODDiskBlobManager::Empty(int32_t sessionID) {
  // A root of -1 means no blob page index, hence no stored blobs.
  if (FBlobPageIndex.RootPageNo() == -1) return;
  std::vector<uint8_t> copy;
  LRecordManager.ForEachRecord(sessionID, [&](const TVODPageItemID&, const uint8_t* record) {
    // Each record is copied because DeleteBlobs writes reset references into the buffer it gets,
    // and the record given here is read-only.
    copy.assign(record, record + LRecordManager.RecordBufferSize());
    DeleteBlobs(sessionID, copy.data());
  });
  // The index is emptied only after every record's values are deleted.
  FBlobPageIndex.EmptyIndex(sessionID);
}

void TVODDiskBlobManager::Delete(int32_t sessionID) {
  // Same -1 guard as Empty; values go first, then the index itself is dropped.
  if (FBlobPageIndex.RootPageNo() == -1) return;
  Empty(sessionID);
  FBlobPageIndex.DropIndex(sessionID);
}

}  // namespace vod
