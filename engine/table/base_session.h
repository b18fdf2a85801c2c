// The engine connection a cursor works in, as the table layer needs it: its session id, whether
// it runs a transaction, whether the database is shared between processes, and the last
// auto-increment values it was handed. The component layer's local session extends it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace vod {

class TVODBaseSession {
 public:
  virtual ~TVODBaseSession() = default;

  // The value this session last received (or raised) for an autoinc field of a table.
  void SetLastAutoincValue(int32_t tableID, int32_t fieldObjectID, int64_t value) {
    FLastAutoincValues[{tableID, fieldObjectID}] = value;
  }
  std::optional<int64_t> FindLastAutoincValue(int32_t tableID, int32_t fieldObjectID) const {
    const auto it = FLastAutoincValues.find({tableID, fieldObjectID});
    if (it == FLastAutoincValues.end()) return std::nullopt;
    return it->second;
  }

  int32_t FSessionID = 0;
  bool FInTransaction = false;
  bool FMultiUser = false;
  bool FReadOnly = false;

 private:
  std::map<std::pair<int32_t, int32_t>, int64_t> FLastAutoincValues;
};

}  // namespace vod
