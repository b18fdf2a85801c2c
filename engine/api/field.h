// A field of a dataset: a handle on one column of the dataset's active record. Reading answers
// the value converted to the asked type (a NULL reads as 0, 0.0 or an empty text); writing
// needs the dataset in insert or edit state (or setting a key for FindKey) and stores the value
// converted to the column's type. A value the column cannot hold (an integer out of its range, a
// text longer than the column or outside its code page) is refused with an engine error naming
// the field, never cut. Text is UTF-8 on this side; dates and times are day numbers since
// 30 December 1899 with the time of day as fraction. BLOB columns (memos, wide memos, binary
// blobs) are read and written whole through TVODBLOBStream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/field_types.h"
#include "engine/table/vod_variant.h"

namespace vod {

class TVODDataSet;

class TVODField {
 public:
  // size: characters of a text column (0 otherwise); memorySize: the column's bytes in a
  // record buffer.
  TVODField(TVODDataSet& dataSet, int fieldNo, std::string name, TVODBaseFieldType type,
            int32_t size, int32_t memorySize);
  TVODField(const TVODField&) = delete;
  TVODField& operator=(const TVODField&) = delete;

  TVODDataSet& DataSet() const { return FDataSet; }
  // The column's number among the dataset's fields.
  int FieldNo() const { return FFieldNo; }
  // As stored (8-bit).
  const std::string& FieldName() const { return FFieldName; }
  TVODBaseFieldType DataType() const { return FDataType; }
  // Characters of a text column, 0 for other columns.
  int32_t Size() const { return FSize; }
  bool IsBlob() const { return IsBlobType(FDataType); }

  bool IsNull() const;
  // The value as the engine holds it (NULL when the column is).
  TVODVariant Value() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;
  // Text columns and memos as UTF-8, numbers and dates in the user's locale formats, binary
  // values as their bytes.
  std::string AsString() const;
  std::vector<uint8_t> AsBytes() const;

  // A NULL value clears the field.
  void SetValue(const TVODVariant& value);
  void SetAsInteger(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double value);
  // An empty text makes a text column NULL, as a NULL does.
  void SetAsString(std::string_view utf8);
  void SetAsBytes(const std::vector<uint8_t>& bytes);
  void Clear();

 private:
  TVODVariant ReadValue() const;
  // The column's bytes in their dataset width; false when NULL (or no row).
  bool ReadData(void* dest) const;
  // The record buffer a value goes to in the dataset's state (refused outside insert, edit and
  // key states).
  uint8_t* WritableBuffer() const;
  void StoreValue(const TVODVariant& value);
  void StoreData(const void* data);
  std::vector<uint8_t> ReadBlob() const;
  void WriteBlob(const std::vector<uint8_t>& bytes);
  // The value cast to the column's type, refused when the column cannot hold it.
  TVODVariant Converted(const TVODVariant& value) const;
  [[noreturn]] void RaiseCannotHold(std::string_view what) const;
  [[noreturn]] void RaiseTooLong(size_t length) const;

  TVODDataSet& FDataSet;
  int FFieldNo;
  std::string FFieldName;
  TVODBaseFieldType FDataType;
  int32_t FSize;
  int32_t FMemorySize;
};

}  // namespace vod
