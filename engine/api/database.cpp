/*
 * Manages a named connection to a database file inside a session. Settings may change only while
 * it is closed. Open attaches it to its session, then either borrows the handle of another
 * connected database of the same name that also shares handles, or opens its own local session,
 * offering a repair when the engine asks for one. Datasets acquire the database as they open and
 * release it as they close; the last release closes it, or frees it when temporary. Session-wide
 * state changes under the sessions lock.
 */
#include "engine/api/database.h"

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "engine/api/database_error.h"
#include "engine/api/database_rebuild.h"
#include "engine/api/dataset.h"
#include "engine/api/repair_dialogs.h"
#include "engine/api/session.h"
#include "engine/table/meta_object_def.h"
#include "engine/storage/database_header.h"

namespace vod {

namespace {

// Only shown, never asked: an old-format file is always repaired unless automatic repair is turned
// off.
constexpr char kOldFormatMessage[] =
    "Database file you are opening is of old format. It will be converted to the current "
    "Zirezadu Database format now. It is recommended to make a backup of the database before "
    "continuing.";
constexpr char kRepairQuestion[] =
    "Database file was not correctly closed last time. Do you want to repair it?";

}  // namespace

// A null session means the default session, and the database registers with it at once.
TVODDatabase::TVODDatabase(TVODSession* session, std::string_view name)
    : FName(name), FSession(session != nullptr ? session : &DefaultSession()) {
  FSessionName = FSession->SessionName();
  FSession->AddDatabase(*this);
}

// Errors from Close are swallowed so that destruction still unregisters from the session.
TVODDatabase::~TVODDatabase() {
  try {
    Close();
  } catch (...) {
    // Destruction closes what it can; the file's shared object is freed with the last user.
  }
  if (FSession != nullptr) FSession->RemoveDatabase(*this);
}

// fmt ignores the locale, so a version of 3.1 would give "3.10 ", trailing space included.
std::string TVODDatabase::CurrentVersion() const {
  // Always with a point, whatever the user's decimal separator.
  return fmt::format("{:.2f} ", kDatabaseVersion);
}

// Guard shared by every setter that changes how the file is opened.
void TVODDatabase::RequireClosed() const {
  if (Connected())
    RaiseDatabaseError(FName, "Cannot perform this operation on an open database");
}

void TVODDatabase::SetDatabaseName(std::string_view name) {
  // Setting the current name again returns before the guard, so it is allowed even while open.
  if (name == FDatabaseName) return;
  RequireClosed();
  std::lock_guard lock(Sessions().SessionLock());
  // An empty name is never checked for duplicates.
  if (!name.empty() && FSession != nullptr) {
    TVODDatabase* other = FSession->FindDatabase(name);
    // A temporary database with no users and no datasets under the wanted name is freed first,
    // then the lookup is repeated.
    if (other != nullptr && other != this && other->FTemporary && other->FRefCount == 0 &&
        other->FDataSets.empty()) {
      FSession->FreeTemporaryDatabase(*other);
      other = FSession->FindDatabase(name);
    }
    // Two databases may share a name only when both share handles.
    if (other != nullptr && other != this && !(FHandleShared && other->FHandleShared))
      RaiseDatabaseErrorFmt(FName, "Duplicate database name '%s'", std::string(name));
  }
  FDatabaseName = std::string(name);
}

void TVODDatabase::SetDatabaseFileName(std::string_view fileName) {
  // Unlike the other setters, changing the file closes the database rather than raising.
  Close();
  FDatabaseFileName = std::string(fileName);
}

void TVODDatabase::SetSessionName(std::string_view name) {
  RequireClosed();
  FSessionName = std::string(name);
}

void TVODDatabase::SetReadOnly(bool value) {
  RequireClosed();
  FReadOnly = value;
}

void TVODDatabase::SetExclusive(bool value) {
  RequireClosed();
  FExclusive = value;
}

void TVODDatabase::SetMultiUser(bool value) {
  RequireClosed();
  FMultiUser = value;
}

void TVODDatabase::SetMaxConnections(int32_t value) {
  RequireClosed();
  FMaxConnections = value;
}

void TVODDatabase::SetPageSize(uint16_t value) {
  RequireClosed();
  FPageSize = value;
}

void TVODDatabase::SetPageCountInExtent(uint16_t value) {
  RequireClosed();
  FPageCountInExtent = value;
}

void TVODDatabase::SetPassword(std::string_view value) {
  RequireClosed();
  FPassword = std::string(value);
}

void TVODDatabase::SetHandleShared(bool value) {
  RequireClosed();
  FHandleShared = value;
}

// Moves the database into the session named FSessionName when that differs from the current one,
// refusing a name already used there unless both share handles; the session is activated either
// way.
void TVODDatabase::AttachSession() {
  std::lock_guard lock(Sessions().SessionLock());
  TVODSession& session = Sessions().GetSessionByName(FSessionName);
  if (&session != FSession) {
    if (!FDatabaseName.empty()) {
      TVODDatabase* other = session.FindDatabase(FDatabaseName);
      if (other != nullptr && !(FHandleShared && other->FHandleShared))
        RaiseDatabaseErrorFmt(FName, "Duplicate database name '%s'", FDatabaseName);
    }
    if (FSession != nullptr) FSession->RemoveDatabase(*this);
    FSession = &session;
    FSession->AddDatabase(*this);
  }
  FSession->Activate();
}

// Needs handle sharing on both sides, a connected owner and a name that SameName matches.
TVODDatabase* TVODDatabase::FindSharedHandleOwner() const {
  for (TVODDatabase* other : FSession->Databases())
    if (other != this && other->FHandleShared && other->Connected() &&
        SameName(other->FDatabaseName, FDatabaseName))
      return other;
  return nullptr;
}

// Builds a fresh engine session from the current settings; it serves for connecting, for
// reconnecting after a repair and for the rebuild's settings.
std::unique_ptr<TVODLocalSession> TVODDatabase::CreateLocalSession() const {
  TVODDatabaseDataSettings settings;
  settings.FileName = FDatabaseFileName;
  settings.Password = FPassword;
  settings.ReadOnly = FReadOnly;
  settings.Exclusive = FExclusive;
  settings.MultiUser = FMultiUser;
  settings.MaxSessionCount = FMaxConnections;
  settings.PageSize = FPageSize;
  settings.PageCountInExtent = FPageCountInExtent;
  return std::make_unique<TVODLocalSession>(FDatabaseName, std::move(settings));
}

void TVODDatabase::Open() {
  if (Connected()) return;
  // Only a temporary database may open without a name.
  if (FDatabaseName.empty() && !FTemporary) RaiseDatabaseError(FName, "Database name missing");
  AttachSession();
  if (FHandleShared) {
    if (TVODDatabase* owner = FindSharedHandleOwner()) {
      // A borrowed handle is not owned: FOwnHandle stays empty and OnDBNotify is not called for
      // this database.
      FHandle = owner->FHandle;
      FAcquiredHandle = true;
      return;
    }
  }
  std::lock_guard lock(Sessions().SessionLock());
  OpenOwnHandle();
  if (FSession->OnDBNotify) FSession->OnDBNotify(*this, TVODDatabaseNotification::Opened);
}

// Returns whether to repair: never when automatic repair is off, always for an old format,
// otherwise OnNeedRepair's answer or the user's yes/no; with neither a handler nor dialogs there
// is no repair.
bool TVODDatabase::AskForRepair(bool oldFormat) {
  if (FNoRequestAutoRepair) return false;
  TVODRepairDialogs* dialogs = GetRepairDialogs();
  if (oldFormat) {
    if (dialogs != nullptr) dialogs->Inform(kOldFormatMessage);
    return true;
  }
  if (OnNeedRepair) return OnNeedRepair(*this);
  return dialogs != nullptr && dialogs->AskYesNo(kRepairQuestion);
}

// The handle is dropped before rebuilding, and FNoRequestAutoRepair is forced on and then restored
// by the guard on every exit, an exception included.
void TVODDatabase::RepairAndReconnect(std::unique_ptr<TVODLocalSession>& handle) {
  handle.reset();
  struct RestoreFlag {
    bool& Flag;
    bool Old;
    ~RestoreFlag() { Flag = Old; }
  } restore{FNoRequestAutoRepair, FNoRequestAutoRepair};
  FNoRequestAutoRepair = true;
  const std::string log = RepairDatabase();
  // An empty log reports nothing; the warning also names the backup that the rebuild kept.
  if (!log.empty()) {
    if (OnRepairLog)
      OnRepairLog(*this, log);
    else if (TVODRepairDialogs* dialogs = GetRepairDialogs())
      dialogs->Warn(log + "The original file is kept as '" + FRepairBackupFileName + "'.");
  }
  handle = CreateLocalSession();
  handle->Connect();
}

void TVODDatabase::OpenOwnHandle() {
  // Temporary databases skip the file check.
  if (!FTemporary && !std::filesystem::exists(FDatabaseFileName))
    RaiseDatabaseErrorFmt(FName, "Database file '%s' does not exist", FDatabaseFileName);
  std::unique_ptr<TVODLocalSession> handle = CreateLocalSession();
  handle->Connect();
  // Silent mode never repairs, even a file flagged as needing it.
  if (handle->RepairNeeded() && !FSilentMode) {
    const bool oldFormat = handle->DatabaseData().PageManager().DBHeader().Version <
                           kFirstCurrentFormatVersion;
    if (AskForRepair(oldFormat)) RepairAndReconnect(handle);
  }
  // The engine's values replace the requested ones, so after opening these fields hold what the
  // file actually uses.
  FReadOnly = handle->FReadOnly;
  FPageSize = handle->PageSize();
  FPageCountInExtent = handle->PageCountInExtent();
  FMaxConnections = handle->MaxSessionCount();
  // The handle is stored only after any repair, so a throw leaves FHandle unset.
  FOwnHandle = std::move(handle);
  FHandle = FOwnHandle.get();
}

std::string TVODDatabase::RepairDatabase() {
  RequireClosed();
  // Cleared first, so a failing rebuild leaves no stale backup name.
  FRepairBackupFileName.clear();
  const TVODRebuildResult result = RebuildDatabase(CreateLocalSession()->Settings());
  FRepairBackupFileName = result.BackupFileName;
  return result.Log;
}

// Each Close is followed by erasing that pointer, so both loops make progress even when a
// dataset's Close does not release itself.
void TVODDatabase::CloseDataSets() {
  // Queries first, looking again after each; then the others from the last to the first.
  for (;;) {
    const auto it = std::find_if(FDataSets.begin(), FDataSets.end(), [](TVODDataSet* dataSet) {
      return dataSet->IsQuery();
    });
    if (it == FDataSets.end()) break;
    TVODDataSet* query = *it;
    query->Close();
    std::erase(FDataSets, query);
  }
  while (!FDataSets.empty()) {
    TVODDataSet* dataSet = FDataSets.back();
    dataSet->Close();
    std::erase(FDataSets, dataSet);
  }
}

// Notifies before the datasets shut, then drops the borrowed or owned handle and resets the use
// count; a borrowed handle stays open in its owner.
void TVODDatabase::Close() {
  if (!Connected()) return;
  if (FSession->OnDBNotify) FSession->OnDBNotify(*this, TVODDatabaseNotification::Closing);
  CloseDataSets();
  std::lock_guard lock(Sessions().SessionLock());
  FHandle = nullptr;
  FAcquiredHandle = false;
  FOwnHandle.reset();
  FRefCount = 0;
}

void TVODDatabase::FlushBuffers() {
  if (FDatabaseName.empty() && !FTemporary) RaiseDatabaseError(FName, "Database name missing");
  // Flushing attaches the session but never opens, so a closed database raises.
  AttachSession();
  if (!Connected())
    RaiseDatabaseError(FName, "Cannot perform this operation on a closed database");
  FHandle->DatabaseData().FlushBuffers();
}

void TVODDatabase::CreateDatabase() {
  // The file is created from the current settings; the database stays closed afterwards.
  RequireClosed();
  TVODDiskDatabaseData(FDatabaseFileName, false, FMaxConnections, FPassword, FPageSize,
                       FPageCountInExtent)
      .CreateDatabase();
}

// Opens on first use; each dataset adds one to the count and its pointer to the list that
// CloseDataSets walks.
void TVODDatabase::AcquireForDataSet(TVODDataSet& dataSet) {
  Open();
  std::lock_guard lock(Sessions().SessionLock());
  ++FRefCount;
  FDataSets.push_back(&dataSet);
}

void TVODDatabase::ReleaseForDataSet(TVODDataSet& dataSet) {
  std::lock_guard lock(Sessions().SessionLock());
  std::erase(FDataSets, &dataSet);
  // The count never drops below zero, so an extra release still reaches the close check;
  // FKeepConnection keeps the database open at zero.
  if (FRefCount > 0) --FRefCount;
  if (FRefCount > 0 || FKeepConnection) return;
  // A temporary database is freed by its session instead of being closed here.
  if (FTemporary && FSession != nullptr) {
    FSession->FreeTemporaryDatabase(*this);
    return;
  }
  Close();
}

}  // namespace vod
