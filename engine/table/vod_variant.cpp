/*
 * Holds one value of an engine base type as raw bytes, either owned in FOwned or linked to a
 * caller's buffer. FPData points at the current bytes and FDataSize gives their count. Clear makes
 * a NULL of a given type, and SetOwned takes encoded bytes, treating no bytes as NULL because the
 * engine has no empty non-NULL value. SetData cuts strings at their first zero and ends narrow and
 * non-CLOB wide strings with one terminator. Typed setters encode through byte_io into SetOwned,
 * typed getters cast a copy with Cast and decode it, and streams carry type, NULL flag, size and
 * bytes.
 */
#include "engine/table/vod_variant.h"

#include <cstring>

#include "engine/storage/vod_exception.h"
#include "engine/table/extended80.h"
#include "engine/storage/byte_io.h"
#include "engine/table/metadata_stream.h"
#include "platform/codepage.h"

namespace vod {

// The copy always owns its bytes, even when the source is linked, so it stays valid after the
// source's buffer goes away.
TVODVariant::TVODVariant(const TVODVariant& other) : FDataType(other.FDataType) {
  if (!other.GetIsNull())
    SetOwned(other.FDataType, std::vector<uint8_t>(other.FPData, other.FPData + other.FDataSize));
}

// Goes through Assign with copy true, so the result owns its bytes like the copy constructor's.
TVODVariant& TVODVariant::operator=(const TVODVariant& other) {
  if (this != &other) Assign(other, true);
  return *this;
}

TVODVariant::TVODVariant(TVODVariant&& other) noexcept
    : FDataType(other.FDataType),
      FDataSize(other.FDataSize),
      FIsDataLinked(other.FIsDataLinked),
      FIsNull(other.FIsNull),
      FOwned(std::move(other.FOwned)) {
  // An owned value must point into this object's own FOwned, while a linked value keeps the
  // external pointer.
  FPData = FIsDataLinked ? other.FPData : (FOwned.empty() ? nullptr : FOwned.data());
  // Leaves the source as NULL of its type, so it holds no pointer into the moved buffer.
  other.Clear(other.FDataType);
}

TVODVariant& TVODVariant::operator=(TVODVariant&& other) noexcept {
  if (this != &other) {
    FDataType = other.FDataType;
    FDataSize = other.FDataSize;
    FIsDataLinked = other.FIsDataLinked;
    FIsNull = other.FIsNull;
    FOwned = std::move(other.FOwned);
    FPData = FIsDataLinked ? other.FPData : (FOwned.empty() ? nullptr : FOwned.data());
    other.Clear(other.FDataType);
  }
  return *this;
}

void TVODVariant::Clear(TVODBaseFieldType type) {
  FDataType = type;
  FDataSize = 0;
  FPData = nullptr;
  FIsDataLinked = false;
  FIsNull = true;
  // shrink_to_fit releases the owned storage itself, not just its size.
  FOwned.clear();
  FOwned.shrink_to_fit();
}

void TVODVariant::SetOwned(TVODBaseFieldType type, std::vector<uint8_t> bytes) {
  if (bytes.empty()) {
    Clear(type);
    return;
  }
  FDataType = type;
  FOwned = std::move(bytes);
  FPData = FOwned.data();
  FDataSize = static_cast<int32_t>(FOwned.size());
  FIsDataLinked = false;
  FIsNull = false;
}

// Unlike Cast, an EVODException from the conversion is caught, and the value becomes NULL of the
// new type.
void TVODVariant::SetDataType(TVODBaseFieldType type) {
  if (GetIsNull()) {
    Clear(type);
    return;
  }
  try {
    Cast(type);
  } catch (const EVODException&) {
    Clear(type);
  }
}

void TVODVariant::Assign(const TVODVariant& source, bool copy) {
  // Assigning a variant to itself does nothing.
  if (&source == this) return;
  if (source.GetIsNull()) {
    Clear(source.FDataType);
  } else if (copy) {
    SetOwned(source.FDataType,
             std::vector<uint8_t>(source.FPData, source.FPData + source.FDataSize));
  } else {
    // The variant points at the source's bytes without copying them, so those bytes must outlive
    // it or be replaced first.
    FOwned.clear();
    FDataType = source.FDataType;
    FDataSize = source.FDataSize;
    FPData = source.FPData;
    FIsDataLinked = true;
    FIsNull = false;
  }
}

void TVODVariant::SetData(const void* buffer, int32_t size, bool copy, TVODBaseFieldType type) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  // A null pointer or a non-positive size gives NULL of the given type.
  if (!p || size <= 0) {
    Clear(type);
    return;
  }
  int32_t keep = size;     // bytes of the value proper
  bool terminate = false;  // a terminator follows the value
  int32_t unit = 1;
  // Narrow strings are cut at the first zero byte and get one terminator back. For example,
  // "ab\0xyz" with size 6 keeps 2 bytes and stores 3.
  if (IsAnsiStringType(type)) {
    const void* z = std::memchr(p, 0, static_cast<size_t>(size));
    keep = z ? static_cast<int32_t>(static_cast<const uint8_t*>(z) - p) : size;
    terminate = true;
  } else if (IsWideStringType(type) || type == bftWideClob) {
    unit = 2;
    // Wide sizes count whole 16-bit units, so an odd final byte is dropped, and the wide CLOB gets
    // no terminator.
    int32_t units = size / 2;
    int32_t n = 0;
    while (n < units && get_u16(p + 2 * n) != 0) ++n;
    keep = 2 * n;
    terminate = type != bftWideClob;
  } else if (int32_t fixed = FixedDataSize(type); fixed != 0 && size != fixed) {
    RaiseVOD(30053, "Invalid data size %d for data type '%s'", size, BaseTypeName(type));
  }
  if (keep == 0) {  // the engine has no empty non-NULL string
    Clear(type);
    return;
  }
  // A link is kept only when the buffer already holds the terminator in place, that is, when total
  // fits in size. "ab" with size 2 needs 3 bytes, so it is copied with a zero added.
  const int32_t total = keep + (terminate ? unit : 0);
  if (!copy && total <= size) {
    FOwned.clear();
    FDataType = type;
    FDataSize = total;
    FPData = p;
    FIsDataLinked = true;
    FIsNull = false;
    return;
  }
  // The vector is zero-filled, so the copied bytes are followed by their terminator.
  std::vector<uint8_t> bytes(static_cast<size_t>(total), 0);
  std::memcpy(bytes.data(), p, static_cast<size_t>(keep));
  SetOwned(type, std::move(bytes));
}

bool TVODVariant::CopyDataToAddress(void* dest, int32_t max_size) const {
  if (GetIsNull()) return false;
  // A max_size of -1 skips the check, and a smaller buffer raises 20056 before anything is
  // written. A NULL value writes nothing and returns false.
  if (max_size != -1 && max_size < FDataSize) RaiseVOD(20056, "Buffer size exceeded");
  std::memcpy(dest, FPData, static_cast<size_t>(FDataSize));
  return true;
}

int32_t TVODVariant::StrLen() const {
  if (GetIsNull()) return -1;
  // Gives the length without the terminator: a narrow value of size 3 gives 2, and a wide value of
  // size 6 gives 2. NULL and other types give -1.
  if (IsAnsiStringType(FDataType)) return FDataSize - 1;
  if (IsWideStringType(FDataType)) return FDataSize / 2 - 1;
  return -1;
}

bool TVODVariant::TryToReduceWideStringToAnsiString() {
  TVODBaseFieldType narrow;
  switch (FDataType) {
    case bftWideChar:
      narrow = bftChar;
      break;
    case bftWideVarchar:
      narrow = bftVarchar;
      break;
    case bftWideClob:
      narrow = bftClob;
      break;
    default:
      return false;
  }
  if (GetIsNull()) {
    Clear(narrow);
    return true;
  }
  std::u16string text;
  for (int32_t i = 0; i + 1 < FDataSize; i += 2) {
    char16_t u = get_u16(FPData + i);
    // A wide CLOB has no terminator, so its zero units are kept as characters.
    if (u == 0 && FDataType != bftWideClob) break;
    text.push_back(u);
  }
  platform::NarrowedText n = platform::utf16_to_ansi(text);
  // If narrowing would lose characters, the value is left unchanged and false is returned.
  if (n.lossy) return false;
  // SetData copies the text and re-terminates it, so the narrow value owns its bytes.
  SetData(n.text.data(), static_cast<int32_t>(n.text.size()), true, narrow);
  return true;
}

void TVODVariant::LoadFromStream(TVODStreamReader& reader) {
  const uint8_t type = reader.ReadUInt8(10183);
  const bool is_null = reader.ReadBool(10184);
  // The type is checked before the cast to the enum, and the NULL flag has already been read even
  // for a rejected type.
  if (type > kLastBaseFieldType) RaiseVOD(10183, "Unknown DataType: '%s'", std::to_string(type));
  const auto t = static_cast<TVODBaseFieldType>(type);
  if (is_null) {
    Clear(t);
    return;
  }
  const int32_t size = reader.ReadInt32(10185);
  // The bytes pass through SetData, so sizes are checked and strings normalised as on any other
  // set.
  std::string bytes = reader.ReadString(size, 10186);
  SetData(bytes.data(), size, true, t);
}

void TVODVariant::SaveToStream(TVODStreamWriter& writer) const {
  // The order must match LoadFromStream: type, NULL flag, then size and bytes only for a non-NULL
  // value.
  writer.WriteUInt8(FDataType, 10179);
  const bool is_null = GetIsNull();
  writer.WriteBool(is_null, 10180);
  if (is_null) return;
  writer.WriteInt32(FDataSize, 10181);
  writer.WriteBytes(FPData, FDataSize, 10182);
}

// ---- typed setters ---------------------------------------------------------------------------

namespace {

template <typename Put, typename T>
std::vector<uint8_t> encode(int size, Put put, T v) {
  std::vector<uint8_t> b(static_cast<size_t>(size));
  put(b.data(), v);
  return b;
}

}  // namespace

void TVODVariant::SetAsShortint(int8_t v) {
  SetOwned(bftSignedInt8, {static_cast<uint8_t>(v)});
}
void TVODVariant::SetAsSmallint(int16_t v) {
  SetOwned(bftSignedInt16, encode(2, put_i16, v));
}
void TVODVariant::SetAsInteger(int32_t v) {
  SetOwned(bftSignedInt32, encode(4, put_i32, v));
}
void TVODVariant::SetAsInt64(int64_t v) {
  SetOwned(bftSignedInt64, encode(8, put_i64, v));
}
void TVODVariant::SetAsByte(uint8_t v) {
  SetOwned(bftUnsignedInt8, {v});
}
void TVODVariant::SetAsWord(uint16_t v) {
  SetOwned(bftUnsignedInt16, encode(2, put_u16, v));
}
void TVODVariant::SetAsCardinal(uint32_t v) {
  SetOwned(bftUnsignedInt32, encode(4, put_u32, v));
}

void TVODVariant::SetAsAnsiString(std::string_view v) {
  // Empty text gives NULL, and anything after an embedded zero is dropped.
  SetData(v.data(), static_cast<int32_t>(v.size()), true, bftVarchar);
}

void TVODVariant::SetAsWideString(std::u16string_view v) {
  // Encoded without a terminator, since SetData copies the units and appends the zero unit.
  std::vector<uint8_t> b(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) put_u16(b.data() + 2 * i, v[i]);
  SetData(b.data(), static_cast<int32_t>(b.size()), true, bftWideVarchar);
}

void TVODVariant::SetAsSingle(float v) {
  SetOwned(bftSingle, encode(4, put_f32, v));
}
void TVODVariant::SetAsDouble(double v) {
  SetOwned(bftDouble, encode(8, put_f64, v));
}
void TVODVariant::SetAsCurrency(double v) {
  SetOwned(bftCurrency, encode(8, put_f64, v));
}

void TVODVariant::SetAsExtended(double v) {
  std::vector<uint8_t> b(10);
  EncodeExtended80(v, b.data());
  SetOwned(bftExtended, std::move(b));
}

void TVODVariant::SetAsVODDate(int32_t day_number) {
  SetOwned(bftDate, encode(4, put_i32, day_number));
}

void TVODVariant::SetAsVODTime(int32_t msecs) {
  SetOwned(bftTime, encode(4, put_i32, msecs));
}

void TVODVariant::SetAsVODDateTime(const TVODDateTime& v) {
  std::vector<uint8_t> b(8);
  put_i32(b.data(), v.Date);
  put_i32(b.data() + 4, v.Time);
  SetOwned(bftDateTime, std::move(b));
}

void TVODVariant::SetAsTDate(double v) {
  // An empty optional from DateTimeToVODDateTime raises 30051, reported as a cast from Double to
  // Date.
  auto dt = DateTimeToVODDateTime(v);
  if (!dt)
    RaiseVOD(30051, "Cannot cast from '%s' to '%s'", BaseTypeName(bftDouble),
             BaseTypeName(bftDate));
  SetAsVODDate(dt->Date);
}

void TVODVariant::SetAsTTime(double v) {
  auto dt = DateTimeToVODDateTime(v);
  if (!dt)
    RaiseVOD(30051, "Cannot cast from '%s' to '%s'", BaseTypeName(bftDouble),
             BaseTypeName(bftTime));
  // Only the time part of the converted value is kept.
  SetAsVODTime(dt->Time);
}

void TVODVariant::SetAsTDateTime(double v) {
  auto dt = DateTimeToVODDateTime(v);
  if (!dt)
    RaiseVOD(30051, "Cannot cast from '%s' to '%s'", BaseTypeName(bftDouble),
             BaseTypeName(bftDateTime));
  SetAsVODDateTime(*dt);
}

void TVODVariant::SetAsBoolean(bool v) {
  // True is stored as all bits set, the same encoding Cast produces.
  SetOwned(bftLogical, encode(2, put_u16, static_cast<uint16_t>(v ? 0xFFFF : 0)));
}

// ---- typed getters ---------------------------------------------------------------------------

TVODVariant TVODVariant::Converted(TVODBaseFieldType type) const {
  // Raises 30016 in two cases: the value is NULL before casting, or the cast yields NULL.
  if (GetIsNull()) RaiseVOD(30016, "Value is Null");
  // Casts a copy, so this value is unchanged; a failed cast raises from Cast.
  TVODVariant v(*this);
  v.Cast(type);
  if (v.GetIsNull()) RaiseVOD(30016, "Value is Null");
  return v;
}

int8_t TVODVariant::GetAsShortint() const {
  return get_i8(Converted(bftSignedInt8).Data());
}
int16_t TVODVariant::GetAsSmallint() const {
  return get_i16(Converted(bftSignedInt16).Data());
}
int32_t TVODVariant::GetAsInteger() const {
  return get_i32(Converted(bftSignedInt32).Data());
}
int64_t TVODVariant::GetAsInt64() const {
  return get_i64(Converted(bftSignedInt64).Data());
}
uint8_t TVODVariant::GetAsByte() const {
  return Converted(bftUnsignedInt8).Data()[0];
}
uint16_t TVODVariant::GetAsWord() const {
  return get_u16(Converted(bftUnsignedInt16).Data());
}
uint32_t TVODVariant::GetAsCardinal() const {
  return get_u32(Converted(bftUnsignedInt32).Data());
}
float TVODVariant::GetAsSingle() const {
  return get_f32(Converted(bftSingle).Data());
}
double TVODVariant::GetAsDouble() const {
  return get_f64(Converted(bftDouble).Data());
}
double TVODVariant::GetAsCurrency() const {
  return get_f64(Converted(bftCurrency).Data());
}
double TVODVariant::GetAsExtended() const {
  return DecodeExtended80(Converted(bftExtended).Data());
}
int32_t TVODVariant::GetAsVODDate() const {
  return get_i32(Converted(bftDate).Data());
}
int32_t TVODVariant::GetAsVODTime() const {
  return get_i32(Converted(bftTime).Data());
}
double TVODVariant::GetAsTDate() const {
  return VODDateToDateTime(GetAsVODDate());
}
double TVODVariant::GetAsTTime() const {
  return VODTimeToDateTime(GetAsVODTime());
}
bool TVODVariant::GetAsBoolean() const {
  return get_u16(Converted(bftLogical).Data()) != 0;
}

TVODDateTime TVODVariant::GetAsVODDateTime() const {
  TVODVariant v = Converted(bftDateTime);
  return {get_i32(v.Data()), get_i32(v.Data() + 4)};
}

double TVODVariant::GetAsTDateTime() const {
  return VODDateTimeToDateTime(GetAsVODDateTime());
}

std::string TVODVariant::GetAsAnsiString() const {
  // NULL gives empty text instead of raising, unlike the numeric getters.
  if (GetIsNull()) return {};
  TVODVariant v(*this);
  v.Cast(bftVarchar);
  if (v.GetIsNull()) return {};
  // DataSize - 1 drops the terminator that encode_text adds for Varchar.
  return std::string(reinterpret_cast<const char*>(v.Data()),
                     static_cast<size_t>(v.DataSize() - 1));
}

std::u16string TVODVariant::GetAsWideString() const {
  if (GetIsNull()) return {};
  TVODVariant v(*this);
  v.Cast(bftWideVarchar);
  if (v.GetIsNull()) return {};
  std::u16string s;
  const int32_t units = v.DataSize() / 2 - 1;  // without the terminator
  for (int32_t i = 0; i < units; ++i) s.push_back(get_u16(v.Data() + 2 * i));
  return s;
}

}  // namespace vod
