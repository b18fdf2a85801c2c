/*
 * Converts stored field values to JSON in the dump's forms, and those forms back to short text.
 * Text becomes UTF-8 strings, numbers stay numbers, dates and times become ISO-like strings,
 * binary data becomes an object holding base64, and a NULL field becomes JSON null. Record fields
 * are decoded at their offset in the record buffer, and memo and binary blobs are fetched through
 * the table reader. SQL result variants use the same per-type decoder. value_text turns any of
 * these JSON forms into one line of text.
 */
#include "tools/lib/value_format.h"

#include <fmt/format.h>

#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/table/date_time_codec.h"
#include "engine/table/extended80.h"
#include "engine/table/record_buffer.h"
#include "platform/codepage.h"
#include "tools/lib/database_reader.h"

namespace tools {

using namespace vod;

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 8-bit text up to its terminator, within the field's bytes.
std::string ansi_field(const uint8_t* data, int32_t size) {
  // Without a terminator the whole field is the text, so a value that fills the field keeps all
  // its bytes.
  const void* end = std::memchr(data, 0, static_cast<size_t>(size));
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data)
                            : static_cast<size_t>(size);
  return platform::ansi_to_utf8(std::string_view(reinterpret_cast<const char*>(data), length));
}

// UTF-16LE text up to its terminator, within the field's bytes.
std::string wide_text(const uint8_t* data, size_t size) {
  std::u16string text;
  // Reads two bytes at a time and stops at the first zero unit; an odd trailing byte is ignored.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = get_u16(data + i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return platform::utf16_to_utf8(text);
}

Json binary_json(std::span<const uint8_t> bytes) {
  return Json{{"base64", base64_encode(bytes)}};
}

}  // namespace

std::string format_vod_date(int32_t day_number) {
  // The no-date marker gives an empty string rather than a decoded day.
  if (day_number == kNoDate) return "";
  const platform::CivilDate d = DecodeVODDate(day_number);
  return fmt::format("{:04d}-{:02d}-{:02d}", d.year, d.month, d.day);
}

std::string format_vod_time(int32_t msecs) {
  const int64_t ms = msecs;
  // Hours do not wrap at 24: 3723004 ms gives 01:02:03.004.
  return fmt::format("{:02d}:{:02d}:{:02d}.{:03d}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                     ms % 1000);
}

std::string format_vod_date_time(int32_t day_number, int32_t msecs) {
  return format_vod_date(day_number) + "T" + format_vod_time(msecs);
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Four characters are written for each started group of three bytes, padded with '='; for
  // example the bytes "Ma" give "TWE=".
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(v >> shift) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool base64_decode(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  uint32_t v = 0;
  int bits = 0;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // '=' is accepted only in the last two positions, and no alphabet character may follow it.
      if (i + 2 < text.size()) return false;
      ++padding;
      continue;
    }
    if (padding) return false;
    const char* at = std::strchr(kBase64Alphabet, c);
    // strchr also finds the alphabet's own terminator, so '\0' has to be rejected explicitly.
    if (c == '\0' || at == nullptr) return false;
    v = (v << 6) | static_cast<uint32_t>(at - kBase64Alphabet);
    bits += 6;
    // Each character adds six bits, and a byte is emitted once eight are held. The bits left at
    // the end come from padding and are dropped, so "TWE=" yields two bytes.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(v >> bits));
    }
  }
  return true;
}

bool is_binary_field(const TVODFieldDef& field) {
  const auto base = field.BaseFieldType();
  // The text memo types are not in this set.
  return base == bftBlob || base == bftBytes || base == bftVarBytes;
}

namespace {

// A value of a type that is not a blob, in its record encoding.
Json encoded_value_json(TVODBaseFieldType type, const uint8_t* p, int32_t size) {
  // Types not listed here, the blob types among them, give null.
  switch (type) {
    case bftChar:
    case bftVarchar:
      return ansi_field(p, size);
    case bftWideChar:
    case bftWideVarchar:
      return wide_text(p, static_cast<size_t>(size));
    case bftSignedInt8:
      return get_i8(p);
    case bftSignedInt16:
      return get_i16(p);
    case bftSignedInt32:
      return get_i32(p);
    case bftSignedInt64:
      return get_i64(p);
    case bftUnsignedInt8:
      return get_u8(p);
    case bftUnsignedInt16:
      return get_u16(p);
    case bftUnsignedInt32:
      return get_u32(p);
    case bftSingle:
      return get_f32(p);
    case bftDouble:
    case bftCurrency:
      // Currency values are read as the same 8-byte double as bftDouble.
      return get_f64(p);
    case bftExtended:
      return DecodeExtended80(p);
    case bftDate:
      return format_vod_date(get_i32(p));
    case bftTime:
      return format_vod_time(get_i32(p));
    case bftDateTime:
      // The day number comes first, and the milliseconds follow four bytes after it.
      return format_vod_date_time(get_i32(p), get_i32(p + 4));
    case bftLogical:
      // A logical takes two bytes, and any nonzero value is true.
      return get_u16(p) != 0;
    case bftBytes:
    case bftVarBytes:
      return binary_json({p, static_cast<size_t>(size)});
    default:
      return nullptr;
  }
}

}  // namespace

Json field_value_json(TableReader& table, int field_no, const uint8_t* record) {
  const TVODFieldDef& field = *table.Fields().GetFieldDef(field_no);
  // The null flag is checked before the field's bytes are read, so a NULL never reaches the type
  // decoder.
  if (IsFieldNull(record, field_no)) return nullptr;
  const uint8_t* p = record + field.MemoryOffset();
  // Memo and binary blobs are read through the table reader. Every other type is decoded where it
  // sits in the record, bounded by the field's memory size.
  switch (field.BaseFieldType()) {
    case bftClob: {
      const std::vector<uint8_t> value = table.ReadBlobValue(field, record);
      return platform::ansi_to_utf8(
          std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    }
    case bftWideClob: {
      const std::vector<uint8_t> value = table.ReadBlobValue(field, record);
      return wide_text(value.data(), value.size());
    }
    case bftBlob:
      return binary_json(table.ReadBlobValue(field, record));
    default:
      return encoded_value_json(field.BaseFieldType(), p, field.MemoryDataSize());
  }
}

Json variant_value_json(const TVODVariant& value) {
  // SQL result values reuse the per-type decoder on the variant's own bytes and size.
  if (value.GetIsNull()) return nullptr;
  return encoded_value_json(value.DataType(), value.Data(), value.DataSize());
}

std::string value_text(const Json& value) {
  if (value.is_null()) return "NULL";
  if (value.is_string()) return value.get<std::string>();
  // Only the binary form is an object, and it is shown by its size: four decoded bytes print as
  // "(4 bytes)".
  if (value.is_object()) {
    std::vector<uint8_t> bytes;
    base64_decode(value["base64"].get<std::string>(), bytes);
    return fmt::format("({} bytes)", bytes.size());
  }
  // Numbers and booleans print as JSON writes them, for example true or 12.5.
  return value.dump();
}

std::string field_value_text(TableReader& table, int field_no, const uint8_t* record) {
  return value_text(field_value_json(table, field_no, record));
}

}  // namespace tools
