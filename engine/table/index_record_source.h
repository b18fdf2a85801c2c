// The narrow view of a table's records that a record index needs: reading one record by its
// address (to build full keys and to hand records to the cursor) and walking all records (to
// fill a new index). The table data implements it over its record manager.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/page_item_id.h"

namespace vod {

class TVODIndexRecordSource {
 public:
  virtual ~TVODIndexRecordSource() = default;
  // Fills a memory record buffer with the record at id; false when no record is there.
  virtual bool ReadRecord(int32_t sessionID, const TVODPageItemID& id, uint8_t* record) = 0;
  // Calls visit for every record of the table in physical order.
  virtual void ForEachRecord(
      int32_t sessionID,
      const std::function<void(const TVODPageItemID& id, const uint8_t* record)>& visit) = 0;
};

}  // namespace vod
