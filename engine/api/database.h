// The database component: a named connection to one database file, found by datasets through
// its database name in its session. Opening connects a TVODLocalSession to the file's shared
// object (repairing a file that was not closed cleanly, or rebuilding one of an older format,
// when the answer allows); closing closes the datasets that use it first. Settings change only
// while the component is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/local_session.h"

namespace vod {

class TVODSession;
class TVODDataSet;

class TVODDatabase {
 public:
  // The component belongs to session (the default session when null) and is registered there.
  explicit TVODDatabase(TVODSession* session = nullptr, std::string_view name = {});
  // Closes and leaves the session.
  ~TVODDatabase();
  TVODDatabase(const TVODDatabase&) = delete;
  TVODDatabase& operator=(const TVODDatabase&) = delete;

  // The component's own name: it prefixes the component's errors.
  const std::string& Name() const { return FName; }
  // Always "7.30 ".
  std::string CurrentVersion() const;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Only while closed; unique in the session ("Duplicate database name '%s'") unless both
  // components share handles; a temporary component of that name no dataset uses is freed.
  void SetDatabaseName(std::string_view name);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  // Closes the component first.
  void SetDatabaseFileName(std::string_view fileName);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(std::string_view name);
  TVODSession& Session() const { return *FSession; }

  // After Open: true when the file could only be opened for reading.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool value);
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t value);
  uint16_t PageSize() const { return FPageSize; }
  void SetPageSize(uint16_t value);
  uint16_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(uint16_t value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string_view value);
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool value) { FSilentMode = value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool value) { FKeepConnection = value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value);
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
  bool Temporary() const { return FTemporary; }

  // Asked instead of the built-in repair question when set; true repairs.
  std::function<bool(TVODDatabase&)> OnNeedRepair;
  // Told a repair's non-empty log (what could not be copied) instead of the built-in warning
  // when set; the file the repair kept is RepairBackupFileName().
  std::function<void(TVODDatabase&, std::string_view log)> OnRepairLog;

  // Connects (nothing happens when open already). A failure leaves the component closed.
  void Open();
  // Closes the datasets that use the component, then disconnects.
  void Close();
  bool Connected() const { return FHandle != nullptr; }
  // Asks the file's shared object to flush the file ("Cannot perform this operation on a closed
  // database" while closed).
  void FlushBuffers();
  // Writes a new, empty database file at DatabaseFileName (replacing one of that name) with the
  // component's page size, extent size and connection limit; the component must be closed.
  void CreateDatabase();
  // Rebuilds the file in place (the repair of a file that was not closed cleanly, and the
  // conversion of an older format); answers the rebuild's log. The component must be closed.
  std::string RepairDatabase();
  // The backup of the file kept by the last repair, empty when none was kept.
  const std::string& RepairBackupFileName() const { return FRepairBackupFileName; }

  // The engine connection; null while closed.
  TVODLocalSession* Handle() const { return FHandle; }
  int32_t RefCount() const { return FRefCount; }
  const std::vector<TVODDataSet*>& DataSets() const { return FDataSets; }

 private:
  friend class TVODSession;
  friend class TVODDataSet;
  // The dataset side: taking the database opens it and counts the user; releasing it closes a
  // component that keeps no connection (a temporary one is freed by its session).
  void AcquireForDataSet(TVODDataSet& dataSet);
  void ReleaseForDataSet(TVODDataSet& dataSet);

  void RequireClosed() const;
  void AttachSession();
  void OpenOwnHandle();
  std::unique_ptr<TVODLocalSession> CreateLocalSession() const;
  bool AskForRepair(bool oldFormat);
  void RepairAndReconnect(std::unique_ptr<TVODLocalSession>& handle);
  TVODDatabase* FindSharedHandleOwner() const;
  void CloseDataSets();

  std::string FName;
  std::vector<TVODDataSet*> FDataSets;
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FRefCount = 0;
  TVODLocalSession* FHandle = nullptr;
  std::unique_ptr<TVODLocalSession> FOwnHandle;
  TVODSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FPassword;
  uint16_t FPageSize = TVODDiskDatabaseData::kDefaultPageSize;
  uint16_t FPageCountInExtent = TVODDiskDatabaseData::kDefaultPageCountInExtent;
  bool FNoRequestAutoRepair = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = TVODDiskDatabaseData::kDefaultMaxSessionCount;
  bool FDisableTempFiles = false;
  std::string FRepairBackupFileName;
};

}  // namespace vod
