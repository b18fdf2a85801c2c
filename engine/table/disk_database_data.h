// The shared object of one open database file: its page manager, the system directory, the
// active sessions file and the table list, the connected sessions, and the table data of the
// tables that cursors have open. One re-entrant lock serialises every table operation of the
// database.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/active_sessions_file.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/table_list_file.h"
#include "engine/table/meta_object_def.h"

namespace vod {

class TVODDiskTableData;
class TVODTableDataClient;

// What a session learns when it connects.
struct TVODSessionConnection {
  int32_t SessionID = -1;
  bool MultiUser = false;
  bool RepairNeeded = false;
  bool ReadOnly = false;
};

class TVODDiskDatabaseData : public TVODObjectIdSource {
 public:
  static constexpr int32_t kDefaultMaxSessionCount = 500;
  static constexpr uint16_t kDefaultPageSize = 4096;
  static constexpr uint16_t kDefaultPageCountInExtent = 8;
  // Smallest page that holds every kind of page this engine writes.
  static constexpr uint16_t kMinPageSize = 256;

  TVODDiskDatabaseData(std::string fileName, bool readOnly = false,
                       int32_t maxSessionCount = kDefaultMaxSessionCount, std::string password = {},
                       uint16_t pageSize = kDefaultPageSize,
                       uint16_t pageCountInExtent = kDefaultPageCountInExtent);
  ~TVODDiskDatabaseData() override;
  TVODDiskDatabaseData(const TVODDiskDatabaseData&) = delete;
  TVODDiskDatabaseData& operator=(const TVODDiskDatabaseData&) = delete;

  // Creates the database file with its system files (a file of that name is replaced) and
  // closes it again; sessions then connect to it.
  void CreateDatabase();

  // The first connection opens the file. A single-user connection gets session 0 and, first in
  // this object, locks every connection slot; when that fails, the database is read-only here.
  TVODSessionConnection ConnectSession(bool multiUser, bool exclusive);
  // The last connection rolls its changes back and closes the file.
  void DisconnectSession(int32_t sessionID);
  int32_t ConnectionCount() const { return static_cast<int32_t>(FSessions.size()); }
  bool IsOpen() const { return FPageManager.IsOpened(); }

  // Table names in creation order, read again from the file.
  std::vector<std::string> GetTablesList(int32_t sessionID);
  void TruncateDatabase();
  // The table-list byte lock, re-entrant within this object.
  void LockTables();
  void UnlockTables();
  void Commit(int32_t sessionID) { FPageManager.ApplyChanges(sessionID); }
  void Rollback(int32_t sessionID) { FPageManager.CancelChanges(sessionID); }
  void FlushBuffers() { FPageManager.FlushFileBuffers(); }
  int32_t GetNewObjectId() { return FPageManager.GetNextObjectID(); }
  int32_t NewObjectID() override { return GetNewObjectId(); }

  // The table data of a table, made (and its table looked up) on first use; it lives while a
  // cursor has it open or until ReleaseTableData finds it unused.
  TVODDiskTableData& FindOrCreateTableData(std::string_view tableName);
  TVODDiskTableData* FindTableData(std::string_view tableName) const;
  // Frees the table data when no cursor has it open.
  void ReleaseTableData(TVODDiskTableData& tableData);
  // Opens a table for a cursor / closes it again, freeing its data after the last cursor.
  TVODDiskTableData& OpenTable(std::string_view tableName, TVODTableDataClient& cursor);
  void CloseTable(TVODDiskTableData& tableData, TVODTableDataClient& cursor);

  std::recursive_mutex& CSect() { return FCSect; }
  TVODDiskPageManager& PageManager() { return FPageManager; }
  TVODTableListFile& TableListFile() { return FTableListFile; }
  TVODSystemDirectory& SystemDir() { return FSystemDir; }
  TVODActiveSessionsFile& ActiveSessionsFile() { return FActiveSessionsFile; }
  const std::string& FileName() const { return FFileName; }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageCountInExtent() const { return FPageCountInExtent; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  bool SingleUserConnected() const { return FSingleUserConnected; }

  // Retry policies of the page manager's locks and of the sessions file lock (tests shorten
  // them).
  void SetRetryPolicies(const TVODRetryPolicy& longRetry, const TVODRetryPolicy& tablesRetry);

 private:
  void OpenDatabase(bool& multiUser, bool exclusive, bool& repairNeeded);
  void CloseDatabase() noexcept;

  std::recursive_mutex FCSect;
  std::string FFileName;
  TVODDiskPageManager FPageManager;
  TVODSystemDirectory FSystemDir;
  TVODActiveSessionsFile FActiveSessionsFile;
  TVODTableListFile FTableListFile;
  std::string FPassword;
  int32_t FMaxSessionCount;
  uint16_t FPageSize;
  uint16_t FPageCountInExtent;
  bool FReadOnly;
  bool FWantReadOnly;
  bool FMultiUser = false;
  bool FSingleUserConnected = false;
  int FTablesLockCount = 0;
  // Connected sessions (single-user sessions all have id 0).
  std::vector<int32_t> FSessions;
  std::vector<std::unique_ptr<TVODDiskTableData>> FTableDataList;
};

}  // namespace vod
