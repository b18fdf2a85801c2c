/*
 * Connects a table's constraint checks to its open B-tree record indexes. CheckTableConstraints
 * builds a probe bound to the table and the session, then hands it to the constraint manager. The
 * manager puts each unique or primary-key question through that probe to the index the constraint
 * names.
 */
#include "engine/table/constraint_checker.h"

#include <string>

#include "engine/storage/vod_exception.h"
#include "engine/table/disk_table_data.h"

namespace vod {
namespace {

// Finds the index by its object id. A missing one raises 30325, and the message carries the id
// rather than a name.
TVODBTreeRecordIndex& IndexOf(const TVODDiskTableData& table, int32_t indexObjectID) {
  TVODBTreeRecordIndex* index = table.IndexByID(indexObjectID);
  // The constraint names an index the table does not have open: its metadata is damaged.
  if (index == nullptr) RaiseVOD(30325, "Index '%s' not found", std::to_string(indexObjectID));
  return *index;
}

}  // namespace

// With no records there can be no duplicate, so the manager skips the index queries.
bool TVODTableUniqueKeyProbe::TableIsEmpty() const {
  return FTable.RecordManager().RecordCount() == 0;
}

// Asks in the probe's own session. The index decides whether the record's key would collide with
// an existing entry.
bool TVODTableUniqueKeyProbe::CanInsertRecord(int32_t index_object_id,
                                              const uint8_t* record) const {
  return IndexOf(FTable, index_object_id).CanInsertRecord(FSessionID, record);
}

bool TVODTableUniqueKeyProbe::CanUpdateRecord(int32_t index_object_id, const uint8_t* old_record,
                                              const uint8_t* new_record) const {
  return IndexOf(FTable, index_object_id).CanUpdateRecord(FSessionID, old_record, new_record);
}

bool CheckTableConstraints(TVODDiskTableData& table, int32_t sessionID, const uint8_t* record,
                           bool checkUnique, bool raise, bool insert, const uint8_t* oldRecord) {
  const TVODTableUniqueKeyProbe probe(table, sessionID);
  return table.ConstraintManager().CheckConstraints(record, table.FieldManager().FieldDefs(),
                                                    checkUnique, raise, insert, oldRecord, &probe);
}

}  // namespace vod
