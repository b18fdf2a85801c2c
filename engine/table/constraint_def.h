// Constraint definitions (primary key, unique, not-null, check), their list and the constraint
// manager that links, names, derives and checks them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/meta_object_def.h"
#include "engine/table/vod_variant.h"

namespace vod {

class TVODFieldDefs;
class TVODIndexDef;
class TVODIndexDefs;

enum TVODConstraintType : uint8_t { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };

class TVODConstraintDef : public TVODMetaObjectDef {
 public:
  TVODConstraintType ConstraintType() const { return FConstraintType; }

 protected:
  explicit TVODConstraintDef(TVODConstraintType type) : FConstraintType(type) {}

 private:
  TVODConstraintType FConstraintType;
};

// A constraint on one column (not-null; check adds its bounds).
class TVODConstraintDefNotNull : public TVODConstraintDef {
 public:
  TVODConstraintDefNotNull() : TVODConstraintDefNotNull(ctNotNull) {}
  void Assign(const TVODMetaObjectDef& source) override;
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;
  void SetNames(std::string_view column_name, std::string_view table_name,
                std::string_view schema_name);

  std::string FTableSchemaName;
  int32_t FTableSchemaObjectID = 0;
  std::string FTableName;
  int32_t FTableObjectID = 0;
  std::string FColumnName;
  int32_t FColumnObjectID = -1;

 protected:
  explicit TVODConstraintDefNotNull(TVODConstraintType type) : TVODConstraintDef(type) {}
};

class TVODConstraintDefCheck : public TVODConstraintDefNotNull {
 public:
  TVODConstraintDefCheck() : TVODConstraintDefNotNull(ctCheck) {}
  void Assign(const TVODMetaObjectDef& source) override;
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

  TVODVariant FMinValue;  // NULL: no lower bound
  TVODVariant FMaxValue;  // NULL: no upper bound
};

struct TVODConstraintColumn {
  std::string ColumnName;
  int32_t ColumnObjectID = -1;
};

class TVODConstraintDefUnique : public TVODConstraintDef {
 public:
  TVODConstraintDefUnique() : TVODConstraintDefUnique(ctUnique) {}
  void Assign(const TVODMetaObjectDef& source) override;
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

  std::string FTableSchemaName;
  int32_t FTableSchemaObjectID = 0;
  std::string FTableName;
  int32_t FTableObjectID = 0;
  std::string FIndexName;
  int32_t FIndexObjectID = -1;
  std::vector<TVODConstraintColumn> Columns;

 protected:
  explicit TVODConstraintDefUnique(TVODConstraintType type) : TVODConstraintDef(type) {}
};

class TVODConstraintDefPrimary : public TVODConstraintDefUnique {
 public:
  TVODConstraintDefPrimary() : TVODConstraintDefUnique(ctPK) {}
};

class TVODConstraintDefs : public TVODMetaObjectDefs {
 public:
  TVODConstraintDef* GetConstraintDef(int index) const {
    return static_cast<TVODConstraintDef*>(GetDef(index));
  }
  TVODConstraintDefNotNull* AddNotNull();
  TVODConstraintDefCheck* AddCheck();
  TVODConstraintDefPrimary* AddPK();
  TVODConstraintDefUnique* AddUnique();

  // Per constraint: its type byte (10219 / 10220), then its record. An unknown type raises
  // "Unknown Constraint Type: '%d'" (30316).
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

 protected:
  // Constraints are made by kind; this raises "The method '%s' not overrided in class '%s'"
  // (30339).
  TVODMetaObjectDef* InternalAddCreated() override;
  // A copy of the same kind; foreign keys and unknown kinds raise "Not implemented yet" (30035).
  std::unique_ptr<TVODMetaObjectDef> CreateCopy(const TVODMetaObjectDef& source) const override;
  bool IsOwnKind(const TVODMetaObjectDef& def) const override;
};

// The constraint a primary index ("C_PK") or a unique index ("C_Unique") implies, named with
// "$" and each column's field name; null for other indexes.
std::unique_ptr<TVODConstraintDef> ConstraintFromIndex(const TVODIndexDef& index);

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

  TVODConstraintDefs FConstraintDefs;
};

}  // namespace vod
