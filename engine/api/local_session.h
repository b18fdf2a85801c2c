// The engine connection behind an open database component: it attaches to the shared object of
// its file through the process-wide registry and is the session its cursors work in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/api/database_data_registry.h"
#include "engine/table/base_session.h"
#include "engine/table/local_cursor.h"

namespace vod {

class TVODLocalSession : public TVODBaseSession {
 public:
  TVODLocalSession(std::string databaseName, TVODDatabaseDataSettings settings);
  // Disconnects when still connected.
  ~TVODLocalSession() override;
  TVODLocalSession(const TVODLocalSession&) = delete;
  TVODLocalSession& operator=(const TVODLocalSession&) = delete;

  // Connects to the file's shared object; the connection then knows whether the file needs a
  // repair and takes the object's read-only state, page size, extent size and connection limit.
  void Connect();
  void Disconnect() noexcept;
  bool Connected() const { return FDatabaseData != nullptr; }

  // A cursor on a table of this database, still closed.
  std::unique_ptr<TVODLocalCursor> NewCursor(std::string_view tableName);

  TVODDiskDatabaseData& DatabaseData() const;
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& DatabaseFileName() const { return FSettings.FileName; }
  bool RepairNeeded() const { return FRepairNeeded; }
  bool Exclusive() const { return FSettings.Exclusive; }
  uint16_t PageSize() const { return FSettings.PageSize; }
  uint16_t PageCountInExtent() const { return FSettings.PageCountInExtent; }
  int32_t MaxSessionCount() const { return FSettings.MaxSessionCount; }
  const TVODDatabaseDataSettings& Settings() const { return FSettings; }

 private:
  std::string FDatabaseName;
  TVODDatabaseDataSettings FSettings;
  TVODDiskDatabaseData* FDatabaseData = nullptr;
  bool FRepairNeeded = false;
};

}  // namespace vod
