/*
 * Shares one database file among the sessions of a process. The first ConnectSession opens the
 * file with its system directory, active session list and table list, and the last
 * DisconnectSession closes it again. Table data objects are shared by the cursors open on a table:
 * they are created on the first open and released once no cursor uses them and they are not kept.
 * Table locks are counted, so only the outermost lock and unlock reach the page manager. OpenTable
 * and CloseTable take FCSect and then call methods that take it again, so the lock has to be
 * re-entrant.
 */
#include "engine/table/disk_database_data.h"

#include <algorithm>

#include "engine/storage/vod_exception.h"
#include "engine/table/disk_table_data.h"

namespace vod {

TVODDiskDatabaseData::TVODDiskDatabaseData(std::string fileName, bool readOnly,
                                           int32_t maxSessionCount, std::string password,
                                           uint16_t pageSize, uint16_t pageCountInExtent)
    : FFileName(std::move(fileName)),
      FSystemDir(FPageManager),
      FActiveSessionsFile(FPageManager),
      FTableListFile(FPageManager),
      FPassword(std::move(password)),
      FMaxSessionCount(maxSessionCount),
      FPageSize(pageSize),
      FPageCountInExtent(pageCountInExtent),
      FReadOnly(readOnly),
      FWantReadOnly(readOnly) {}

TVODDiskDatabaseData::~TVODDiskDatabaseData() {
  // CloseDatabase is noexcept, so destruction does not throw even when closing the file fails.
  CloseDatabase();
}

void TVODDiskDatabaseData::SetRetryPolicies(const TVODRetryPolicy& longRetry,
                                            const TVODRetryPolicy& tablesRetry) {
  FPageManager.SetRetryPolicies(longRetry, tablesRetry);
  FActiveSessionsFile.SetRetryPolicy(longRetry);
}

void TVODDiskDatabaseData::CreateDatabase() {
  std::lock_guard lock(FCSect);
  if (IsOpen()) RaiseVOD(10461, "Error - database file %s is in use.", FFileName);
  // Both checks run before any file is created.
  if (FPageSize < kMinPageSize || FMaxSessionCount < 1) RaiseVOD(20237, "Invalid database format");
  FPageManager.CreateAndOpenDatabase(FFileName, FPassword, FPageCountInExtent, FPageSize);
  try {
    FSystemDir.CreateDirectory(kSystemSessionID);
    FSystemDir.CreateFile(dbftActiveSessionsList, FActiveSessionsFile.CreateFile(FMaxSessionCount));
    FSystemDir.CreateFile(dbftTablesList, FTableListFile.CreateFile(kSystemSessionID));
    FSystemDir.SaveDirectory(kSystemSessionID);
    FPageManager.ApplyChanges(kSystemSessionID);
  } catch (...) {
    // A failure to cancel is swallowed, so the exception rethrown below is the original one.
    try {
      FPageManager.CancelChanges(kSystemSessionID);
    } catch (...) {
    }
    CloseDatabase();
    throw;
  }
  // A created file is left closed; sessions open it through ConnectSession.
  CloseDatabase();
}

void TVODDiskDatabaseData::OpenDatabase(bool& multiUser, bool exclusive, bool& repairNeeded) {
  // The page manager may change readOnly and multiUser. Working on a local copy keeps
  // FWantReadOnly unchanged, and FReadOnly takes the result only after the page size check passes.
  bool readOnly = FWantReadOnly;
  FPageManager.OpenDatabase(FFileName, FPassword, multiUser, exclusive, repairNeeded, readOnly);
  try {
    if (FPageManager.PageSize() < kMinPageSize) RaiseVOD(20237, "Invalid database format");
    FReadOnly = readOnly;
    FMultiUser = multiUser;
    // Page size and extent now come from the file itself, replacing the values given to the
    // constructor.
    FPageSize = FPageManager.PageSize();
    FPageCountInExtent = FPageManager.DBHeader().PageCountInExtent;
    FSystemDir.LoadDirectory(kSystemSessionID);
    FActiveSessionsFile.OpenFile(FSystemDir.GetFileFirstPageNo(dbftActiveSessionsList));
    FMaxSessionCount = FActiveSessionsFile.MaxSessionCount();
    FTableListFile.OpenFile(FSystemDir.GetFileFirstPageNo(dbftTablesList));
    FTableListFile.Load(kSystemSessionID);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

void TVODDiskDatabaseData::CloseDatabase() noexcept {
  // Every piece of state is reset, so the next ConnectSession opens the file afresh.
  FTableDataList.clear();
  FTableListFile.CloseFile();
  FActiveSessionsFile.CloseFile();
  FSingleUserConnected = false;
  FPageManager.SetSoleWriter(false);
  FTablesLockCount = 0;
  FSessions.clear();
  try {
    FPageManager.CloseDatabase();
  } catch (...) {
    // Uncommitted pages of a session are dropped with the file.
  }
}

TVODSessionConnection TVODDiskDatabaseData::ConnectSession(bool multiUser, bool exclusive) {
  std::lock_guard lock(FCSect);
  TVODSessionConnection connection;
  const bool first = FSessions.empty();
  // Only the first session opens the file and fixes the mode, and only it learns whether a repair
  // is needed. Later sessions must ask for the same mode.
  if (first) {
    OpenDatabase(multiUser, exclusive, connection.RepairNeeded);
  } else if (multiUser != FMultiUser) {
    RaiseVOD(20235, "Cannot open database in multi-user and signle-user mode at the same time");
  }
  try {
    if (FMultiUser) {
      connection.SessionID = FActiveSessionsFile.MultiUserConnect();
      // A negative id means no session slot was free.
      if (connection.SessionID < 0)
        RaiseVOD(20094,
                 "Cannot connect session. Maximum connections quantity exceeded or database is "
                 "open in single-user mode");
    } else {
      // Every single-user session has id 0, and only the first one registers in the active session
      // file.
      connection.SessionID = 0;
      if (!FSingleUserConnected) {
        FSingleUserConnected = FActiveSessionsFile.SingleUserConnect();
        // Somebody else uses the file: this process may only read it.
        if (!FSingleUserConnected) FReadOnly = true;
        // The page manager treats this process as the sole writer only while the registration
        // holds.
        FPageManager.SetSoleWriter(FSingleUserConnected);
      }
    }
    FSessions.push_back(connection.SessionID);
  } catch (...) {
    // Only a connection that opened the file closes it again, which leaves earlier sessions
    // connected.
    if (first) CloseDatabase();
    throw;
  }
  connection.MultiUser = FMultiUser;
  connection.ReadOnly = FReadOnly;
  return connection;
}

void TVODDiskDatabaseData::DisconnectSession(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  auto it = std::find(FSessions.begin(), FSessions.end(), sessionID);
  // An unknown id is ignored.
  if (it == FSessions.end()) return;
  FSessions.erase(it);
  // The guard closes the file when the last session has left, even if a step below throws.
  struct CloseWhenLast {
    TVODDiskDatabaseData& db;
    ~CloseWhenLast() {
      if (db.FSessions.empty()) db.CloseDatabase();
    }
  } closeWhenLast{*this};
  // The last session's uncommitted changes are cancelled before the file closes.
  if (FSessions.empty()) FPageManager.CancelChanges(sessionID);
  if (FMultiUser) {
    FActiveSessionsFile.MultiUserDisconnect(sessionID);
  } else if (FSingleUserConnected &&
             std::find(FSessions.begin(), FSessions.end(), 0) == FSessions.end()) {
    FSingleUserConnected = false;
    FPageManager.SetSoleWriter(false);
    FActiveSessionsFile.SingleUserDisconnect();
  }
}

std::vector<std::string> TVODDiskDatabaseData::GetTablesList(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  return FTableListFile.GetTablesList(sessionID);
}

void TVODDiskDatabaseData::TruncateDatabase() {
  std::lock_guard lock(FCSect);
  FPageManager.TruncateDatabase();
}

void TVODDiskDatabaseData::LockTables() {
  std::lock_guard lock(FCSect);
  // Lock, Lock, Unlock leaves the tables locked, and the second Unlock releases them.
  if (FTablesLockCount == 0) FPageManager.LockTables();
  ++FTablesLockCount;
}

void TVODDiskDatabaseData::UnlockTables() {
  std::lock_guard lock(FCSect);
  // An unlock with no lock held does nothing.
  if (FTablesLockCount == 0 || --FTablesLockCount > 0) return;
  FPageManager.UnlockTables();
}

// This takes no lock itself, so callers must hold FCSect.
TVODDiskTableData* TVODDiskDatabaseData::FindTableData(std::string_view tableName) const {
  for (const auto& data : FTableDataList)
    if (SameTableName(data->TableName(), tableName)) return data.get();
  return nullptr;
}

TVODDiskTableData& TVODDiskDatabaseData::FindOrCreateTableData(std::string_view tableName) {
  std::lock_guard lock(FCSect);
  if (TVODDiskTableData* data = FindTableData(tableName)) return *data;
  // Each object is held by unique_ptr, so references already handed out stay valid as the list
  // grows.
  FTableDataList.push_back(std::make_unique<TVODDiskTableData>(*this, std::string(tableName)));
  return *FTableDataList.back();
}

void TVODDiskDatabaseData::ReleaseTableData(TVODDiskTableData& tableData) {
  std::lock_guard lock(FCSect);
  // Data is kept while any cursor uses it or while it is marked kept.
  if (tableData.CursorCount() > 0 || tableData.Kept()) return;
  std::erase_if(FTableDataList, [&](const auto& data) { return data.get() == &tableData; });
}

TVODDiskTableData& TVODDiskDatabaseData::OpenTable(std::string_view tableName,
                                                   TVODTableDataClient& cursor) {
  std::lock_guard lock(FCSect);
  TVODDiskTableData& data = FindOrCreateTableData(tableName);
  try {
    data.OpenTable(cursor);
  } catch (...) {
    // A failed open drops table data that no cursor uses, including data created just above.
    ReleaseTableData(data);
    throw;
  }
  return data;
}

void TVODDiskDatabaseData::CloseTable(TVODDiskTableData& tableData, TVODTableDataClient& cursor) {
  std::lock_guard lock(FCSect);
  // The guard releases the table data after CloseTable, even when closing throws.
  struct Release {
    TVODDiskDatabaseData& db;
    TVODDiskTableData& data;
    ~Release() { db.ReleaseTableData(data); }
  } release{*this, tableData};
  tableData.CloseTable(cursor);
}

}  // namespace vod
