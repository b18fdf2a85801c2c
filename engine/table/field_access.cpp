/*
 * Moves single field values between a memory record buffer and either raw dataset buffers
 * (GetFieldData/SetFieldData) or TVODVariant holders (GetFieldValue/SetFieldValue). Every entry
 * point resolves the field through field_at, consults the NULL bit chosen by null_bit, and only
 * then touches the bytes at the field's memory offset. The raw pair converts between storage
 * widths and the wider widths DatasetDataSize reports, and both setters clear the NULL bit only
 * after the bytes are written.
 */
#include "engine/table/field_access.h"

#include <cstring>

#include "engine/storage/vod_exception.h"
#include "engine/table/extended80.h"
#include "engine/storage/byte_io.h"
#include "engine/table/record_buffer.h"

namespace vod {
namespace {

// The range check is against the given list only. Each caller passes its own error code, so the
// same failure reads 10005, 10006, 20191 or 20192 depending on the entry point.
const TVODFieldDef& field_at(const TVODFieldDefs& fields, int field_no, int native_error) {
  if (field_no < 0 || field_no >= fields.GetCount())
    RaiseVOD(native_error, "Invalid field number - FieldNo = %d, FieldCount = %d", field_no,
             fields.GetCount());
  return *fields.GetFieldDef(field_no);
}

// A field with a non-negative FFieldNoReference takes its NULL bit from that position; the default
// of -1 means its own number.
int null_bit(const TVODFieldDef& f, int field_no) {
  return f.FFieldNoReference >= 0 ? f.FFieldNoReference : field_no;
}

}  // namespace

int32_t DatasetDataSize(const TVODFieldDef& f) {
  switch (f.AdvancedFieldType()) {
    case aftShortint:
      return 2;
    case aftCardinal:
    case aftSingle:
    case aftExtended:
      return 8;
    default:
      return f.MemoryDataSize();
  }
}

bool GetFieldData(const TVODFieldDefs& fields, int field_no, void* dest, const uint8_t* record) {
  const TVODFieldDef& f = field_at(fields, field_no, 10005);
  // The NULL test comes before the dest test, so a null dest still learns whether the field holds
  // a value.
  if (IsFieldNull(record, null_bit(f, field_no))) return false;
  if (!dest || IsBlobLikeAdvancedType(f.AdvancedFieldType())) return true;
  const uint8_t* p = record + f.MemoryOffset();
  auto* out = static_cast<uint8_t*>(dest);
  switch (f.AdvancedFieldType()) {
    case aftShortint:
      // Stored as one signed byte and handed out as 16 bits, so a stored 0xFF gives -1 as an
      // int16.
      put_i16(out, get_i8(p));
      break;
    case aftCardinal:
      put_i64(out, get_u32(p));
      break;
    case aftSingle:
      put_f64(out, get_f32(p));
      break;
    case aftExtended:
      // The 10-byte stored value is decoded into an 8-byte double, matching the size
      // DatasetDataSize reports.
      put_f64(out, DecodeExtended80(p));
      break;
    default:
      std::memcpy(out, p, static_cast<size_t>(f.MemoryDataSize()));
      break;
  }
  return true;
}

void SetFieldData(const TVODFieldDefs& fields, int field_no, const void* src, uint8_t* record) {
  const TVODFieldDef& f = field_at(fields, field_no, 10006);
  const int bit = null_bit(f, field_no);
  const auto* in = static_cast<const uint8_t*>(src);
  const bool wide = f.AdvancedFieldType() == aftWideChar || f.AdvancedFieldType() == aftWideString;
  // For wide fields the first two bytes decide emptiness, so an empty wide value is a 16-bit zero
  // rather than a single zero byte.
  if (!in || (IsStringLikeAdvancedType(f.AdvancedFieldType()) &&
              (wide ? get_u16(in) == 0 : in[0] == 0))) {
    SetFieldNull(record, bit, true);
    return;
  }
  uint8_t* p = record + f.MemoryOffset();
  const auto size = static_cast<size_t>(f.MemoryDataSize());
  switch (f.AdvancedFieldType()) {
    case aftShortint:
      p[0] = static_cast<uint8_t>(get_i16(in));
      break;
    case aftCardinal:
      put_u32(p, static_cast<uint32_t>(get_i64(in)));
      break;
    case aftSingle: {
      TVODVariant v;
      v.SetAsDouble(get_f64(in));
      v.Cast(bftSingle);
      std::memcpy(p, v.Data(), 4);
      break;
    }
    case aftExtended:
      EncodeExtended80(get_f64(in), p);
      break;
    default:
      if (IsStringType(f.BaseFieldType())) {
        // Up to the terminator; the field's last unit stays the terminator.
        std::memset(p, 0, size);
        const size_t unit = IsWideStringType(f.BaseFieldType()) ? 2 : 1;
        size_t n = 0;
        while (n + unit < size && (unit == 1 ? in[n] != 0 : get_u16(in + n) != 0)) n += unit;
        std::memcpy(p, in, n);
      } else {
        std::memcpy(p, in, size);
      }
      break;
  }
  SetFieldNull(record, bit, false);
}

void GetFieldValue(const TVODFieldDefs& fields, int field_no, TVODVariant& value,
                   const uint8_t* record) {
  const TVODFieldDef& f = field_at(fields, field_no, 20191);
  if (IsFieldNull(record, null_bit(f, field_no))) {
    value.Clear(f.BaseFieldType());
    return;
  }
  value.SetData(record + f.MemoryOffset(), f.MemoryDataSize(), true, f.BaseFieldType());
}

void SetFieldValue(const TVODFieldDefs& fields, int field_no, const TVODVariant& value,
                   uint8_t* record) {
  const TVODFieldDef& f = field_at(fields, field_no, 20192);
  const int bit = null_bit(f, field_no);
  if (value.GetIsNull()) {
    SetFieldNull(record, bit, true);
    return;
  }
  TVODVariant v(value);
  v.Cast(f.BaseFieldType());
  if (v.GetIsNull()) {  // e.g. a value whose text is empty
    SetFieldNull(record, bit, true);
    return;
  }
  // Checked before any byte is written, so the raise leaves the field and its NULL bit untouched.
  if (v.DataSize() > f.MemoryDataSize()) RaiseVOD(20056, "Buffer size exceeded");
  uint8_t* p = record + f.MemoryOffset();
  // Zeroing first leaves no bytes of an earlier, longer value behind a shorter one.
  std::memset(p, 0, static_cast<size_t>(f.MemoryDataSize()));
  v.CopyDataToAddress(p, f.MemoryDataSize());
  SetFieldNull(record, bit, false);
}

}  // namespace vod
