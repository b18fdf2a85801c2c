#include "engine/api/field.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/api/blob_stream.h"
#include "engine/api/dataset.h"
#include "engine/storage/vod_exception.h"
#include "platform/codepage.h"
#include "platform/locale_format.h"

namespace vod {

namespace {

constexpr int kCannotConvert = 30051;
constexpr int kTooLong = 20056;

bool IsIntegerType(TVODBaseFieldType type) {
  return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

bool IsFloatType(TVODBaseFieldType type) {
  return type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency;
}

// The values an integer column holds.
std::pair<int64_t, int64_t> IntegerRange(TVODBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: return {INT8_MIN, INT8_MAX};
    case bftSignedInt16: return {INT16_MIN, INT16_MAX};
    case bftSignedInt32: return {INT32_MIN, INT32_MAX};
    case bftUnsignedInt8: return {0, UINT8_MAX};
    case bftUnsignedInt16: return {0, UINT16_MAX};
    case bftUnsignedInt32: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
  }
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

std::u16string Utf16FromLeBytes(const std::vector<uint8_t>& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

}  // namespace

TVODField::TVODField(TVODDataSet& dataSet, int fieldNo, std::string name, TVODBaseFieldType type,
                     int32_t size)
    : FDataSet(dataSet), FFieldNo(fieldNo), FFieldName(std::move(name)), FDataType(type),
      FSize(size) {}

void TVODField::RaiseCannotHold(std::string_view what) const {
  RaiseVOD(kCannotConvert, "Field '%s' cannot hold %s", FFieldName, std::string(what));
}

// ---------------------------------------------------------------------------------------------
// Reading

TVODVariant TVODField::ReadValue() const {
  const TVODCursor& cursor = FDataSet.Cursor(10050);
  if (FDataSet.FState == dsBrowse && !FDataSet.FOnRow) return TVODVariant(FDataType);
  return cursor.GetFieldValue(FFieldNo, FDataSet.ActiveBuffer());
}

bool TVODField::IsNull() const {
  const TVODCursor& cursor = FDataSet.Cursor(10050);
  if (FDataSet.FState == dsBrowse && !FDataSet.FOnRow) return true;
  return !cursor.GetFieldData(FFieldNo, nullptr, FDataSet.ActiveBuffer());
}

TVODVariant TVODField::Value() const {
  return ReadValue();
}

std::vector<uint8_t> TVODField::ReadBlob() const {
  if (IsNull()) return {};
  TVODBLOBStream stream(const_cast<TVODField&>(*this), bomRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  if (stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size()))
    RaiseVOD(10026, "Cannot read the value of field '%s'", FFieldName);
  return bytes;
}

int64_t TVODField::AsInteger() const {
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return 0;
  if (IsFloatType(value.DataType())) {
    const double rounded = std::nearbyint(value.GetAsDouble());
    if (!(rounded >= -0x1p63 && rounded < 0x1p63)) RaiseCannotHold("that value as an integer");
    return static_cast<int64_t>(rounded);
  }
  return value.GetAsInt64();
}

double TVODField::AsFloat() const {
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return 0;
  if (IsDateTimeType(value.DataType())) return value.GetAsTDateTime();
  return value.GetAsDouble();
}

bool TVODField::AsBoolean() const {
  const TVODVariant value = ReadValue();
  return !value.GetIsNull() && value.GetAsBoolean();
}

double TVODField::AsDateTime() const {
  const TVODVariant value = ReadValue();
  return value.GetIsNull() ? 0 : value.GetAsTDateTime();
}

std::string TVODField::AsString() const {
  if (IsBlob()) {
    const std::vector<uint8_t> bytes = ReadBlob();
    if (FDataType == bftWideClob) return platform::utf16_to_utf8(Utf16FromLeBytes(bytes));
    const std::string raw(bytes.begin(), bytes.end());
    return FDataType == bftClob ? platform::ansi_to_utf8(raw) : raw;
  }
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return {};
  const platform::FormatSettings& fs = platform::process_format_settings();
  switch (FDataType) {
    case bftChar:
    case bftVarchar: return platform::ansi_to_utf8(value.GetAsAnsiString());
    case bftWideChar:
    case bftWideVarchar: return platform::utf16_to_utf8(value.GetAsWideString());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: return platform::format_float(value.GetAsDouble(), fs);
    case bftDate: return platform::date_to_string(value.GetAsTDateTime(), fs);
    case bftTime: return platform::time_to_string(value.GetAsTDateTime(), fs);
    case bftDateTime: return platform::date_time_to_string(value.GetAsTDateTime(), fs);
    case bftLogical: return value.GetAsBoolean() ? "True" : "False";
    case bftBytes:
    case bftVarBytes: return std::string(value.Data(), value.Data() + value.DataSize());
    default: return std::to_string(value.GetAsInt64());
  }
}

std::vector<uint8_t> TVODField::AsBytes() const {
  if (IsBlob()) return ReadBlob();
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return {};
  return {value.Data(), value.Data() + value.DataSize()};
}

// ---------------------------------------------------------------------------------------------
// Writing

TVODVariant TVODField::Converted(const TVODVariant& value) const {
  TVODVariant result(value);
  if (IsIntegerType(FDataType) || FDataType == bftSignedInt64) {
    int64_t number = 0;
    if (IsFloatType(value.DataType())) {
      const double rounded = std::nearbyint(value.GetAsDouble());
      if (!(rounded >= -0x1p63 && rounded < 0x1p63))
        RaiseCannotHold(platform::format_float(value.GetAsDouble(),
                                               platform::process_format_settings()));
      number = static_cast<int64_t>(rounded);
    } else if (value.DataType() == bftUnsignedInt32 || IsIntegerType(value.DataType()) ||
               value.DataType() == bftSignedInt64) {
      number = value.GetAsInt64();
    } else {
      TVODVariant cast(value);
      cast.Cast(bftSignedInt64);
      number = cast.GetAsInt64();
    }
    const auto [low, high] = IntegerRange(FDataType);
    if (number < low || number > high) RaiseCannotHold(std::to_string(number));
    result.SetAsInt64(number);
  }
  try {
    result.Cast(FDataType);
  } catch (const EVODException& e) {
    RaiseVOD(e.NativeError(), "Field '%s': %s", FFieldName, e.Text());
  }
  if (IsStringType(FDataType) && FSize > 0) {
    const int32_t length = result.StrLen();
    if (length > FSize)
      RaiseVOD(kTooLong, "Field '%s' holds at most %d characters; the text has %d", FFieldName,
               FSize, length);
  }
  return result;
}

void TVODField::StoreValue(const TVODVariant& value) {
  TVODCursor& cursor = FDataSet.Cursor(10051);
  const TVODDataSetState state = FDataSet.FState;
  if (state == dsSetKey) {
    if (!FDataSet.IsKeyField(FFieldNo))
      RaiseVOD(20019, "Field %s is not in the current index", FFieldName);
  } else if (state != dsInsert && state != dsEdit) {
    RaiseVOD(10007, "Dataset not in edit or insert mode");
  }
  if (value.GetIsNull()) {
    cursor.SetFieldValue(FFieldNo, TVODVariant(FDataType), FDataSet.ActiveBuffer());
    return;
  }
  cursor.SetFieldValue(FFieldNo, Converted(value), FDataSet.ActiveBuffer());
}

void TVODField::WriteBlob(const std::vector<uint8_t>& bytes) {
  TVODBLOBStream stream(*this, bomWrite);
  if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size()))
    RaiseVOD(10111, "Cannot write the value of field '%s'", FFieldName);
}

void TVODField::SetValue(const TVODVariant& value) {
  if (value.GetIsNull()) {
    Clear();
    return;
  }
  if (!IsBlob()) {
    StoreValue(value);
    return;
  }
  if (value.IsWideStringDataType())
    WriteBlob(Utf16LeBytes(value.GetAsWideString()));
  else if (FDataType == bftWideClob && value.IsStringDataType())
    WriteBlob(Utf16LeBytes(platform::ansi_to_utf16(value.GetAsAnsiString())));
  else
    WriteBlob({value.Data(), value.Data() + value.DataSize()});
}

void TVODField::SetAsInteger(int64_t value) {
  TVODVariant v;
  v.SetAsInt64(value);
  SetValue(v);
}

void TVODField::SetAsFloat(double value) {
  TVODVariant v;
  v.SetAsDouble(value);
  SetValue(v);
}

void TVODField::SetAsBoolean(bool value) {
  TVODVariant v;
  v.SetAsBoolean(value);
  SetValue(v);
}

void TVODField::SetAsDateTime(double value) {
  TVODVariant v;
  v.SetAsTDateTime(value);
  SetValue(v);
}

void TVODField::SetAsString(std::string_view utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  TVODVariant v;
  if (FDataType == bftWideClob) {
    WriteBlob(Utf16LeBytes(platform::utf8_to_utf16(utf8)));
    return;
  }
  if (FDataType == bftBlob || FDataType == bftBytes || FDataType == bftVarBytes) {
    if (IsBlob()) {
      WriteBlob({utf8.begin(), utf8.end()});
      return;
    }
    v.SetData(utf8.data(), static_cast<int32_t>(utf8.size()), true, FDataType);
    StoreValue(v);
    return;
  }
  if (IsWideStringType(FDataType)) {
    v.SetAsWideString(platform::utf8_to_utf16(utf8));
    StoreValue(v);
    return;
  }
  const platform::FormatSettings& fs = platform::process_format_settings();
  if (IsStringType(FDataType) || FDataType == bftClob) {
    platform::NarrowedText narrowed = platform::utf8_to_ansi(utf8);
    if (narrowed.lossy) RaiseCannotHold("a character outside its code page");
    if (FDataType == bftClob) {
      WriteBlob({narrowed.text.begin(), narrowed.text.end()});
      return;
    }
    v.SetAsAnsiString(narrowed.text);
  } else if (IsIntegerType(FDataType) || FDataType == bftSignedInt64) {
    int64_t number = 0;
    const auto [end, ec] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), number);
    if (ec != std::errc() || end != utf8.data() + utf8.size())
      RaiseVOD(kCannotConvert, "'%s' is not a valid integer value for field '%s'",
               std::string(utf8), FFieldName);
    v.SetAsInt64(number);
  } else if (IsFloatType(FDataType)) {
    const auto number = platform::parse_float(utf8, fs.DecimalSeparator);
    if (!number)
      RaiseVOD(kCannotConvert, "'%s' is not a valid floating point value for field '%s'",
               std::string(utf8), FFieldName);
    v.SetAsDouble(*number);
  } else if (IsDateTimeType(FDataType)) {
    const auto when = FDataType == bftDate   ? platform::parse_date(utf8, fs)
                      : FDataType == bftTime ? platform::parse_time(utf8, fs)
                                             : platform::parse_date_time(utf8, fs);
    if (!when)
      RaiseVOD(kCannotConvert, "'%s' is not a valid date and time for field '%s'",
               std::string(utf8), FFieldName);
    v.SetAsTDateTime(*when);
  } else {
    v.SetAsAnsiString(std::string(utf8));
  }
  StoreValue(v);
}

void TVODField::SetAsBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    Clear();
    return;
  }
  if (IsBlob()) {
    WriteBlob(bytes);
    return;
  }
  TVODVariant v;
  v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, bftVarBytes);
  StoreValue(v);
}

void TVODField::Clear() {
  if (IsBlob()) {
    TVODBLOBStream stream(*this, bomWrite);
    return;
  }
  StoreValue(TVODVariant(FDataType));
}

}  // namespace vod
