/*
 * Keeps a table's constraints in step with its field and index definitions and checks records
 * against them. link_one resolves the names a constraint stores into object ids. Linking must
 * happen before CheckConstraints, which looks fields up by those ids. Constraints are checked in
 * list order; each failure raises an EVODException, which CheckConstraints either rethrows or
 * turns into false.
 */
#include "engine/table/constraint_manager.h"

#include <stdexcept>

#include "engine/storage/vod_exception.h"
#include "engine/table/field_access.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/record_buffer.h"
#include "platform/random.h"

namespace vod {

namespace {

// Primary and unique constraints look up their index by name and each column by field name;
// not-null and check resolve their single column. Missing names raise codes that differ by kind,
// and foreign keys or any other type raise 30037.
void link_one(TVODConstraintDef& def, const TVODFieldDefs& fields, const TVODIndexDefs& indexes) {
  const TVODConstraintType type = def.ConstraintType();
  if (type == ctPK || type == ctUnique) {
    auto& c = static_cast<TVODConstraintDefUnique&>(def);
    const TVODIndexDef* index = indexes.GetIndexDefByName(c.FIndexName);
    if (!index) RaiseVOD(type == ctPK ? 30325 : 30326, "Index '%s' not found", c.FIndexName);
    c.FIndexObjectID = index->FObjectID;
    for (auto& col : c.Columns) {
      const TVODFieldDef* f = fields.GetFieldDefByName(col.ColumnName);
      if (!f) RaiseVOD(type == ctPK ? 30331 : 30332, "Field '%s' not found", col.ColumnName);
      col.ColumnObjectID = f->FObjectID;
    }
  } else if (type == ctNotNull || type == ctCheck) {
    auto& c = static_cast<TVODConstraintDefNotNull&>(def);
    const TVODFieldDef* f = fields.GetFieldDefByName(c.FColumnName);
    if (!f) RaiseVOD(30027, "Field '%s' not found", c.FColumnName);
    c.FColumnObjectID = f->FObjectID;
  } else {
    RaiseVOD(30037, "Not implemented yet");
  }
}

}  // namespace

// Gives every constraint a new object id and the given table name. Column constraints and key
// constraints each hold their own table-name field, hence the two casts.
void TVODBaseConstraintManager::AssignNewObjectIDs(TVODObjectIdSource& ids,
                                                   const std::string& table_name) {
  for (int i = 0; i < FConstraintDefs.GetCount(); ++i) {
    TVODConstraintDef* c = FConstraintDefs.GetConstraintDef(i);
    c->FObjectID = ids.NewObjectID();
    if (auto* col = dynamic_cast<TVODConstraintDefNotNull*>(c)) col->FTableName = table_name;
    if (auto* uni = dynamic_cast<TVODConstraintDefUnique*>(c)) uni->FTableName = table_name;
  }
}

void TVODBaseConstraintManager::LinkObjectIds(const TVODFieldDefs& fields,
                                              const TVODIndexDefs& indexes) {
  for (int i = 0; i < FConstraintDefs.GetCount(); ++i)
    link_one(*FConstraintDefs.GetConstraintDef(i), fields, indexes);
}

// Only unnamed not-null and check constraints get a generated name; an unnamed unique or primary
// key raises 30038. The base is "$C_NotNull$" or "$C_Check$" plus the table and column, e.g.
// "$C_Check$T$Price". While that name is taken, a random number below 65535 is appended to the
// base and the result is tried again.
void TVODBaseConstraintManager::FillConstraintAutoNames() {
  for (int i = 0; i < FConstraintDefs.GetCount(); ++i) {
    TVODConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
    if (!def->FName.empty()) continue;
    std::string base;
    if (def->ConstraintType() == ctNotNull || def->ConstraintType() == ctCheck) {
      const auto* c = static_cast<const TVODConstraintDefNotNull*>(def);
      base = std::string("$") + (def->ConstraintType() == ctNotNull ? "C_NotNull" : "C_Check") +
             "$" + c->FTableName + "$" + c->FColumnName;
    } else {
      RaiseVOD(30038, "Not implemented yet");
    }
    std::string name = base;
    while (FConstraintDefs.GetDefNumberByName(name) >= 0)
      name = base + std::to_string(platform::random_below(65535));
    def->FName = name;
  }
}

// Null when the index is neither primary nor unique. Linking happens only when both fields and
// indexes are given, and a new object id is assigned only when ids is given. The constraint is
// appended, so the returned pointer is the list's last entry.
TVODConstraintDef* TVODBaseConstraintManager::AddConstraintFromIndex(const TVODIndexDef& index,
                                                                     TVODObjectIdSource* ids,
                                                                     const TVODFieldDefs* fields,
                                                                     const TVODIndexDefs* indexes) {
  auto c = ConstraintFromIndex(index);
  if (!c) return nullptr;
  if (fields && indexes) link_one(*c, *fields, *indexes);
  if (ids) c->FObjectID = ids->NewObjectID();
  FConstraintDefs.Insert(FConstraintDefs.GetCount(), std::move(c));
  return FConstraintDefs.GetConstraintDef(FConstraintDefs.GetCount() - 1);
}

// Deletes only the first primary or unique constraint that refers to the index and stops there.
void TVODBaseConstraintManager::DeleteConstraintForIndexID(int32_t index_object_id) {
  for (int i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TVODConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
    if ((def->ConstraintType() == ctPK || def->ConstraintType() == ctUnique) &&
        static_cast<const TVODConstraintDefUnique*>(def)->FIndexObjectID == index_object_id) {
      FConstraintDefs.Delete(i);
      return;
    }
  }
}

namespace {

// Raises 30024 when no field has the constraint's column id, as with the -1 left on a constraint
// that was never linked.
int field_by_object_id(const TVODFieldDefs& fields, int32_t object_id) {
  const int i = fields.GetDefNumberByObjectId(object_id);
  if (i < 0) RaiseVOD(30024, "Field #%d not found", object_id);
  return i;
}

void check_one(const TVODConstraintDef& def, const uint8_t* record, const TVODFieldDefs& fields,
               bool check_unique, bool insert, const uint8_t* old_record,
               const TVODUniqueKeyProbe* probe) {
  switch (def.ConstraintType()) {
    case ctNotNull: {
      const auto& c = static_cast<const TVODConstraintDefNotNull&>(def);
      const int i = field_by_object_id(fields, c.FColumnObjectID);
      if (IsFieldNull(record, i))
        RaiseVOD(30026, "Constraint '%s' violated. Value in field '%s' cannot be null", c.FName,
                 fields.GetFieldDef(i)->FName);
      return;
    }
    case ctCheck: {
      const auto& c = static_cast<const TVODConstraintDefCheck&>(def);
      const int i = field_by_object_id(fields, c.FColumnObjectID);
      // A NULL value passes a check constraint; only not-null rejects it.
      if (IsFieldNull(record, i)) return;
      TVODVariant value;
      GetFieldValue(fields, i, value, record);
      const std::string& field = fields.GetFieldDef(i)->FName;
      // The bounds are inclusive, so only values strictly below the minimum or strictly above the
      // maximum fail. A NULL bound is not tested.
      if (!c.FMinValue.GetIsNull() && value.Compare(c.FMinValue) == cmprLower)
        RaiseVOD(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                 c.FName, field, c.FMinValue.GetAsAnsiString());
      if (!c.FMaxValue.GetIsNull() && value.Compare(c.FMaxValue) == cmprGreater)
        RaiseVOD(30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                 c.FName, field, c.FMaxValue.GetAsAnsiString());
      return;
    }
    case ctPK:
    case ctUnique: {
      if (!check_unique) return;
      const auto& c = static_cast<const TVODConstraintDefUnique&>(def);
      // A primary key fails as null only when every key column is NULL. A partly NULL key goes on
      // to the duplicate test.
      if (def.ConstraintType() == ctPK) {
        bool all_null = true;
        std::string names;
        for (const auto& col : c.Columns) {
          const int i = field_by_object_id(fields, col.ColumnObjectID);
          all_null = all_null && IsFieldNull(record, i);
          names += (names.empty() ? "" : ",") + fields.GetFieldDef(i)->FName;
        }
        if (all_null)
          RaiseVOD(30330, "Constraint '%s' violated. Value in field '%s' cannot be null", c.FName,
                   names);
      }
      // std::invalid_argument is not an EVODException, so CheckConstraints passes it on even when
      // raise is false.
      if (!probe)
        throw std::invalid_argument("Unique constraints need the table's indexes to be checked");
      if (probe->TableIsEmpty()) return;
      // With no old_record, an edit is tested as an insert. Otherwise the index is given both the
      // old and the new version of the record.
      const bool fits = insert || !old_record
                            ? probe->CanInsertRecord(c.FIndexObjectID, record)
                            : probe->CanUpdateRecord(c.FIndexObjectID, old_record, record);
      if (fits) return;
      if (def.ConstraintType() == ctPK)
        RaiseVOD(30319, "Primary Key constraint '%s' violated. Duplicate found.", c.FName);
      RaiseVOD(30320, "Constraint unique '%s' violated. Duplicate found.", c.FName);
    }
    default:
      RaiseVOD(30036, "Not implemented yet");
  }
}

}  // namespace

// Stops at the first failing constraint, so later constraints are not evaluated for that record.
bool TVODBaseConstraintManager::CheckConstraints(const uint8_t* record, const TVODFieldDefs& fields,
                                                 bool check_unique, bool raise, bool insert,
                                                 const uint8_t* old_record,
                                                 const TVODUniqueKeyProbe* probe) const {
  for (int i = 0; i < FConstraintDefs.GetCount(); ++i) {
    try {
      check_one(*FConstraintDefs.GetConstraintDef(i), record, fields, check_unique, insert,
                old_record, probe);
    } catch (const EVODException&) {
      if (raise) throw;
      return false;
    }
  }
  return true;
}

}  // namespace vod
