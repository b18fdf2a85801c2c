// Read-only access to a database file for the inspector and the checks: the table list, each table's
// definitions and counters, its records in physical or index order, and its blob values. The
// file is opened read-only, so nothing here can change it (not even the open probe's byte).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_entry.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/page_item_id.h"
#include "engine/storage/table_list_file.h"
#include "engine/table/constraint_def.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_manager.h"
#include "engine/table/index_record_source.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/table_metadata.h"

namespace vod::inspect {

// Pages are only ever read, under the single-user session.
constexpr int32_t kReadSession = 0;

class TableReader;

class DatabaseReader {
 public:
  // Raises the engine's error when the file cannot be opened as a database.
  explicit DatabaseReader(const std::string& path);
  ~DatabaseReader();
  DatabaseReader(const DatabaseReader&) = delete;
  DatabaseReader& operator=(const DatabaseReader&) = delete;

  const std::string& Path() const { return FPath; }
  vod::TVODDiskPageManager& Pages() { return FPages; }
  const vod::TVODDBHeader& Header() const { return FPages.DBHeader(); }
  bool RepairNeeded() const { return FRepairNeeded; }
  // A page as the file holds it, past the cache and without any check (map pages included).
  std::unique_ptr<vod::TVODPage> ReadPage(int32_t pageNo);
  // The last object id handed out, as the prologue holds it.
  int32_t LastObjectID();
  int64_t FileSize();

  // The system directory's entries and the table list, loaded on first use.
  const std::vector<vod::TVODTableListItem>& Tables();
  // The table of that name (ASCII case ignored); raises the table list's error when unknown.
  std::unique_ptr<TableReader> OpenTable(const std::string& name);
  std::unique_ptr<TableReader> OpenTable(const vod::TVODTableListItem& item);

 private:
  std::string FPath;
  vod::TVODDiskPageManager FPages;
  bool FRepairNeeded = false;
  bool FTablesLoaded = false;
  std::vector<vod::TVODTableListItem> FTables;
};

// One table's definitions, counters, records and blobs.
class TableReader : public vod::TVODIndexRecordSource {
 public:
  // Loads the metadata and the most-updated block; raises when either cannot be read.
  TableReader(vod::TVODDiskPageManager& pages, const vod::TVODTableListItem& item);

  const vod::TVODTableListItem& Item() const { return FItem; }
  const std::string& Name() const { return FItem.TableName; }
  const vod::TVODFieldDefs& Fields() const { return FFields.FieldDefs(); }
  const vod::TVODIndexDefs& Indexes() const { return FIndexes.IndexDefs(); }
  const vod::TVODConstraintDefs& Constraints() const { return FConstraints.ConstraintDefs(); }
  const vod::TVODTableRoots& Roots() const { return FRoots; }
  const vod::TVODTableCounters& Counters() const { return FCounters; }
  const std::vector<int64_t>& LastAutoIncValues() const { return FFields.LastAutoIncValues(); }
  int32_t MemoryRecordSize() const { return FMemoryRecordSize; }
  int32_t DiskRecordSize() const { return FDiskRecordSize; }
  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  vod::TVODDiskPageManager& Pages() { return LPages; }

  // Every record in physical order (ascending page, then slot) as a memory record.
  void ForEachRecord(int32_t sessionID,
                     const std::function<void(const vod::TVODPageItemID& id,
                                              const uint8_t* record)>& visit) override;
  bool ReadRecord(int32_t sessionID, const vod::TVODPageItemID& id, uint8_t* record) override;
  // Every record in the order of an index of the table.
  void ForEachRecordInIndex(
      const vod::TVODIndexDef& index,
      const std::function<void(const vod::TVODPageItemID& id, const uint8_t* record)>& visit);

  // The stored value a blob reference names: an entry of a small-blob page, or a large blob
  // (item 0xFFFF; item 255 is told apart by the size of what its page holds). Raises when the
  // reference names no value.
  vod::TVODStoredBlob ReadStoredBlob(const vod::TVODPageItemID& reference);
  // The value of a blob field of a memory record, decompressed as the field asks; empty for
  // NULL. Raises when it cannot be read.
  std::vector<uint8_t> ReadBlobValue(const vod::TVODFieldDef& field, const uint8_t* record);

 private:
  bool LooksLarge(int32_t pageNo);
  vod::TVODStoredBlob ReadSmall(const vod::TVODPageItemID& reference);

  vod::TVODDiskPageManager& LPages;
  vod::TVODTableListItem FItem;
  vod::TVODBaseFieldManager FFields;
  vod::TVODBaseIndexManager FIndexes;
  vod::TVODBaseConstraintManager FConstraints;
  vod::TVODTableRoots FRoots;
  vod::TVODTableCounters FCounters;
  int32_t FMemoryRecordSize = 0;
  int32_t FDiskRecordSize = 0;
  int32_t FMaxRecordsOnPage = 0;
  int32_t FPageCount = 0;  // taken once: the file is only read, and asking costs a header read
  std::vector<uint8_t> FDiskScratch;
};

// Decompresses a stored blob value of a field; the output grows only with what the blocks
// really decode to, whatever sizes the stored bytes claim.
std::vector<uint8_t> DecodeBlobValue(const vod::TVODFieldDef& field,
                                     const vod::TVODStoredBlob& stored);

}  // namespace vod::inspect
