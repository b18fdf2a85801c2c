/*
 * Keeps one shared disk-database object per canonical file path, as path/object pairs in a vector
 * guarded by a single mutex. Connect either joins the object already listed for the path or builds
 * one and connects it before listing it. Disconnect drops the entry once the object has no
 * connections left, even when disconnecting raised. Find and Count read the same list under the
 * same lock.
 */
#include "engine/api/database_data_registry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vod {

std::string CanonicalDatabasePath(const std::string& fileName) {
  // An empty name is answered unchanged, so every empty name shares the same key.
  if (fileName.empty()) return fileName;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::weakly_canonical(fileName, ec);
  // weakly_canonical failed: the path is only made absolute and its dot segments removed, with no
  // links resolved; for example "data/../db.vod" becomes "<cwd>/db.vod".
  if (ec) return std::filesystem::absolute(fileName).lexically_normal().string();
  return path.string();
}

TVODDiskDatabaseData& TVODDatabaseDataRegistry::Connect(const TVODDatabaseDataSettings& settings,
                                                        TVODSessionConnection& connection) {
  std::lock_guard lock(FLock);
  const std::string key = CanonicalDatabasePath(settings.FileName);
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [&](const auto& item) { return item.first == key; });
  if (it != FItems.end()) {
    // For a file already open, only MultiUser and Exclusive of the new settings are used; its
    // read-only flag, password, page sizes and connection limit stay those of the first
    // connection.
    connection = it->second->ConnectSession(settings.MultiUser, settings.Exclusive);
    return *it->second;
  }
  auto data = std::make_unique<TVODDiskDatabaseData>(
      settings.FileName, settings.ReadOnly, settings.MaxSessionCount, settings.Password,
      settings.PageSize, settings.PageCountInExtent);
  // A failed first connection leaves nothing in the registry.
  connection = data->ConnectSession(settings.MultiUser, settings.Exclusive);
  FItems.emplace_back(key, std::move(data));
  return *FItems.back().second;
}

void TVODDatabaseDataRegistry::Disconnect(TVODDiskDatabaseData& data, int32_t sessionID) {
  std::lock_guard lock(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [&](const auto& item) { return item.second.get() == &data; });
  // An object that is not listed is ignored, and DisconnectSession is not called on it.
  if (it == FItems.end()) return;
  try {
    data.DisconnectSession(sessionID);
  } catch (...) {
    // The connection is gone even when closing the file reported a problem.
    if (data.ConnectionCount() == 0) FItems.erase(it);
    throw;
  }
  // Erasing destroys the unique_ptr and with it the shared object.
  if (data.ConnectionCount() == 0) FItems.erase(it);
}

TVODDiskDatabaseData* TVODDatabaseDataRegistry::Find(const std::string& fileName) {
  std::lock_guard lock(FLock);
  const std::string key = CanonicalDatabasePath(fileName);
  for (const auto& item : FItems)
    if (item.first == key) return item.second.get();
  return nullptr;
}

int TVODDatabaseDataRegistry::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int>(FItems.size());
}

}  // namespace vod
