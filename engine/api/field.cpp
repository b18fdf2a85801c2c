/*
 * Moves values between one column of the dataset's active record and C++ types. Reads go through
 * the dataset's cursor on the active buffer: integer, plain float and date columns are read as raw
 * bytes in their dataset width, and other columns go through a TVODVariant. Writes first call
 * WritableBuffer to check the dataset state. They then store raw bytes through StoreData, or a
 * variant that Converted has cast and checked through StoreValue. BLOB columns are read and
 * written whole through TVODBLOBStream. Range, length and code-page failures raise engine errors
 * that name the field.
 */
#include "engine/api/field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/api/blob_stream.h"
#include "engine/api/dataset.h"
#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/date_time_codec.h"
#include "platform/codepage.h"
#include "platform/locale_format.h"

namespace vod {

namespace {

// Engine error numbers used by RaiseCannotHold, RaiseTooLong and the parse failures in
// SetAsString.
constexpr int kCannotConvert = 30051;
constexpr int kTooLong = 20056;

bool IsIntegerType(TVODBaseFieldType type) {
  // A range test on the enumerators, so every type declared between these two counts; callers add
  // bftSignedInt64 with a separate test.
  return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

bool IsFloatType(TVODBaseFieldType type) {
  // Currency counts here for rounding and parsing, but IsPlainFloatType leaves it out, so currency
  // values are read and written through the variant rather than as raw doubles.
  return type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency;
}

// The values an integer column holds.
std::pair<int64_t, int64_t> IntegerRange(TVODBaseFieldType type) {
  // Bounds checked before a value is stored, e.g. 300 into bftUnsignedInt8 is refused; the default
  // gives bftSignedInt64 the whole int64 range, so its check always passes.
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

// True for empty text; lets callers skip code-page conversion when every byte is 7-bit.
bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Integer and float columns as the cursor hands them over: every integer in its dataset width
// (8-bit signed widened to 16, unsigned 32-bit to 64), Single and Extended as a double.
int64_t DecodeDatasetInteger(TVODBaseFieldType type, const uint8_t* data) {
  switch (type) {
    case bftSignedInt8:
    case bftSignedInt16: return get_i16(data);
    case bftSignedInt32: return get_i32(data);
    case bftUnsignedInt8: return get_u8(data);
    case bftUnsignedInt16: return get_u16(data);
    // bftUnsignedInt32 lands here as well, so values above INT32_MAX stay positive.
    default: return get_i64(data);
  }
}

// The casts truncate without checking; SetAsInteger checks against IntegerRange before calling
// this.
void EncodeDatasetInteger(TVODBaseFieldType type, int64_t value, uint8_t* data) {
  switch (type) {
    case bftSignedInt8:
    case bftSignedInt16: put_i16(data, static_cast<int16_t>(value)); break;
    case bftSignedInt32: put_i32(data, static_cast<int32_t>(value)); break;
    case bftUnsignedInt8: put_u8(data, static_cast<uint8_t>(value)); break;
    case bftUnsignedInt16: put_u16(data, static_cast<uint16_t>(value)); break;
    default: put_i64(data, value); break;
  }
}

bool IsPlainFloatType(TVODBaseFieldType type) {
  return type == bftSingle || type == bftDouble || type == bftExtended;
}

// Low byte first, so BLOB bytes are UTF-16LE whatever the host byte order.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

std::u16string Utf16FromLeBytes(const std::vector<uint8_t>& bytes) {
  // An odd trailing byte is dropped: 5 bytes give 2 characters.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

}  // namespace

// Holds a reference to the dataset, so the field must not outlive it.
TVODField::TVODField(TVODDataSet& dataSet, int fieldNo, std::string name, TVODBaseFieldType type,
                     int32_t size, int32_t memorySize)
    : FDataSet(dataSet), FFieldNo(fieldNo), FFieldName(std::move(name)), FDataType(type),
      FSize(size), FMemorySize(memorySize) {}

void TVODField::RaiseCannotHold(std::string_view what) const {
  RaiseVOD(kCannotConvert, "Field '%s' cannot hold %s", FFieldName, std::string(what));
}

void TVODField::RaiseTooLong(size_t length) const {
  RaiseVOD(kTooLong, "Field '%s' holds at most %d characters; the text has %d", FFieldName, FSize,
           static_cast<int>(length));
}

// ---------------------------------------------------------------------------------------------
// Reading

TVODVariant TVODField::ReadValue() const {
  const TVODCursor& cursor = FDataSet.Cursor(10050);
  // In browse state with no current row, answers a NULL of the column's type and does not touch
  // the buffer.
  if (FDataSet.FState == dsBrowse && !FDataSet.FOnRow) return TVODVariant(FDataType);
  return cursor.GetFieldValue(FFieldNo, FDataSet.ActiveBuffer());
}

bool TVODField::ReadData(void* dest) const {
  const TVODCursor& cursor = FDataSet.Cursor(10050);
  // False here reads as NULL to every caller.
  if (FDataSet.FState == dsBrowse && !FDataSet.FOnRow) return false;
  return cursor.GetFieldData(FFieldNo, dest, FDataSet.ActiveBuffer());
}

uint8_t* TVODField::WritableBuffer() const {
  const TVODDataSetState state = FDataSet.FState;
  // While a key is being set, only fields of the current index may be written.
  if (state == dsSetKey) {
    if (!FDataSet.IsKeyField(FFieldNo))
      RaiseVOD(20019, "Field %s is not in the current index", FFieldName);
  } else if (state != dsInsert && state != dsEdit) {
    // Cursor is asked before the state error is raised, so any error Cursor raises comes first.
    FDataSet.Cursor(10051);
    RaiseVOD(10007, "Dataset not in edit or insert mode");
  }
  FDataSet.Cursor(10051);
  return FDataSet.ActiveBuffer();
}

bool TVODField::IsNull() const {
  // A NULL column, or no current row while browsing, makes ReadData false.
  return !ReadData(nullptr);
}

TVODVariant TVODField::Value() const {
  return ReadValue();
}

std::vector<uint8_t> TVODField::ReadBlob() const {
  // A NULL BLOB reads as an empty vector, the same as a zero-length one.
  if (IsNull()) return {};
  // The stream takes a non-const field, but it is opened for reading only.
  TVODBLOBStream stream(const_cast<TVODField&>(*this), bomRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  // A short read raises instead of returning part of the value.
  if (stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size()))
    RaiseVOD(10026, "Cannot read the value of field '%s'", FFieldName);
  return bytes;
}

int64_t TVODField::AsInteger() const {
  if (IsIntegerType(FDataType) || FDataType == bftSignedInt64) {
    // Eight bytes cover the widest dataset width, a 64-bit integer.
    uint8_t data[8] = {};
    return ReadData(data) ? DecodeDatasetInteger(FDataType, data) : 0;
  }
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return 0;
  if (IsFloatType(value.DataType())) {
    // nearbyint uses the current rounding mode, which rounds halves to even by default: 2.5 gives
    // 2.
    const double rounded = std::nearbyint(value.GetAsDouble());
    // 2^63 itself is out of range because int64 tops out one below it; NaN fails both comparisons
    // and is refused too.
    if (!(rounded >= -0x1p63 && rounded < 0x1p63)) RaiseCannotHold("that value as an integer");
    return static_cast<int64_t>(rounded);
  }
  return value.GetAsInt64();
}

double TVODField::AsFloat() const {
  if (IsPlainFloatType(FDataType)) {
    uint8_t data[8] = {};
    // Single and Extended are also handed over as 8-byte doubles.
    return ReadData(data) ? get_f64(data) : 0;
  }
  // A date column reads as its day number with the time as a fraction.
  if (IsDateTimeType(FDataType)) return AsDateTime();
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return 0;
  if (IsDateTimeType(value.DataType())) return value.GetAsTDateTime();
  return value.GetAsDouble();
}

bool TVODField::AsBoolean() const {
  const TVODVariant value = ReadValue();
  // NULL reads as false.
  return !value.GetIsNull() && value.GetAsBoolean();
}

double TVODField::AsDateTime() const {
  if (IsDateTimeType(FDataType)) {
    uint8_t data[8] = {};
    if (!ReadData(data)) return 0;
    // Date and Time columns hold one 32-bit number in the first four bytes; DateTime holds the
    // date there and the time at offset 4.
    if (FDataType == bftDate) return VODDateToDateTime(get_i32(data));
    if (FDataType == bftTime) return VODTimeToDateTime(get_i32(data));
    return VODDateTimeToDateTime({get_i32(data), get_i32(data + 4)});
  }
  const TVODVariant value = ReadValue();
  return value.GetIsNull() ? 0 : value.GetAsTDateTime();
}

std::string TVODField::AsString() const {
  if (IsBlob()) {
    const std::vector<uint8_t> bytes = ReadBlob();
    // Wide memos are decoded from UTF-16LE, memos from the ANSI code page, and binary blobs are
    // returned as raw bytes.
    if (FDataType == bftWideClob) return platform::utf16_to_utf8(Utf16FromLeBytes(bytes));
    const std::string raw(bytes.begin(), bytes.end());
    return FDataType == bftClob ? platform::ansi_to_utf8(raw) : raw;
  }
  if (FDataType == bftChar || FDataType == bftVarchar) {
    std::string text(static_cast<size_t>(FMemorySize), '\0');
    if (!ReadData(text.data())) return {};
    // Cut at the first NUL; with none, find gives npos and min keeps the whole buffer. E.g.
    // "AB\0\0" in a 4-byte column gives "AB".
    text.resize(std::min(text.find('\0'), text.size()));
    return IsAscii(text) ? text : platform::ansi_to_utf8(text);
  }
  const TVODVariant value = ReadValue();
  if (value.GetIsNull()) return {};
  const platform::FormatSettings& fs = platform::process_format_settings();
  switch (FDataType) {
    case bftWideChar:
    case bftWideVarchar: return platform::utf16_to_utf8(value.GetAsWideString());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: return platform::format_float(value.GetAsDouble(), fs);
    case bftDate: return platform::date_to_string(value.GetAsTDateTime(), fs);
    case bftTime: return platform::time_to_string(value.GetAsTDateTime(), fs);
    case bftDateTime: return platform::date_time_to_string(value.GetAsTDateTime(), fs);
    // Fixed words, not taken from the locale.
    case bftLogical: return value.GetAsBoolean() ? "True" : "False";
    case bftBytes:
    case bftVarBytes: return std::string(value.Data(), value.Data() + value.DataSize());
    // The remaining types, integers among them, come out as plain decimal.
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
  // Integer targets get a number first: floats are rounded, integers are taken as they are, and
  // anything else is cast to Int64. It is then range-checked against the column, so 70000 into
  // bftSignedInt16 is refused before the general Cast.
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
    // Raised again with the field's name, keeping the native error number.
    RaiseVOD(e.NativeError(), "Field '%s': %s", FFieldName, e.Text());
  }
  // FSize 0 means no length limit; otherwise a text one character too long is refused, never cut.
  if (IsStringType(FDataType) && FSize > 0 && result.StrLen() > FSize)
    RaiseTooLong(static_cast<size_t>(result.StrLen()));
  return result;
}

void TVODField::StoreValue(const TVODVariant& value) {
  // The state check comes before any conversion, so a dataset not in edit state reports that
  // first.
  uint8_t* buffer = WritableBuffer();
  const TVODCursor& cursor = FDataSet.Cursor(10051);
  if (value.GetIsNull()) {
    // NULL skips Converted, so a NULL is never range- or length-checked.
    cursor.SetFieldData(FFieldNo, nullptr, buffer);
    return;
  }
  cursor.SetFieldValue(FFieldNo, Converted(value), buffer);
}

void TVODField::StoreData(const void* data) {
  uint8_t* buffer = WritableBuffer();
  FDataSet.Cursor(10051).SetFieldData(FFieldNo, data, buffer);
}

void TVODField::WriteBlob(const std::vector<uint8_t>& bytes) {
  // Clear empties a column by opening and closing such a stream with nothing written, so the bytes
  // written here form the whole new value.
  TVODBLOBStream stream(*this, bomWrite);
  if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size()))
    RaiseVOD(10111, "Cannot write the value of field '%s'", FFieldName);
  // Reached only after a full write; a short write raises before Close.
  stream.Close();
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
  // Wide text is stored as UTF-16LE, narrow text going into a wide memo is widened from the ANSI
  // code page first, and every other value goes in as the variant's raw bytes.
  if (value.IsWideStringDataType())
    WriteBlob(Utf16LeBytes(value.GetAsWideString()));
  else if (FDataType == bftWideClob && value.IsStringDataType())
    WriteBlob(Utf16LeBytes(platform::ansi_to_utf16(value.GetAsAnsiString())));
  else
    WriteBlob({value.Data(), value.Data() + value.DataSize()});
}

void TVODField::SetAsInteger(int64_t value) {
  // Integer columns are checked and encoded here, bypassing Converted: 200 into bftSignedInt8 or
  // -5 into bftUnsignedInt16 is refused.
  if (IsIntegerType(FDataType) || FDataType == bftSignedInt64) {
    const auto [low, high] = IntegerRange(FDataType);
    if (value < low || value > high) RaiseCannotHold(std::to_string(value));
    uint8_t data[8] = {};
    EncodeDatasetInteger(FDataType, value, data);
    StoreData(data);
    return;
  }
  TVODVariant v;
  v.SetAsInt64(value);
  SetValue(v);
}

void TVODField::SetAsFloat(double value) {
  // Plain float columns take the double as is; currency and other types are converted through the
  // variant.
  if (IsPlainFloatType(FDataType)) {
    uint8_t data[8] = {};
    put_f64(data, value);
    StoreData(data);
    return;
  }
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
  if (IsDateTimeType(FDataType)) {
    const std::optional<TVODDateTime> when = DateTimeToVODDateTime(value);
    // Raises when DateTimeToVODDateTime gives no value.
    if (!when) RaiseCannotHold("that date and time");
    uint8_t data[8] = {};
    // A Time column gets its time number in the first word and a Date column its date, matching
    // how AsDateTime reads them back; the second word always holds the time.
    put_i32(data, FDataType == bftTime ? when->Time : when->Date);
    put_i32(data + 4, when->Time);
    StoreData(data);
    return;
  }
  TVODVariant v;
  v.SetAsTDateTime(value);
  SetValue(v);
}

void TVODField::SetAsString(std::string_view utf8) {
  // Empty text clears any column, numbers and dates included.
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
  if ((FDataType == bftChar || FDataType == bftVarchar) && IsAscii(utf8)) {
    // The common case: one byte per character, nothing to convert.
    if (FSize > 0 && static_cast<int32_t>(utf8.size()) > FSize) RaiseTooLong(utf8.size());
    const std::string text(utf8);
    // The view need not end in NUL, so StoreData gets a terminated copy.
    StoreData(text.c_str());
    return;
  }
  if (IsStringType(FDataType) || FDataType == bftClob) {
    platform::NarrowedText narrowed = platform::utf8_to_ansi(utf8);
    // A character the code page cannot hold is refused rather than replaced.
    if (narrowed.lossy) RaiseCannotHold("a character outside its code page");
    if (FDataType == bftClob) {
      WriteBlob({narrowed.text.begin(), narrowed.text.end()});
      return;
    }
    // The length of non-ASCII text is checked in Converted through StrLen.
    v.SetAsAnsiString(narrowed.text);
  } else if (IsIntegerType(FDataType) || FDataType == bftSignedInt64) {
    int64_t number = 0;
    // from_chars accepts a leading minus but no plus or spaces, and text like "12a" fails the end
    // test. Values beyond int64 fail here; the column's own range is checked later in Converted.
    const auto [end, ec] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), number);
    if (ec != std::errc() || end != utf8.data() + utf8.size())
      RaiseVOD(kCannotConvert, "'%s' is not a valid integer value for field '%s'",
               std::string(utf8), FFieldName);
    v.SetAsInt64(number);
  } else if (IsFloatType(FDataType)) {
    // Parsed with the locale's decimal separator, so "1,5" is valid where the comma is the
    // separator.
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
    // Any other type receives the text and leaves it to the Cast in Converted.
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
  // Tagged as VarBytes; Converted then casts it to the column's own type.
  v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, bftVarBytes);
  StoreValue(v);
}

void TVODField::Clear() {
  if (IsBlob()) {
    TVODBLOBStream(*this, bomWrite).Close();
    return;
  }
  // A NULL variant of the column's type takes the NULL branch of StoreValue.
  StoreValue(TVODVariant(FDataType));
}

}  // namespace vod
