// The constraint manager of an open table: its constraint definitions as the metadata stream
// holds them, linked to the field and index definitions, named, derived from indexes and
// checked on records.
#pragma once

#include <cstdint>
#include <string>

#include "engine/table/constraint_def.h"

namespace vod {

// Answers the uniqueness questions of the table's indexes (the B-tree layer implements it).
class TVODUniqueKeyProbe {
 public:
  virtual ~TVODUniqueKeyProbe() = default;
  virtual bool TableIsEmpty() const = 0;
  // No entry with an equal key exists in the index.
  virtual bool CanInsertRecord(int32_t index_object_id, const uint8_t* record) const = 0;
  // The key did not change, or the new key is not yet in the index.
  virtual bool CanUpdateRecord(int32_t index_object_id, const uint8_t* old_record,
                               const uint8_t* new_record) const = 0;
};

class TVODBaseConstraintManager {
 public:
  virtual ~TVODBaseConstraintManager() = default;

  void LoadMetadata(TVODStreamReader& reader) { FConstraintDefs.LoadFromStream(reader); }
  void SaveMetadata(TVODStreamWriter& writer) const { FConstraintDefs.SaveToStream(writer); }

  const TVODConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
  // A copy of the definitions of a table being made.
  void AssignConstraintDefs(const TVODConstraintDefs& constraints) {
    FConstraintDefs.Assign(constraints);
  }
  // New object ids for every constraint, and the table name the not-null and unique ones carry.
  void AssignNewObjectIDs(TVODObjectIdSource& ids, const std::string& table_name);

  // Sets index and column object ids from the definitions, by name.
  void LinkObjectIds(const TVODFieldDefs& fields, const TVODIndexDefs& indexes);
  // Names unnamed not-null and check constraints "$C_NotNull$table$column" and
  // "$C_Check$table$column" (a random suffix while the name is taken).
  void FillConstraintAutoNames();
  // Adds the constraint an index implies (none for a plain index). With an id source the
  // constraint gets a new object id, and with the definitions it is linked at once.
  TVODConstraintDef* AddConstraintFromIndex(const TVODIndexDef& index,
                                            TVODObjectIdSource* ids = nullptr,
                                            const TVODFieldDefs* fields = nullptr,
                                            const TVODIndexDefs* indexes = nullptr);
  // Deletes the first primary key or unique constraint of that index.
  void DeleteConstraintForIndexID(int32_t index_object_id);
  // Checks the constraints in list order on a memory record; the first failure raises (raise)
  // or answers false. Unique and primary key duplicates are checked only with check_unique,
  // through the probe (which must then be given).
  bool CheckConstraints(const uint8_t* record, const TVODFieldDefs& fields, bool check_unique,
                        bool raise, bool insert, const uint8_t* old_record,
                        const TVODUniqueKeyProbe* probe) const;

 private:
  TVODConstraintDefs FConstraintDefs;
};

}  // namespace vod
