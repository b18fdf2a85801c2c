// The blob values of a disk table. A record's blob field holds a 6-byte reference to its value:
// an entry of a shared small-blob page (found with room through the blob page index) or the
// first page of a large blob. In a memory record the reference is followed by a 4-byte handle
// of the value's cache, which holds the stored bytes while a cursor reads or changes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/blob_entry.h"
#include "engine/storage/page_item_id.h"
#include "engine/storage/small_blob_directory.h"
#include "engine/table/btree_page_index.h"

namespace vod {

class TVODDiskPageManager;
class TVODDiskRecordManager;
class TVODFieldDef;
class TVODFieldDefs;
class TVODStream;

struct TVODDiskBLOBCache {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;
  // The stored bytes (DataSize of them).
  std::vector<uint8_t> BlobData;
};

class TVODDiskBlobManager {
 public:
  TVODDiskBlobManager(TVODDiskPageManager& pageManager, const TVODFieldDefs& fields,
                      TVODDiskRecordManager& recordManager);
  ~TVODDiskBlobManager();
  TVODDiskBlobManager(const TVODDiskBlobManager&) = delete;
  TVODDiskBlobManager& operator=(const TVODDiskBlobManager&) = delete;

  bool HasBlobFields() const;
  // The root of the blob page index (-1 without blob fields), as the metadata stream keeps it.
  void LoadMetadata(int32_t rootPageNo) { FBlobPageIndex.OpenIndex(rootPageNo); }
  int32_t SaveMetadata() const { return FBlobPageIndex.RootPageNo(); }
  void CreateBlobPageIndex(int32_t sessionID) { FBlobPageIndex.CreateIndex(sessionID); }
  TVODBTreeBlobPageIndex& BlobPageIndex() { return FBlobPageIndex; }

  // The stored reference of a blob field of a record; (0 or -1, any) means no stored value.
  TVODPageItemID GetBlobReference(const uint8_t* record, int fieldNo) const;
  // The field's cache, null when the record has none.
  TVODDiskBLOBCache* FindCache(const uint8_t* record, int fieldNo) const;
  // The field's cache, made and filled from the stored value when missing.
  TVODDiskBLOBCache& ReadBlob(int32_t sessionID, uint8_t* record, int fieldNo);

  // Stores a changed value (before the record itself is stored): the old stored value is
  // deleted, a non-empty one stored small or large, the reference updated and the cache freed.
  void WriteBlob(int32_t sessionID, uint8_t* record, int fieldNo);
  void WriteBlobs(int32_t sessionID, uint8_t* record);
  // Deletes the stored value of a non-null field (when its record is deleted).
  void DeleteBlob(int32_t sessionID, uint8_t* record, int fieldNo);
  void DeleteBlobs(int32_t sessionID, uint8_t* record);

  // A blob stream's stored bytes become the field's new value (null when empty).
  void CopyBlobFromStreamToRecordBuffer(uint8_t* record, int fieldNo, TVODStream& stored,
                                        int64_t numBlocks, int64_t uncompressedSize);
  // The field's stored bytes into a stream (empty for a null field); "Cannot read BLOB field
  // value" (20162) when they cannot be read.
  void CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* record, int fieldNo,
                                        TVODStream& stream, int64_t& numBlocks,
                                        int64_t& uncompressedSize);
  // Stored bytes and counts, without decompressing, for copying between tables.
  TVODStoredBlob GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* record, int fieldNo);
  void SetDirectBlobInfoFromRecordBuffer(uint8_t* record, int fieldNo, TVODStoredBlob value);
  // Frees the field's cache / every cache of the record; stored values are untouched.
  void ClearBlobInRecordBuffer(uint8_t* record, int fieldNo);
  void ClearBlobsCacheInRecordBuffer(uint8_t* record);

  // Deletes every stored value of the table (walking its records), then empties the blob page
  // index; Delete also drops it.
  void Empty(int32_t sessionID);
  void Delete(int32_t sessionID);

  std::size_t CacheCount() const { return FBlobCacheList.size(); }
  // Frees the caches still held and raises "Blob cache not released" (20150) when there were.
  void ReleaseCaches();

  // Reads a stored value by its reference (small, large, or item 255 by the size rule).
  TVODStoredBlob ReadStoredBlob(int32_t sessionID, const TVODPageItemID& reference);
  // Stores a value and answers its reference.
  TVODPageItemID StoreBlob(int32_t sessionID, const TVODStoredBlob& value);
  void DeleteStoredBlob(int32_t sessionID, const TVODPageItemID& reference);

 private:
  const TVODFieldDef& BlobField(int fieldNo) const;
  uint32_t HandleOf(const uint8_t* record, const TVODFieldDef& field) const;
  void SetHandle(uint8_t* record, const TVODFieldDef& field, uint32_t handle) const;
  void SetReference(uint8_t* record, const TVODFieldDef& field, const TVODPageItemID& id) const;
  // Replaces the field's cache by a new one.
  TVODDiskBLOBCache& NewCache(uint8_t* record, const TVODFieldDef& field);
  void FreeCache(uint8_t* record, const TVODFieldDef& field);

  TVODPageItemID StoreSmall(int32_t sessionID, const TVODStoredBlob& value);
  TVODStoredBlob ReadSmall(int32_t sessionID, const TVODPageItemID& reference, bool& found);
  // The value read alone from where the directory places it, without its page; none when the
  // page is cached for the session or the entry is not found there.
  std::optional<TVODStoredBlob> ReadSmallAlone(int32_t sessionID, const TVODPageItemID& reference,
                                               const TVODSmallBlobDirectory::Location& location,
                                               uint64_t generation);
  void DeleteSmall(int32_t sessionID, const TVODPageItemID& reference);
  // Item 255 may be an old large blob: its head decides which reading comes first.
  bool LooksLarge(int32_t sessionID, int32_t pageNo);

  TVODDiskPageManager& LPageManager;
  const TVODFieldDefs& LFieldManager;
  TVODDiskRecordManager& LRecordManager;
  std::unordered_map<uint32_t, std::unique_ptr<TVODDiskBLOBCache>> FBlobCacheList;
  uint32_t FNextHandle = 1;
  TVODBTreeBlobPageIndex FBlobPageIndex;
  TVODSmallBlobDirectory FSmallBlobDirectory;
};

}  // namespace vod
