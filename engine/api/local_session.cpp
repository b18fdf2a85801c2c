/*
 * Holds one connection to a database file's shared object. Connect registers with the process-wide
 * registry and copies the session ID, the multi-user and repair flags, and the object's read-only
 * state and sizes into the session. Disconnect hands the session ID back. A non-null FDatabaseData
 * is what marks the session connected.
 */
#include "engine/api/local_session.h"

#include "engine/api/session.h"
#include "engine/storage/vod_exception.h"

namespace vod {

TVODLocalSession::TVODLocalSession(std::string databaseName, TVODDatabaseDataSettings settings)
    : FDatabaseName(std::move(databaseName)), FSettings(std::move(settings)) {
  // Until Connect runs, the read-only and multi-user states come from the settings; Connect
  // replaces both.
  FReadOnly = FSettings.ReadOnly;
  FMultiUser = FSettings.MultiUser;
}

TVODLocalSession::~TVODLocalSession() {
  Disconnect();
}

void TVODLocalSession::Connect() {
  if (Connected()) return;
  TVODSessionConnection connection;
  TVODDiskDatabaseData& data = DatabaseDataRegistry().Connect(FSettings, connection);
  FDatabaseData = &data;
  FSessionID = connection.SessionID;
  FMultiUser = connection.MultiUser;
  FRepairNeeded = connection.RepairNeeded;
  FReadOnly = data.ReadOnly();
  FSettings.PageSize = data.PageSize();
  FSettings.PageCountInExtent = data.PageCountInExtent();
  FSettings.MaxSessionCount = data.MaxSessionCount();
}

void TVODLocalSession::Disconnect() noexcept {
  if (!Connected()) return;
  TVODDiskDatabaseData& data = *FDatabaseData;
  // Cleared before the registry call, so even a failed disconnect leaves the session disconnected
  // and the destructor does not try again.
  FDatabaseData = nullptr;
  try {
    DatabaseDataRegistry().Disconnect(data, FSessionID);
  } catch (...) {
    // Every posted change is committed already; closing the file only drops the cache.
  }
}

TVODDiskDatabaseData& TVODLocalSession::DatabaseData() const {
  if (FDatabaseData == nullptr) RaiseVOD(20138, "Nil pointer occured");
  return *FDatabaseData;
}

std::unique_ptr<TVODLocalCursor> TVODLocalSession::NewCursor(std::string_view tableName) {
  auto cursor = std::make_unique<TVODLocalCursor>(DatabaseData(), *this);
  cursor->FTableName = std::string(tableName);
  return cursor;
}

}  // namespace vod
