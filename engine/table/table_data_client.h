// A cursor as the table data sees it: whose session it works in, whether it wants the table
// for itself, and whether its session runs a transaction (changes then wait for the commit).
#pragma once

#include <cstdint>

namespace vod {

class TVODTableDataClient {
 public:
  virtual ~TVODTableDataClient() = default;
  virtual int32_t GetSessionID() const = 0;
  virtual bool IsExclusive() const = 0;
  virtual bool InTransaction() const { return false; }
};

}  // namespace vod
