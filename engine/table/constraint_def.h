// Constraint definitions (primary key, unique, not-null, check) and their list.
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

}  // namespace vod
