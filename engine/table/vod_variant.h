// TVODVariant, the engine's single-value holder: a base type, the value's bytes in the record
// encoding of that type, and a NULL flag. It carries defaults, check bounds, SQL literals and
// expression values, with their conversions (Cast) and comparison rules (Compare).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/date_time_codec.h"
#include "engine/table/field_types.h"

namespace vod {

class TVODStreamReader;
class TVODStreamWriter;

enum TVODCompareResult : uint8_t {
  cmprEqual = 0,
  cmprLower = 1,
  cmprGreater = 2,
  cmprLeftNull = 3,
  cmprRightNull = 4,
  cmprBothNull = 5,
};

enum TVODSearchCondition : uint8_t {
  scNone,
  scEqual,
  scLower,
  scGreater,
  scLowerEqual,
  scGreaterEqual,
};

// Two-valued logic: NULL sorts before every value and equals NULL.
TVODCompareResult ToTwoValued(TVODCompareResult r);
// The short form of keys: -1 (lower or left NULL), 1 (greater or right NULL), else 0.
int ToShortCompare(TVODCompareResult r);

// The common base type two operands are converted to before they are compared (comparison
// mode) or combined (plain mode); bftUnknown when they cannot meet.
TVODBaseFieldType GetCommonType(TVODBaseFieldType left, TVODBaseFieldType right, bool comparison);

// Compares two non-NULL values of one base type given in the record encoding. Strings end at
// their terminator, at the end of their bytes or after length characters (-1: no limit), and
// go through the locale collation. Raises "Unknown DataType: '%s'" (30047) for types that have
// no order.
TVODCompareResult CompareEncodedValues(TVODBaseFieldType type, const uint8_t* left,
                                       size_t left_size, const uint8_t* right, size_t right_size,
                                       bool case_insensitive, int32_t length);

class TVODVariant {
 public:
  explicit TVODVariant(TVODBaseFieldType type = bftUnknown) : FDataType(type) {}
  // Copies always own their bytes.
  TVODVariant(const TVODVariant& other);
  TVODVariant& operator=(const TVODVariant& other);
  TVODVariant(TVODVariant&& other) noexcept;
  TVODVariant& operator=(TVODVariant&& other) noexcept;
  ~TVODVariant() = default;

  TVODBaseFieldType DataType() const { return FDataType; }
  int32_t DataSize() const { return FDataSize; }
  const uint8_t* Data() const { return FPData; }
  bool IsDataLinked() const { return FIsDataLinked; }

  // Drops the value and takes the type; the holder is NULL.
  void Clear(TVODBaseFieldType type);
  void SetNull() { Clear(FDataType); }
  // NULL when flagged or without data.
  bool GetIsNull() const { return FIsNull || FPData == nullptr || FDataSize <= 0; }
  // A NULL holder only changes its type; a value is cast, and a value that cannot be cast
  // leaves the holder NULL of the new type.
  void SetDataType(TVODBaseFieldType type);
  // Copies type, size and NULL flag; with copy the bytes are duplicated, otherwise the source's
  // bytes are linked (they must outlive this holder or its next change).
  void Assign(const TVODVariant& source, bool copy = true);
  // Takes size bytes in the encoding of type. Strings are cut at their terminator (a missing
  // one is added) and an empty string leaves the holder NULL. A fixed-width type needs exactly
  // its width ("Invalid data size %d for data type '%s'", 30053). Without copy the bytes are
  // linked, except when a string must be re-terminated.
  void SetData(const void* buffer, int32_t size, bool copy, TVODBaseFieldType type);
  // Copies the value's bytes to dest; false (nothing copied) when NULL or an empty string.
  // Raises "Buffer size exceeded" (20056) when max_size is not -1 and below the data size.
  bool CopyDataToAddress(void* dest, int32_t max_size) const;
  // Converts the value to the type; on failure raises "Cannot cast from '%s' to '%s'" (30051
  // when the conversion failed, 30052 when the two types have none) and keeps the value.
  void Cast(TVODBaseFieldType type);
  // Three-valued (cmprLeftNull...) or two-valued (NULL lowest) comparison. Different types
  // (or CLOBs) are first converted to their common type in comparison mode ("Cannot compare
  // Incompatible DataTypes: '%s' and '%s'", 30044).
  TVODCompareResult Compare(const TVODVariant& other, bool three_valued = true,
                            bool case_insensitive = false, int32_t length = -1) const;
  // Characters of a string value; -1 when NULL or not a string.
  int32_t StrLen() const;

  bool IsNumericDataType() const { return IsNumericType(FDataType); }
  bool IsStringDataType() const { return IsStringType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringType(FDataType); }
  bool IsBlobDataType() const { return IsBlobType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeType(FDataType); }
  // A wide string whose text survives the round trip through the code page becomes 8-bit
  // (bftWideChar -> bftChar, bftWideVarchar -> bftVarchar, bftWideClob -> bftClob); true when
  // it did.
  bool TryToReduceWideStringToAnsiString();

  // Serialised form: type byte, NULL flag (0 / 0xFF), then when not NULL an int32 size and the
  // bytes.
  void LoadFromStream(TVODStreamReader& reader);
  void SaveToStream(TVODStreamWriter& writer) const;

  // Typed setters: each sets the accessor's own type.
  void SetAsShortint(int8_t v);
  void SetAsSmallint(int16_t v);
  void SetAsInteger(int32_t v);
  void SetAsInt64(int64_t v);
  void SetAsByte(uint8_t v);
  void SetAsWord(uint16_t v);
  void SetAsCardinal(uint32_t v);
  void SetAsAnsiString(std::string_view v);     // bftVarchar, Windows-1252 text
  void SetAsWideString(std::u16string_view v);  // bftWideVarchar
  void SetAsSingle(float v);
  void SetAsDouble(double v);
  void SetAsExtended(double v);
  void SetAsVODDate(int32_t day_number);
  void SetAsTDate(double v);
  void SetAsVODTime(int32_t msecs);
  void SetAsTTime(double v);
  void SetAsVODDateTime(const TVODDateTime& v);
  void SetAsTDateTime(double v);
  void SetAsBoolean(bool v);
  void SetAsCurrency(double v);

  // Typed getters convert a value of another type by the Cast rules without changing the
  // holder. On NULL the string getters answer an empty string, the others raise "Value is
  // Null" (30016).
  int8_t GetAsShortint() const;
  int16_t GetAsSmallint() const;
  int32_t GetAsInteger() const;
  int64_t GetAsInt64() const;
  uint8_t GetAsByte() const;
  uint16_t GetAsWord() const;
  uint32_t GetAsCardinal() const;
  std::string GetAsAnsiString() const;
  std::u16string GetAsWideString() const;
  float GetAsSingle() const;
  double GetAsDouble() const;
  double GetAsExtended() const;
  int32_t GetAsVODDate() const;
  double GetAsTDate() const;
  int32_t GetAsVODTime() const;
  double GetAsTTime() const;
  TVODDateTime GetAsVODDateTime() const;
  double GetAsTDateTime() const;
  bool GetAsBoolean() const;
  double GetAsCurrency() const;

 private:
  void SetOwned(TVODBaseFieldType type, std::vector<uint8_t> bytes);
  // The bytes of the value cast to type (the holder is not changed); raises "Value is Null".
  TVODVariant Converted(TVODBaseFieldType type) const;

  TVODBaseFieldType FDataType;
  int32_t FDataSize = 0;
  const uint8_t* FPData = nullptr;
  bool FIsDataLinked = false;
  bool FIsNull = true;
  std::vector<uint8_t> FOwned;
};

}  // namespace vod
