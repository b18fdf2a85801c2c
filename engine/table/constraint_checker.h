// Checks a record against a table's constraints before it is stored: not-null, check bounds,
// and the uniqueness of unique and primary keys, which the table's own B-tree indexes answer.
#pragma once

#include <cstdint>

#include "engine/table/constraint_manager.h"

namespace vod {

class TVODDiskTableData;

// The uniqueness questions of a table, put to its open record indexes in a session.
class TVODTableUniqueKeyProbe : public TVODUniqueKeyProbe {
 public:
  TVODTableUniqueKeyProbe(TVODDiskTableData& table, int32_t sessionID)
      : FTable(table), FSessionID(sessionID) {}

  bool TableIsEmpty() const override;
  bool CanInsertRecord(int32_t index_object_id, const uint8_t* record) const override;
  bool CanUpdateRecord(int32_t index_object_id, const uint8_t* old_record,
                       const uint8_t* new_record) const override;

 private:
  TVODDiskTableData& FTable;
  int32_t FSessionID;
};

// The table's constraints in list order on a memory record laid out by the table's fields; the
// first failure raises (raise) or answers false. For an edit, oldRecord is the record as it was.
bool CheckTableConstraints(TVODDiskTableData& table, int32_t sessionID, const uint8_t* record,
                           bool checkUnique, bool raise, bool insert, const uint8_t* oldRecord);

}  // namespace vod
