/*
 * Loads one table's definitions, managers, record indexes and counters when its first cursor opens
 * it, and frees them when the last cursor closes it. Tables of a database held by a single-user
 * connection stay loaded as "kept" instead. Load walks a fixed order: table-list entry, internal
 * files, metadata, managers, page-index roots, indexes, counters. Create, delete, rename and field
 * rename run under the system session, while EmptyTable uses the cursor's session. Each holds the
 * database's recursive lock, and scope guards cancel the session's pages and restore in-memory
 * state when a step throws.
 */
#include "engine/table/disk_table_data.h"

#include <algorithm>

#include "engine/storage/page.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/table_metadata.h"

namespace vod {
namespace {

// Holds the table-list lock of the database for a scope.
class TablesLock {
 public:
  explicit TablesLock(TVODDiskDatabaseData& db) : FDatabase(db) { db.LockTables(); }
  ~TablesLock() {
    // Destructors are implicitly noexcept, so an exception escaping here would terminate the
    // program.
    try {
      FDatabase.UnlockTables();
    } catch (...) {
      // Only a closed file refuses the unlock, and closing it dropped the lock.
    }
  }
  TablesLock(const TablesLock&) = delete;
  TablesLock& operator=(const TablesLock&) = delete;

 private:
  TVODDiskDatabaseData& FDatabase;
};

// A cursor's session seen as asking for the table exclusively.
class ExclusiveClient : public TVODTableDataClient {
 public:
  // Forwards the cursor's session and transaction state but always claims exclusivity, so
  // OpenTable refuses it while other non-exclusive cursors hold the table.
  explicit ExclusiveClient(const TVODTableDataClient& cursor) : FCursor(cursor) {}
  int32_t GetSessionID() const override { return FCursor.GetSessionID(); }
  bool IsExclusive() const override { return true; }
  bool InTransaction() const override { return FCursor.InTransaction(); }

 private:
  const TVODTableDataClient& FCursor;
};

// The structural session: the work under it is committed or cancelled as a whole.
class SystemClient : public TVODTableDataClient {
 public:
  // Used by DeleteTable to open the table exclusively under the system session.
  int32_t GetSessionID() const override { return kSystemSessionID; }
  bool IsExclusive() const override { return true; }
};

}  // namespace

// The three internal files are only bound to the page manager here; Load opens them or CreateTable
// creates them.
TVODDiskTableData::TVODDiskTableData(TVODDiskDatabaseData& database, std::string tableName)
    : LDatabaseData(database),
      LPageManager(database.PageManager()),
      FTableName(std::move(tableName)),
      FTableLocksFile(LPageManager),
      FTableMetadataFile(LPageManager, ptTableMetaData),
      FTableMostUpdatedFile(LPageManager, ptTableMostUpdated) {}

// Unload frees everything before it can raise 20150, so nothing leaks when the exception is
// swallowed.
TVODDiskTableData::~TVODDiskTableData() {
  try {
    Unload();
  } catch (...) {
    // The table's objects are freed all the same; a destructor has nobody to tell.
  }
}

// These accessors raise whenever the table is not loaded, for example after the last CloseTable
// that did not keep it.
TVODBaseFieldManager& TVODDiskTableData::FieldManager() {
  if (!FFieldManager) RaiseVOD(20135, "Nil pointer occured");
  return *FFieldManager;
}

TVODBaseIndexManager& TVODDiskTableData::IndexManager() {
  if (!FIndexManager) RaiseVOD(20136, "Nil pointer occured");
  return *FIndexManager;
}

TVODBaseConstraintManager& TVODDiskTableData::ConstraintManager() {
  if (!FConstraintManager) RaiseVOD(20137, "Nil pointer occured");
  return *FConstraintManager;
}

TVODDiskRecordManager& TVODDiskTableData::RecordManager() {
  if (!FRecordManager) RaiseVOD(20138, "Nil pointer occured");
  return *FRecordManager;
}

TVODDiskBlobManager& TVODDiskTableData::BlobManager() {
  if (!FBlobManager) RaiseVOD(20139, "Nil pointer occured");
  return *FBlobManager;
}

// Linear search over the open indexes; temporary definitions are never opened, so their ids give
// nullptr.
TVODBTreeRecordIndex* TVODDiskTableData::IndexByID(int32_t indexObjectID) const {
  for (const auto& index : FIndexes)
    if (index->IndexDef().FObjectID == indexObjectID) return index.get();
  return nullptr;
}

// The blob manager takes a reference to the record manager, so the record manager must be built
// first. FFieldManager must already hold the definitions.
void TVODDiskTableData::BuildManagers() {
  const TVODFieldDefs& fields = FFieldManager->FieldDefs();
  FRecordManager = std::make_unique<TVODDiskRecordManager>(LPageManager, fields, FTableID);
  FRecordManager->Init(fields.GetMemoryRecordBufferSize(), fields.GetDiskRecordBufferSize(),
                       fields.GetCount());
  FBlobManager = std::make_unique<TVODDiskBlobManager>(LPageManager, fields, *FRecordManager);
}

// Clearing first keeps repeated calls from duplicating indexes. Because temporary definitions are
// skipped, a position in FIndexes can differ from the definition's position.
void TVODDiskTableData::OpenIndexes() {
  FIndexes.clear();
  const TVODIndexDefs& defs = FIndexManager->IndexDefs();
  for (int i = 0; i < defs.GetCount(); ++i) {
    const TVODIndexDef& def = *defs.GetIndexDef(i);
    if (def.FTemporary) continue;
    auto index = std::make_unique<TVODBTreeRecordIndex>(LPageManager, FFieldManager->FieldDefs(),
                                                        *FRecordManager);
    index->OpenIndex(def);
    FIndexes.push_back(std::move(index));
  }
}

// The counter block is small and stored uncompressed (level 0, no algorithm).
void TVODDiskTableData::SaveMostUpdated(int32_t sessionID) {
  const std::vector<uint8_t> block =
      SaveMostUpdatedBlock(FieldManager(), RecordManager().Counters());
  FTableMostUpdatedFile.WriteFile(sessionID, block.data(), 0, TVODCompressionAlgorithm::acaNone,
                                  static_cast<int32_t>(block.size()));
}

void TVODDiskTableData::LoadMostUpdated(int32_t sessionID) {
  const std::vector<uint8_t> block = FTableMostUpdatedFile.ReadContent(sessionID);
  RecordManager().SetCounters(LoadMostUpdatedBlock(FieldManager(), block));
}

// Serialises the definitions together with the page-index roots of the record and blob managers,
// so it must run after those roots exist.
void TVODDiskTableData::SaveMetadata(int32_t sessionID) {
  TVODMemoryStream stream;
  TVODStreamWriter writer(stream);
  SaveTableMetadata(writer, FieldManager(), IndexManager(), ConstraintManager(),
                    {RecordManager().SaveMetadata(), BlobManager().SaveMetadata()});
  const std::vector<uint8_t>& bytes = stream.Memory();
  FTableMetadataFile.WriteFile(sessionID, bytes.data(), kMetadataCompressionLevel,
                               TVODCompressionAlgorithm::acaZLIB,
                               static_cast<int32_t>(bytes.size()));
}

// If any step throws, the guard unloads the partial state, so Active() stays false.
void TVODDiskTableData::Load(int32_t sessionID) {
  ScopeFailure unload([this] { Unload(); });
  const TVODTableListItem item = LDatabaseData.TableListFile().OpenTable(FTableName);
  FTableID = item.TableID;
  FTableLocksFile.OpenFile(item.LocksFilePageNo);
  FTableMetadataFile.OpenFile(item.MetaDataFilePageNo);
  FTableMostUpdatedFile.OpenFile(item.MostUpdatedFilePageNo);
  FFieldManager = std::make_unique<TVODBaseFieldManager>();
  FIndexManager = std::make_unique<TVODBaseIndexManager>();
  FConstraintManager = std::make_unique<TVODBaseConstraintManager>();
  TVODMemoryStream stream(FTableMetadataFile.ReadContent(sessionID));
  TVODStreamReader reader(stream);
  const TVODTableRoots roots =
      LoadTableMetadata(reader, *FFieldManager, *FIndexManager, *FConstraintManager);
  // Needs the field definitions that LoadTableMetadata just filled in.
  BuildManagers();
  FRecordManager->LoadMetadata(roots.RecordPageIndexRoot);
  FBlobManager->LoadMetadata(roots.BlobPageIndexRoot);
  // Indexes take a reference to the record manager, so they open after it has loaded its root.
  OpenIndexes();
  LoadMostUpdated(sessionID);
}

void TVODDiskTableData::Unload() {
  // Dependents go first: indexes and blobs refer to the record manager.
  FIndexes.clear();
  // Sampled before the reset; the raise at the end comes only after everything is freed.
  const bool cachesLeft = FBlobManager && FBlobManager->CacheCount() > 0;
  FBlobManager.reset();
  FRecordManager.reset();
  FConstraintManager.reset();
  FIndexManager.reset();
  FFieldManager.reset();
  FTableLocksFile.CloseFile();
  FTableMetadataFile.CloseFile();
  FTableMostUpdatedFile.CloseFile();
  FExclusive = false;
  FKept = false;
  if (cachesLeft) RaiseVOD(20150, "Blob cache not released");
}

void TVODDiskTableData::CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                                    const TVODConstraintDefs& constraints) {
  std::lock_guard lock(LDatabaseData.CSect());
  if (fields.GetCount() == 0) RaiseVOD(20128, "Error creating table - no fields were specified");
  // Active only reflects this object's loaded state.
  if (Active()) RaiseVOD(30395, "Cannot create table. Table '%s' already exists", FTableName);
  FTableID = LDatabaseData.GetNewObjectId();
  TablesLock tablesLock(LDatabaseData);
  constexpr int32_t session = kSystemSessionID;
  TVODTableListFile& tableList = LDatabaseData.TableListFile();
  // When anything fails (guards run in reverse order): the session's pages are dropped, then
  // the table list in memory, which may hold the refused entry, is read again from the file,
  // then the definitions go.
  ScopeFailure unload([this] { Unload(); });
  ScopeFailure reloadList([&] { tableList.Load(session); });
  ScopeFailure cancel([&] { LPageManager.CancelChanges(session); });
  const int32_t locksPage = FTableLocksFile.CreateFile(LDatabaseData.MaxSessionCount());
  FTableMetadataFile.CreateFile(session);
  FTableMostUpdatedFile.CreateFile(session);
  FFieldManager = std::make_unique<TVODBaseFieldManager>();
  FIndexManager = std::make_unique<TVODBaseIndexManager>();
  FConstraintManager = std::make_unique<TVODBaseConstraintManager>();
  CreateTableDefinitions(FTableName, fields, indexes, constraints, LDatabaseData, *FFieldManager,
                         *FIndexManager, *FConstraintManager);
  BuildManagers();
  SaveMostUpdated(session);
  FRecordManager->CreateRecordPageIndex(session);
  if (FBlobManager->HasBlobFields()) FBlobManager->CreateBlobPageIndex(session);
  OpenIndexes();
  for (auto& index : FIndexes) {
    // The root page is stored in the index definition so that SaveMetadata, which must follow this
    // loop, persists it.
    index->CreateIndex(session, false);
    FIndexManager->SetIndexRootPage(index->IndexDef().FName, index->RootPageNo());
  }
  SaveMetadata(session);
  // The list entry is added only once every file and root exists, so the entry never points at a
  // half-built table.
  tableList.AddTable(FTableID, FTableName, locksPage, FTableMostUpdatedFile.StartPageNo(),
                     FTableMetadataFile.StartPageNo());
  tableList.Save(session);
  LPageManager.ApplyChanges(session);
  // The table is left closed; a cursor's first OpenTable will Load it from the committed files.
  Unload();
}

void TVODDiskTableData::OpenTable(TVODTableDataClient& cursor) {
  std::lock_guard lock(LDatabaseData.CSect());
  TablesLock tablesLock(LDatabaseData);
  // An exclusive request fails when other cursors are open and the table is not already exclusive.
  // A non-exclusive cursor is not checked against an exclusive table here.
  if (cursor.IsExclusive() && !FCursorList.empty() && !FExclusive)
    RaiseVOD(20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
             FTableName);
  if (FCursorList.empty()) {
    // A kept table is already loaded, so only an unkept one is read again. The first cursor's mode
    // decides FExclusive.
    if (!FKept) Load(cursor.GetSessionID());
    FKept = false;
    FExclusive = cursor.IsExclusive();
  }
  FCursorList.push_back(&cursor);
}

void TVODDiskTableData::CloseTable(TVODTableDataClient& cursor) {
  std::lock_guard lock(LDatabaseData.CSect());
  auto it = std::find(FCursorList.begin(), FCursorList.end(), &cursor);
  // Closing a cursor that is not registered does nothing.
  if (it == FCursorList.end()) return;
  FCursorList.erase(it);
  if (!FCursorList.empty()) return;
  // Nobody else writes a database this process holds alone: the definitions stay loaded for
  // the next open. Blob values a cursor left behind are reported by the unload instead.
  if (LDatabaseData.SingleUserConnected() && FBlobManager->CacheCount() == 0) {
    FKept = true;
    return;
  }
  Unload();
}

void TVODDiskTableData::DropKept() {
  if (!FKept) return;
  FKept = false;
  Unload();
}

void TVODDiskTableData::ApplyChanges(TVODTableDataClient& cursor) {
  // Inside a transaction the commit is left to the transaction's end.
  if (!cursor.InTransaction()) LPageManager.ApplyChanges(cursor.GetSessionID());
}

void TVODDiskTableData::CancelChanges(TVODTableDataClient& cursor) {
  if (!cursor.InTransaction()) LPageManager.CancelChanges(cursor.GetSessionID());
}

void TVODDiskTableData::EmptyTable(TVODTableDataClient& cursor) {
  std::lock_guard lock(LDatabaseData.CSect());
  // If the calling cursor already has the table open non-exclusively, this open raises 20242. The
  // recursive lock lets OpenTable take CSect again.
  ExclusiveClient exclusive(cursor);
  OpenTable(exclusive);
  const int32_t session = cursor.GetSessionID();
  // Guards run in reverse: on failure the changes are cancelled first, then the exclusive open is
  // closed.
  ScopeExit close([&] { CloseTable(exclusive); });
  ScopeFailure cancel([&] {
    if (!cursor.InTransaction()) LPageManager.CancelChanges(session);
  });
  // Reset before SaveMostUpdated so the stored counters restart along with the emptied records.
  FFieldManager->InitLastAutoIncValues();
  for (auto& index : FIndexes) index->EmptyIndex(session);
  FBlobManager->Empty(session);
  FRecordManager->Empty(session);
  SaveMostUpdated(session);
  ApplyChanges(cursor);
}

void TVODDiskTableData::DeleteTable(TVODTableDataClient& cursor) {
  std::lock_guard lock(LDatabaseData.CSect());
  // The calling cursor may have the table open; any other cursor blocks the drop.
  if (std::any_of(FCursorList.begin(), FCursorList.end(),
                  [&](const TVODTableDataClient* c) { return c != &cursor; }))
    RaiseVOD(20017, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
  TablesLock tablesLock(LDatabaseData);
  SystemClient system;
  OpenTable(system);
  constexpr int32_t session = kSystemSessionID;
  // Whatever was dropped, the table is gone from the list.
  ScopeExit unlist([&] {
    TVODTableListFile& tableList = LDatabaseData.TableListFile();
    tableList.RemoveTable(FTableName);
    tableList.Save(session);
    LPageManager.ApplyChanges(session);
  });
  ScopeExit close([&] {
    CloseTable(system);
    // CloseTable may have kept the table loaded in single-user mode; a deleted table must not stay
    // kept.
    DropKept();
  });
  for (auto& index : FIndexes) index->DropIndex(session);
  FBlobManager->Delete(session);
  FRecordManager->Delete(session);
  FTableLocksFile.DeleteFile(session);
  FTableMetadataFile.DeleteFile(session);
  FTableMostUpdatedFile.DeleteFile(session);
}

void TVODDiskTableData::RenameTable(TVODTableDataClient& cursor, std::string_view newName) {
  std::lock_guard lock(LDatabaseData.CSect());
  TablesLock tablesLock(LDatabaseData);
  ExclusiveClient exclusive(cursor);
  // Opening exclusively proves nobody else uses the table.
  OpenTable(exclusive);
  // The open is only a check, so it is closed at once.
  CloseTable(exclusive);
  TVODTableListFile& tableList = LDatabaseData.TableListFile();
  {
    // On failure the on-disk list is unchanged, so reloading it discards the in-memory rename.
    ScopeFailure reload([&] { tableList.Load(kSystemSessionID); });
    ScopeFailure cancel([&] { LPageManager.CancelChanges(kSystemSessionID); });
    tableList.RenameTable(FTableName, newName);
    tableList.Save(kSystemSessionID);
    LPageManager.ApplyChanges(kSystemSessionID);
  }
  // Updated only after the commit, so a failed rename keeps the old name.
  FTableName = std::string(newName);
}

void TVODDiskTableData::RenameField(TVODTableDataClient& /*cursor*/, std::string_view oldName,
                                    std::string_view newName) {
  std::lock_guard lock(LDatabaseData.CSect());
  TVODBaseFieldManager& fields = FieldManager();
  TVODBaseIndexManager& indexes = IndexManager();
  // Renamed in memory first, so SaveMetadata writes the new name. The guard below reverses it if
  // saving or committing fails. The table must be loaded, or FieldManager raises.
  RenameFieldInDefinitions(fields, indexes, oldName, newName);
  ScopeFailure renameBack([&] { RenameFieldInDefinitions(fields, indexes, newName, oldName); });
  ScopeFailure cancel([&] { LPageManager.CancelChanges(kSystemSessionID); });
  SaveMetadata(kSystemSessionID);
  // Committed under the system session, independent of any transaction of the cursor.
  LPageManager.ApplyChanges(kSystemSessionID);
}

}  // namespace vod
