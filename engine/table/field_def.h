// Field definitions (TVODFieldDef), their list (TVODFieldDefs) with the record geometry, and
// the seam through which the expression language builds default-value expressions.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "engine/table/field_types.h"
#include "engine/table/meta_object_def.h"
#include "engine/table/vod_variant.h"

namespace vod {

// A parsed default-value expression, evaluated afresh for every new record.
class TVODDefaultValueExpression {
 public:
  virtual ~TVODDefaultValueExpression() = default;
  virtual TVODVariant Evaluate() const = 0;
};

// Implemented by the SQL layer: parses a default's text as a default-value expression; null
// when the text is not one or it refers to a field.
class TVODDefaultValueParser {
 public:
  virtual ~TVODDefaultValueParser() = default;
  virtual std::unique_ptr<TVODDefaultValueExpression> Parse(std::string_view text) const = 0;
};

// The process-wide parser, installed once when the SQL layer starts (null uninstalls it).
// Without one, every default is a literal value.
void SetDefaultValueParser(const TVODDefaultValueParser* parser);
const TVODDefaultValueParser* GetDefaultValueParser();

constexpr int32_t kDefaultBLOBBlockSize = 102400;

class TVODFieldDef : public TVODMetaObjectDef {
 public:
  TVODFieldDef() = default;

  void Assign(const TVODMetaObjectDef& source) override;
  void LoadFromStream(TVODStreamReader& reader) override;
  void SaveToStream(TVODStreamWriter& writer) const override;

  // Sets the declared type and size. The base type comes from the type table ("Unsupported
  // data type '%s'", 30007); a size the type cannot hold is refused with the same code.
  void SetFieldDefDataType(TVODAdvancedFieldType type, int32_t size);
  // The same from a base type; the advanced type from the table (30008).
  void SetFieldDefDataType(TVODBaseFieldType type, int32_t size);

  TVODBaseFieldType BaseFieldType() const { return FBaseFieldType; }
  TVODAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
  int32_t FieldSize() const { return FFieldSize; }
  int32_t DiskDataSize() const { return FDiskDataSize; }
  int32_t MemoryDataSize() const { return FMemoryDataSize; }
  int32_t DiskOffset() const { return FDiskOffset; }
  int32_t MemoryOffset() const { return FMemoryOffset; }
  bool IsAutoinc() const { return IsAutoincType(FAdvancedFieldType); }

  // The stored default (NULL of the field's base type when there is none); setting it rebuilds
  // the default-value expression.
  const TVODVariant& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const TVODVariant& value);
  const TVODDefaultValueExpression* DefaultValueExpr() const { return FDefaultValueExpr.get(); }
  // What a new record receives: the expression's value when there is one, else the literal.
  TVODVariant NewRecordDefault() const;

  int32_t FFieldNoReference = -1;
  // Compression of BLOB values: algorithm (0 none, 1 zlib, 2 bzip2, 3 PPM) and mode.
  uint8_t FBLOBCompressionAlgorithm = 0;
  uint8_t FBLOBCompressionMode = 0;
  int32_t FBLOBBlockSize = kDefaultBLOBBlockSize;
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = std::numeric_limits<int64_t>::max();  // 0: no limit
  bool FAutoincCycled = false;

 private:
  friend class TVODFieldDefs;
  void RecalcDataSizes(int native_error);
  void RebuildDefaultValueExpr();

  TVODBaseFieldType FBaseFieldType = bftUnknown;
  TVODAdvancedFieldType FAdvancedFieldType = aftUnknown;
  int32_t FFieldSize = 0;
  int32_t FDiskDataSize = 0;
  int32_t FMemoryDataSize = 0;
  int32_t FDiskOffset = 0;
  int32_t FMemoryOffset = 0;
  TVODVariant FDefaultValue;
  std::unique_ptr<TVODDefaultValueExpression> FDefaultValueExpr;
};

class TVODFieldDefs : public TVODMetaObjectDefs {
 public:
  TVODFieldDef* AddCreated() { return static_cast<TVODFieldDef*>(InternalAddCreated()); }
  TVODFieldDef* GetFieldDef(int index) const { return static_cast<TVODFieldDef*>(GetDef(index)); }
  TVODFieldDef* GetFieldDefByName(std::string_view name) const {
    return static_cast<TVODFieldDef*>(GetDefByName(name));
  }

  // Copies, then recomputes the record offsets.
  void Assign(const TVODMetaObjectDefs& source) override;
  // Reads the list, then recomputes the offsets.
  void LoadFromStream(TVODStreamReader& reader) override;

  // The null bitmap first, then every field in order without gaps, in memory and on disk.
  void RecalcFieldOffsets();
  // Bitmap plus the fields' sizes; a list without fields raises "Error creating table - no
  // fields were specified" (10131).
  int32_t GetMemoryRecordBufferSize() const;
  int32_t GetDiskRecordBufferSize() const;

 protected:
  TVODMetaObjectDef* InternalAddCreated() override;
  std::unique_ptr<TVODMetaObjectDef> CreateCopy(const TVODMetaObjectDef& source) const override;
  bool IsOwnKind(const TVODMetaObjectDef& def) const override;
};

}  // namespace vod
