/*
 * Opens a database file read-only and reads its tables, records and blob values without writing
 * anything. DatabaseReader opens the file through its page manager, enlarges the page cache, and
 * loads the table list on first use. Each TableReader keeps a reference to that same page manager,
 * so the DatabaseReader must outlive every TableReader it opens. A TableReader's constructor loads
 * the table's definitions and counters. Its record walks then resolve each page and slot through
 * ReadRecord, and blob references are resolved by kind before DecodeBlobValue rebuilds the value.
 */
#include "engine/api/diagnostics/database_reader.h"

#include <algorithm>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/large_blob.h"
#include "engine/storage/page.h"
#include "engine/storage/record_page.h"
#include "engine/storage/small_blob_page.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/storage/vod_exception.h"
#include "engine/storage/vod_stream.h"
#include "engine/table/btree.h"
#include "engine/table/btree_key.h"
#include "engine/table/btree_page_index.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/record_buffer.h"
#include "engine/table/table_metadata.h"

namespace vod::inspect {

using namespace vod;

namespace {
// A lower bound only: the std::max below keeps any larger capacity the manager already has.
constexpr std::size_t kInspectionCachePages = 4096;
}  // namespace

DatabaseReader::DatabaseReader(const std::string& path) : FPath(path) {
  // Not in multi-user mode, which matches kReadSession being the only session these readers use.
  bool multiUser = false;
  // Asking for read-only skips the probe that writes a byte back and opens the file without
  // write access.
  bool readOnly = true;
  // FRepairNeeded is handed to the open by reference; nothing else in this file sets it.
  FPages.OpenDatabase(path, "", multiUser, false, FRepairNeeded, readOnly);
  // An inspection follows every index of a table, each in its own order: a larger cache than an
  // open database's keeps it from reading the same record pages again and again.
  FPages.SetCacheCapacity(std::max(FPages.CacheCapacity(), kInspectionCachePages));
}

DatabaseReader::~DatabaseReader() {
  // A destructor that throws while the stack is unwinding would terminate the program, so every
  // failure is swallowed here.
  try {
    FPages.CloseDatabase();
  } catch (...) {
    // Nothing was written; a failing close leaves nothing to undo.
  }
}

// Reads straight from the file into a fresh page of the database's page size and raises 20299
// naming the page when the read fails.
std::unique_ptr<TVODPage> DatabaseReader::ReadPage(int32_t pageNo) {
  auto page = std::make_unique<TVODPage>(FPages.PageSize(), pageNo);
  if (!FPages.InternalReadPage(page.get()))
    RaiseVOD(20299, "Error reading database file page. Page No: %d, type %d", pageNo, 255);
  return page;
}

// Takes four bytes at the prologue offset the manager reports and decodes them with get_i32.
int32_t DatabaseReader::LastObjectID() {
  uint8_t bytes[4] = {};
  FPages.DatabaseFile().ReadBuffer(bytes, 30400, FPages.OffsetToLastObjectID(), 4);
  return get_i32(bytes);
}

int64_t DatabaseReader::FileSize() {
  return FPages.DatabaseFile().GetSize();
}

// Cached after the first successful load. When loading raises, FTablesLoaded stays false, so the
// next call tries again.
const std::vector<TVODTableListItem>& DatabaseReader::Tables() {
  if (!FTablesLoaded) {
    TVODSystemDirectory directory(FPages);
    directory.LoadDirectory(kReadSession);
    const int32_t listPage = directory.GetFileFirstPageNo(dbftTablesList);
    // A negative first page means the directory has no table-list file.
    if (listPage < 0) RaiseVOD(20129, "Pointer is nil");
    TVODTableListFile list(FPages);
    list.OpenFile(listPage);
    list.Load(kReadSession);
    FTables = list.TableList();
    FTablesLoaded = true;
  }
  return FTables;
}

// Linear scan in list order, so the first matching name wins. A name that matches nothing falls
// through to the raise.
std::unique_ptr<TableReader> DatabaseReader::OpenTable(const std::string& name) {
  for (const TVODTableListItem& item : Tables())
    if (SameTableName(item.TableName, name)) return OpenTable(item);
  RaiseVOD(30396, "Table '%s' not exists.", name);
}

std::unique_ptr<TableReader> DatabaseReader::OpenTable(const TVODTableListItem& item) {
  return std::make_unique<TableReader>(FPages, item);
}

// Metadata is loaded before the most-updated block because LoadMostUpdatedBlock needs the field
// definitions that metadata fills in.
TableReader::TableReader(TVODDiskPageManager& pages, const TVODTableListItem& item)
    : LPages(pages), FItem(item) {
  TVODInternalDBTransactedAccessFile metadata(pages, ptTableMetaData);
  metadata.OpenFile(item.MetaDataFilePageNo);
  TVODMemoryStream stream(metadata.ReadContent(kReadSession));
  TVODStreamReader reader(stream);
  FRoots = LoadTableMetadata(reader, FFields, FIndexes, FConstraints);

  TVODInternalDBTransactedAccessFile mostUpdated(pages, ptTableMostUpdated);
  mostUpdated.OpenFile(item.MostUpdatedFilePageNo);
  FCounters = LoadMostUpdatedBlock(FFields, mostUpdated.ReadContent(kReadSession));

  FMemoryRecordSize = Fields().GetMemoryRecordBufferSize();
  FDiskRecordSize = Fields().GetDiskRecordBufferSize();
  // Everything that uses slots below relies on this value being positive, which the check that
  // follows enforces.
  FMaxRecordsOnPage = vod::MaxRecordsOnPage(pages.PageDataSize(), FDiskRecordSize);
  // Taken once; ReadRecord and ReadStoredBlob check every reference against it.
  FPageCount = pages.PageCount();
  if (FMaxRecordsOnPage <= 0)
    RaiseVOD(20174,
             "Cannot create table. Record is too large to fit in current database page. Please "
             "increase page size of database file or decrease record size");
}

// Finishes the record-page index walk before pinning any record page. Pages come in the order the
// index yields them, and slots within a page come in ascending order. One memory buffer is reused,
// so the record pointer passed to visit is valid only during that call.
void TableReader::ForEachRecord(
    int32_t sessionID,
    const std::function<void(const TVODPageItemID& id, const uint8_t* record)>& visit) {
  TVODBTreeRecordPageIndex pageIndex(LPages, static_cast<uint16_t>(FMaxRecordsOnPage));
  pageIndex.OpenIndex(FRoots.RecordPageIndexRoot);
  std::vector<int32_t> pages;
  pageIndex.ForEachPage(sessionID, [&](int32_t pageNo, uint16_t) {
    pages.push_back(pageNo);
    return true;
  });
  std::vector<uint8_t> record(static_cast<size_t>(FMemoryRecordSize));
  for (int32_t pageNo : pages) {
    PagePin pin = LPages.PinPage(sessionID, pageNo, ptTableRecord);
    TVODSmallRecordPage page(*pin, FDiskRecordSize, FMaxRecordsOnPage);
    for (int32_t slot = page.FirstUsedSlot(); slot >= 0; slot = page.NextUsedSlot(slot)) {
      DiskRecordToMemory(Fields(), page.Record(slot), record.data());
      visit({pageNo, static_cast<uint16_t>(slot)}, record.data());
    }
  }
}

// Returns false instead of raising. The checks run in this order: page out of range, page owned by
// another object, slot unused. A page number equal to FPageCount is rejected before any page is
// pinned.
bool TableReader::ReadRecord(int32_t sessionID, const TVODPageItemID& id, uint8_t* record) {
  if (id.PageNo < 0 || id.PageNo >= FPageCount) return false;
  PagePin pin = LPages.PinPage(sessionID, id.PageNo, ptTableRecord);
  if (pin->ObjectID() != FItem.TableID) return false;
  TVODSmallRecordPage page(*pin, FDiskRecordSize, FMaxRecordsOnPage);
  if (!page.IsUsed(id.PageItemNo)) return false;
  DiskRecordToMemory(Fields(), page.Record(id.PageItemNo), record);
  return true;
}

// The tree's key and reference widths come from the index's key layout. Each entry's reference
// must resolve through ReadRecord or the walk raises.
void TableReader::ForEachRecordInIndex(
    const TVODIndexDef& index,
    const std::function<void(const TVODPageItemID& id, const uint8_t* record)>& visit) {
  TVODRecordKeyRef keyRef;
  keyRef.Assign(index, Fields());
  TVODBTree tree(LPages, {static_cast<uint16_t>(keyRef.ShortSize()), TVODPageItemID::kStoredSize,
                          LPages.PageDataSize()});
  tree.SetRootPageNo(index.FRootPageNo);
  std::vector<uint8_t> record(static_cast<size_t>(FMemoryRecordSize));
  uint8_t reference[TVODPageItemID::kStoredSize];
  TVODKeyPath path;
  int64_t entries = 0;
  for (bool more = tree.First(kReadSession, path); more; more = tree.Next(kReadSession, path)) {
    // An index with more entries than the table has records is damaged; a node that names
    // one of its ancestors would make the walk endless.
    if (++entries > FCounters.RecordCount)
      RaiseVOD(20292,
               "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
               "MostUpdated.RecordCount=%d",
               entries, FCounters.RecordCount);
    // Only the record reference is read; passing nullptr skips the key.
    tree.ReadEntry(kReadSession, path, nullptr, reference);
    const TVODPageItemID id = TVODPageItemID::Decode(reference);
    if (!ReadRecord(kReadSession, id, record.data()))
      RaiseVOD(20170, "Cannot retrieve record for index");
    visit(id, record.data());
  }
}

TVODStoredBlob TableReader::ReadSmall(const TVODPageItemID& reference) {
  PagePin pin = LPages.PinPage(kReadSession, reference.PageNo, ptTableBlob);
  TVODSmallBlobPage page(*pin);
  // A negative position means the page holds no entry with that item number.
  const int at = page.FindEntry(reference.PageItemNo);
  if (at < 0) RaiseVOD(20171, "Cannot find blob field");
  return page.ReadEntry(at);
}

// Guesses large when the stored size falls strictly between ListCount-2 and ListCount full pages.
// With 4000 data bytes per page and ListCount 3, that means 4000 < DataSize < 12000.
bool TableReader::LooksLarge(int32_t pageNo) {
  const TVODLargeBlobHead head = ReadLargeBlobHead(LPages, kReadSession, pageNo);
  const int64_t dataSize = LPages.PageDataSize();
  const int64_t count = head.Locator.ListCount;
  return (count - 2) * dataSize < head.Header.DataSize && head.Header.DataSize < count * dataSize;
}

TVODStoredBlob TableReader::ReadStoredBlob(const TVODPageItemID& reference) {
  // Rejects page 0 as well as anything at or past the page count taken in the constructor.
  if (reference.PageNo <= 0 || reference.PageNo >= FPageCount)
    RaiseVOD(20162, "Cannot read BLOB field value. PageNo=%d", reference.PageNo);
  if (reference.PageItemNo == kLargeBlobItemNo)
    return ReadLargeBlob(LPages, kReadSession, reference.PageNo);
  if (reference.PageItemNo != 255) return ReadSmall(reference);
  // Item 255 was also written for large values by older files: try the likelier kind first.
  const bool large = LooksLarge(reference.PageNo);
  // When the likelier kind raises an engine error, the other kind is tried. If that also fails,
  // its error propagates.
  try {
    return large ? ReadLargeBlob(LPages, kReadSession, reference.PageNo) : ReadSmall(reference);
  } catch (const EVODException&) {
    return large ? ReadSmall(reference) : ReadLargeBlob(LPages, kReadSession, reference.PageNo);
  }
}

std::vector<uint8_t> TableReader::ReadBlobValue(const TVODFieldDef& field, const uint8_t* record) {
  // The field number is found by name only so that the record's null flag can be tested.
  const int fieldNo = Fields().GetDefNumberByName(field.FName);
  if (IsFieldNull(record, fieldNo)) return {};
  const TVODPageItemID reference = TVODPageItemID::Decode(record + field.MemoryOffset());
  return DecodeBlobValue(field, ReadStoredBlob(reference));
}

std::vector<uint8_t> DecodeBlobValue(const TVODFieldDef& field, const TVODStoredBlob& stored) {
  const auto algorithm = static_cast<TVODCompressionAlgorithm>(field.FBLOBCompressionAlgorithm);
  // An uncompressed value must be exactly as long as it claims.
  if (algorithm == TVODCompressionAlgorithm::acaNone) {
    if (stored.UncompressedSize != static_cast<int64_t>(stored.Data.size()))
      RaiseVOD(10081, "Stream size = %d too small. Should be at least = %d",
               static_cast<int64_t>(stored.Data.size()), stored.UncompressedSize);
    return stored.Data;
  }
  CheckBLOBBlockSize(field.FBLOBBlockSize);
  TVODMemoryStream underlying(stored.Data);
  TVODBLOBDescriptor descriptor;
  descriptor.BlockSize = field.FBLOBBlockSize;
  descriptor.NumBlocks = stored.NumBlocks;
  descriptor.UncompressedSize = stored.UncompressedSize;
  descriptor.CompressionAlgorithm = algorithm;
  descriptor.CompressionMode = field.FBLOBCompressionMode;
  // The descriptor combines the field's block size, algorithm and mode with the stored block count
  // and size.
  TVODCompressedBLOBStream stream(underlying, descriptor, false, false);
  // The blocks' own sizes must add up to what the value claims.
  if (stream.GetSize() != stored.UncompressedSize)
    RaiseVOD(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
             stream.GetSize(), stored.UncompressedSize);
  std::vector<uint8_t> value;
  // Chunks are the block size, capped at 1 MiB: a 64 KiB block size gives 64 KiB chunks, and a 4
  // MiB block size gives 1 MiB chunks.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(field.FBLOBBlockSize, 1 << 20)));
  for (;;) {
    const int64_t n = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    // Stops at the first read that returns zero or less. The final size check then catches streams
    // that end early.
    if (n <= 0) break;
    value.insert(value.end(), chunk.begin(), chunk.begin() + n);
  }
  if (static_cast<int64_t>(value.size()) != stored.UncompressedSize)
    RaiseVOD(10090, "Cannot read from stream. ReadSize = %d", static_cast<int64_t>(value.size()));
  return value;
}

}  // namespace vod::inspect
