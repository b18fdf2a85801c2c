// The engine's type codes: the declared (advanced) type of a field, its storage (base) type, the
// dataset field type of the component layer, the type table that ties them to SQL type names,
// the type groups and the data size of each base type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vod {

enum TVODBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftVarchar = 3,
  bftWideVarchar = 4,
  bftSignedInt8 = 5,
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,
  bftDouble = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftClob = 19,
  bftWideClob = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
  bftBFile = 25,
};
constexpr int kLastBaseFieldType = bftBFile;

enum TVODAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};
constexpr int kLastAdvancedFieldType = aftGuid;

// Field types of the dataset layer, with the platform's numbering.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval,
};

// One row of the type table.
struct TVODTypeTableRow {
  const char* Name;
  TVODAdvancedFieldType AdvancedType;
  TVODBaseFieldType BaseType;
  TFieldType FieldType;
};

// The 62 rows in their defined order; every look-up takes the first matching row.
const TVODTypeTableRow* TypeTableRows();
int TypeTableRowCount();

// bftUnknown / aftUnknown when no row matches.
TVODBaseFieldType AdvancedToBaseType(TVODAdvancedFieldType t);
TVODAdvancedFieldType BaseToAdvancedType(TVODBaseFieldType t);
// Raises "Unknown DataType: '%s'" (30289) with the code in decimal when no row matches.
TVODAdvancedFieldType FieldTypeToAdvancedType(TFieldType t);
// ftUnknown when no row matches.
TFieldType AdvancedToFieldType(TVODAdvancedFieldType t);
// "Unknown" when no row matches.
std::string AdvancedTypeName(TVODAdvancedFieldType t);
std::string BaseTypeName(TVODBaseFieldType t);
// An SQL type name, without regard to case; aftUnknown when none matches.
TVODAdvancedFieldType AdvancedTypeByName(std::string_view name);

// Type groups.
constexpr bool IsStringType(int t) {
  return t >= bftChar && t <= bftWideVarchar;
}
constexpr bool IsWideStringType(int t) {
  return t == bftWideChar || t == bftWideVarchar;
}
constexpr bool IsAnsiStringType(int t) {
  return t == bftChar || t == bftVarchar;
}
constexpr bool IsIntegerType(int t) {
  return t >= bftSignedInt8 && t <= bftUnsignedInt32;
}
constexpr bool IsSignedIntegerType(int t) {
  return t >= bftSignedInt8 && t <= bftSignedInt64;
}
constexpr bool IsFloatType(int t) {
  return t >= bftSingle && t <= bftExtended;
}
constexpr bool IsNumericType(int t) {
  return (t >= bftSignedInt8 && t <= bftExtended) || t == bftCurrency;
}
constexpr bool IsDateTimeType(int t) {
  return t >= bftDate && t <= bftDateTime;
}
constexpr bool IsBlobType(int t) {
  return t >= bftBlob && t <= bftWideClob;
}
constexpr bool IsClobType(int t) {
  return t == bftClob || t == bftWideClob;
}
constexpr bool IsAutoincType(int aft) {
  return aft >= aftAutoInc && aft <= aftAutoIncCardinal;
}
constexpr bool IsStringLikeAdvancedType(int aft) {
  return (aft >= aftChar && aft <= aftWideString) || aft == aftGuid;
}
constexpr bool IsBlobLikeAdvancedType(int aft) {
  return aft >= aftBlob && aft <= aftWideMemo;
}

// Bytes a value of the base type takes for a declared size s (characters for strings, bytes
// for byte arrays): the in-memory size (BLOB references take 10 bytes in memory). Raises
// "Unknown DataType: '%s'" (30050) for types without a size.
int32_t GetDataSize(TVODBaseFieldType t, int32_t declared_size);
// The stored size: 6 for BLOB references, else the in-memory size.
int32_t GetDiskDataSize(TVODBaseFieldType t, int32_t declared_size);

// Width of a fixed-size base type's value, 0 for sized (strings, bytes) and BLOB types.
int32_t FixedDataSize(TVODBaseFieldType t);

// BLOB references: 6 bytes on disk (page number, item number), 10 in memory.
constexpr int32_t kBlobDiskSize = 6;
constexpr int32_t kBlobMemorySize = 10;

// The largest declared size accepted for sized types; keeps every size computation in range.
constexpr int32_t kMaxDeclaredSize = 0x3FFFFFFE / 2;

}  // namespace vod
