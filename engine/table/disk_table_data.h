// The shared data of one table of a database file while cursors have it open: its internal
// files (locks, metadata, most-updated counters), its definitions, its record indexes and its
// record and blob managers. Creating, emptying, dropping and renaming a table happen here; every
// call runs under the database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/table_locks_file.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/table/blob_manager.h"
#include "engine/table/btree_record_index.h"
#include "engine/table/constraint_def.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_manager.h"
#include "engine/table/record_manager.h"
#include "engine/table/table_data_client.h"

namespace vod {

class TVODDiskDatabaseData;
class TVODDiskPageManager;

class TVODDiskTableData {
 public:
  // The metadata file is compressed with zlib at this level.
  static constexpr int kMetadataCompressionLevel = 1;

  TVODDiskTableData(TVODDiskDatabaseData& database, std::string tableName);
  ~TVODDiskTableData();
  TVODDiskTableData(const TVODDiskTableData&) = delete;
  TVODDiskTableData& operator=(const TVODDiskTableData&) = delete;

  const std::string& TableName() const { return FTableName; }
  int32_t TableID() const { return FTableID; }
  // Loaded for at least one cursor.
  bool Active() const { return FRecordManager != nullptr; }
  // Loaded, though no cursor has the table open (see CloseTable).
  bool Kept() const { return FKept; }
  // Unloads a kept table.
  void DropKept();
  int CursorCount() const { return static_cast<int>(FCursorList.size()); }
  bool Exclusive() const { return FExclusive; }

  // Creates the table under session -2 (its files, page indexes, record indexes, metadata and
  // table list entry) and commits; any failure cancels every page of the attempt. The table
  // is left closed.
  void CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                   const TVODConstraintDefs& constraints);
  // The first cursor loads the metadata and the counters.
  void OpenTable(TVODTableDataClient& cursor);
  // The last cursor frees everything loaded.
  void CloseTable(TVODTableDataClient& cursor);
  // Removes every record, blob and index entry (the files and roots stay) while the table is
  // opened exclusively for the cursor, and commits unless the cursor is in a transaction.
  void EmptyTable(TVODTableDataClient& cursor);
  // Drops the table's pages and files and its table list entry.
  void DeleteTable(TVODTableDataClient& cursor);
  void RenameTable(TVODTableDataClient& cursor, std::string_view newName);
  // Changing definitions of an open table: the metadata file is rewritten.
  void RenameField(TVODTableDataClient& cursor, std::string_view oldName, std::string_view newName);

  // Writes the session's changes unless the cursor is in a transaction.
  void ApplyChanges(TVODTableDataClient& cursor);
  void CancelChanges(TVODTableDataClient& cursor);
  // The MostUpdated block: autoinc values, table state, record count.
  void SaveMostUpdated(int32_t sessionID);
  void LoadMostUpdated(int32_t sessionID);
  void SaveMetadata(int32_t sessionID);

  TVODDiskDatabaseData& DatabaseData() { return LDatabaseData; }
  TVODDiskPageManager& PageManager() { return LPageManager; }
  // Managers of an active table ("Nil pointer occured" otherwise).
  TVODBaseFieldManager& FieldManager();
  TVODBaseIndexManager& IndexManager();
  TVODBaseConstraintManager& ConstraintManager();
  TVODDiskRecordManager& RecordManager();
  TVODDiskBlobManager& BlobManager();
  // The open record indexes, one per permanent index definition, in definition order.
  const std::vector<std::unique_ptr<TVODBTreeRecordIndex>>& Indexes() const { return FIndexes; }
  TVODBTreeRecordIndex* IndexByID(int32_t indexObjectID) const;

  TVODTableLocksFile& TableLocksFile() { return FTableLocksFile; }
  TVODInternalDBTransactedAccessFile& TableMetadataFile() { return FTableMetadataFile; }
  TVODInternalDBTransactedAccessFile& TableMostUpdatedFile() { return FTableMostUpdatedFile; }

 private:
  void Load(int32_t sessionID);
  // Frees what Load made; raises "Blob cache not released" afterwards when caches were left.
  void Unload();
  // Managers for the definitions now held: records, blobs and one open index per definition.
  void BuildManagers();
  void OpenIndexes();

  TVODDiskDatabaseData& LDatabaseData;
  TVODDiskPageManager& LPageManager;
  std::string FTableName;
  int32_t FTableID = -1;
  TVODTableLocksFile FTableLocksFile;
  TVODInternalDBTransactedAccessFile FTableMetadataFile;
  TVODInternalDBTransactedAccessFile FTableMostUpdatedFile;
  std::unique_ptr<TVODBaseFieldManager> FFieldManager;
  std::unique_ptr<TVODBaseIndexManager> FIndexManager;
  std::unique_ptr<TVODBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TVODDiskRecordManager> FRecordManager;
  std::unique_ptr<TVODDiskBlobManager> FBlobManager;
  std::vector<std::unique_ptr<TVODBTreeRecordIndex>> FIndexes;
  std::vector<TVODTableDataClient*> FCursorList;
  bool FExclusive = false;
  bool FKept = false;
};

}  // namespace vod
