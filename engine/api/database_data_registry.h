// The process-wide registry of open database files: one shared TVODDiskDatabaseData per file,
// made by the first connection to it and freed when its last connection leaves. Files are
// matched by their canonical path, exactly: a relative path or a symbolic link reaches the same
// object, while two names that differ only by case are two files on Linux.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/disk_database_data.h"

namespace vod {

// How a connection wants the file opened; the first connection's settings make the object.
struct TVODDatabaseDataSettings {
  std::string FileName;
  std::string Password;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool MultiUser = false;
  int32_t MaxSessionCount = TVODDiskDatabaseData::kDefaultMaxSessionCount;
  uint16_t PageSize = TVODDiskDatabaseData::kDefaultPageSize;
  uint16_t PageCountInExtent = TVODDiskDatabaseData::kDefaultPageCountInExtent;
};

// The path by which a database file is known: absolute, symbolic links and dot segments
// resolved (as far as the path exists), case kept.
std::string CanonicalDatabasePath(const std::string& fileName);

class TVODDatabaseDataRegistry {
 public:
  TVODDatabaseDataRegistry() = default;
  TVODDatabaseDataRegistry(const TVODDatabaseDataRegistry&) = delete;
  TVODDatabaseDataRegistry& operator=(const TVODDatabaseDataRegistry&) = delete;

  // FindOrCreateDatabaseData and the connection, under the registry's lock. A new object that
  // fails to connect is dropped again.
  TVODDiskDatabaseData& Connect(const TVODDatabaseDataSettings& settings,
                                TVODSessionConnection& connection);
  // The last connection frees the object, which closes the file.
  void Disconnect(TVODDiskDatabaseData& data, int32_t sessionID);

  // The object of that file, when one is open.
  TVODDiskDatabaseData* Find(const std::string& fileName);
  int Count();

 private:
  std::mutex FLock;
  std::vector<std::pair<std::string, std::unique_ptr<TVODDiskDatabaseData>>> FItems;
};

}  // namespace vod
