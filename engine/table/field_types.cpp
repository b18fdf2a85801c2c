/*
 * A single table of rows drives every type conversion and name lookup here; each row pairs a type
 * name with its advanced, base and dataset field type. Every lookup scans the rows in order and
 * takes the first match, so row order decides what a duplicated type maps to. Two size functions
 * give each base type's bytes in memory and on disk, and field definitions use them to derive
 * their data sizes.
 */
#include "engine/table/field_types.h"

#include <iterator>

#include "engine/storage/vod_exception.h"
#include "platform/codepage.h"

namespace vod {
namespace {

// Several names share one advanced type, so a lookup by advanced or base type returns the first
// listed name: aftDouble is named "FLOAT" and bftVarchar "STRING". Both FLOAT rows carry
// aftDouble, so ftBCD also maps to aftDouble. GUID shares bftChar with CHAR.
constexpr TVODTypeTableRow kRows[] = {
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
};

// A linear first-match search, run over the whole table on every call.
template <typename Pred>
const TVODTypeTableRow* find_row(Pred pred) {
  for (const auto& r : kRows)
    if (pred(r)) return &r;
  return nullptr;
}

}  // namespace

const TVODTypeTableRow* TypeTableRows() {
  return kRows;
}
int TypeTableRowCount() {
  return static_cast<int>(std::size(kRows));
}

TVODBaseFieldType AdvancedToBaseType(TVODAdvancedFieldType t) {
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.AdvancedType == t; });
  return r ? r->BaseType : bftUnknown;
}

TVODAdvancedFieldType BaseToAdvancedType(TVODBaseFieldType t) {
  // Takes the first row with the base type: bftChar gives aftChar rather than aftGuid, and bftBlob
  // gives aftBlob rather than aftGraphic.
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.BaseType == t; });
  return r ? r->AdvancedType : aftUnknown;
}

TVODAdvancedFieldType FieldTypeToAdvancedType(TFieldType t) {
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.FieldType == t; });
  // Unlike the other lookups, an unmatched dataset type raises 30289 instead of returning an
  // unknown value.
  if (!r) RaiseVOD(30289, "Unknown DataType: '%s'", std::to_string(static_cast<int>(t)));
  return r->AdvancedType;
}

TFieldType AdvancedToFieldType(TVODAdvancedFieldType t) {
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.AdvancedType == t; });
  // aftCardinal gives ftLargeint and aftShortint gives ftSmallint, whose widths match the widening
  // in DatasetDataSize; aftAutoIncLargeint also gives ftLargeint.
  return r ? r->FieldType : ftUnknown;
}

std::string AdvancedTypeName(TVODAdvancedFieldType t) {
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.AdvancedType == t; });
  return r ? r->Name : "Unknown";
}

std::string BaseTypeName(TVODBaseFieldType t) {
  auto r = find_row([t](const TVODTypeTableRow& row) { return row.BaseType == t; });
  // Example: bftWideVarchar is named "WIDESTRING"; a type in no row gives "Unknown".
  return r ? r->Name : "Unknown";
}

TVODAdvancedFieldType AdvancedTypeByName(std::string_view name) {
  // Upper-cased first, so "varchar" and "VarChar" both find aftString; otherwise names must match
  // exactly.
  const std::string up = platform::ansi_upper(name);
  auto r = find_row([&up](const TVODTypeTableRow& row) { return up == row.Name; });
  return r ? r->AdvancedType : aftUnknown;
}

int32_t FixedDataSize(TVODBaseFieldType t) {
  // Types without a fixed size, such as strings and BLOBs, give 0. bftLogical takes 2 bytes and
  // bftExtended 10.
  switch (t) {
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
      return 10;
    default:
      return 0;
  }
}

int32_t GetDataSize(TVODBaseFieldType t, int32_t s) {
  switch (t) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      // One byte more than the declared size, so CHAR(10) takes 11 bytes. Wide types double that
      // count, so WIDECHAR(10) takes 22.
      return s + 1;
    case bftWideChar:
    case bftWideVarchar:
      return 2 * (s + 1);
    case bftBlob:
    case bftClob:
    case bftWideClob:
      // In memory a BLOB-like field holds only a fixed slot of kBlobMemorySize bytes, not its
      // value.
      return kBlobMemorySize;
    case bftUnknown:
    case bftBFile:
      break;
    default:
      if (int32_t f = FixedDataSize(t)) return f;
      break;
  }
  // Reached for bftUnknown, bftBFile and any type whose fixed size is 0.
  RaiseVOD(30050, "Unknown DataType: '%s'", BaseTypeName(t));
}

int32_t GetDiskDataSize(TVODBaseFieldType t, int32_t s) {
  // On disk BLOB types take kBlobDiskSize; every other type has the same size as in memory.
  return IsBlobType(t) ? kBlobDiskSize : GetDataSize(t, s);
}

}  // namespace vod
