/*
 * Builds and compares the B-tree keys of record indexes and page indexes. Assign turns an index
 * definition into packed key parts with offsets in both the short layout, which cuts long strings,
 * and the full layout. MakeShortKey and MakeFullKey fill those layouts from a record.
 * CompareShortKeys returns kUnresolved when a cut part ties and the kept bytes cannot settle the
 * order. TVODRecordKeyProbe then reads full keys through TVODFullKeySource, so SetRecord or
 * SetEntry must come before CompareKey. TVODPageKeyProbe orders signed int32 page numbers.
 */
#include "engine/table/btree_key.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/record_buffer.h"
#include "engine/table/vod_variant.h"

namespace vod {
namespace {

// Stored as the first byte of each key part; a value part leaves that byte 0 from the memset.
constexpr uint8_t kNullFlag = 0x01;

bool CanBeCut(TVODBaseFieldType t) { return IsStringType(t) || t == bftBytes; }

// Whether the data kept for a cut part holds the value's end, so that nothing was cut.
bool EndsWithin(const TVODKeyPart& part, const uint8_t* data) {
  // Wide strings are scanned in 2-byte units for a zero character; with KeptSize 5 only the pairs
  // at 0 and 2 are checked, and the odd last byte is ignored.
  if (IsWideStringType(part.BaseType)) {
    for (int32_t i = 0; i + 1 < part.KeptSize; i += 2)
      if (data[i] == 0 && data[i + 1] == 0) return true;
    return false;
  }
  if (part.BaseType == bftBytes) return false;  // raw bytes have no end mark
  // For narrow strings, any zero byte within the kept bytes means the value ended there.
  return std::memchr(data, 0, static_cast<size_t>(part.KeptSize)) != nullptr;
}

// A partial comparison over few enough characters never reaches past the kept data.
bool LengthWithinKept(const TVODKeyPart& part, int32_t length) {
  // A negative length (-1 from LengthOf) asks for the whole value, which can reach past the kept
  // bytes.
  if (length < 0) return false;
  // Wide characters take two bytes: length 10 needs 20 bytes, which is more than a KeptSize of 16,
  // so the result is false.
  const int64_t bytes = IsWideStringType(part.BaseType) ? int64_t{length} * 2 : length;
  return bytes <= part.KeptSize;
}

// a and b point at the NULL flag, and dataSize bytes follow it. Two NULLs tie, and a NULL sorts
// before any value; the later negation also reverses this, so in descending parts NULLs come last.
int ComparePart(const TVODKeyPart& part, const uint8_t* a, const uint8_t* b, int32_t dataSize,
                int32_t length) {
  const bool nullA = a[0] != 0;
  const bool nullB = b[0] != 0;
  int r;
  if (nullA || nullB) {
    r = nullA == nullB ? 0 : (nullA ? -1 : 1);
  } else {
    r = ToShortCompare(CompareEncodedValues(part.BaseType, a + 1, static_cast<size_t>(dataSize),
                                            b + 1, static_cast<size_t>(dataSize),
                                            part.CaseInsensitive, length));
  }
  return part.Descending ? -r : r;
}

}  // namespace

// Parts are built in locals and stored only after the size check, so a raise leaves the previous
// description in place.
void TVODRecordKeyRef::Assign(const TVODIndexDef& indexDef, const TVODFieldDefs& fields) {
  std::vector<TVODKeyPart> parts;
  int32_t shortSize = 0, fullSize = 0;
  for (const TVODIndexColumn& column : indexDef.FIndexColumns) {
    const int fieldNo = fields.GetDefNumberByName(column.FFieldName);
    if (fieldNo < 0) RaiseVOD(20043, "Cannot find index field '%s'", column.FFieldName);
    const TVODFieldDef& field = *fields.GetFieldDef(fieldNo);
    if (IsBlobType(field.BaseFieldType()))
      RaiseVOD(20295,
               "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, "
               "please use CAST(blob_field, string) function to convert BLOB field to a string "
               "expression before indexing.",
               column.FFieldName);
    TVODKeyPart part;
    part.FieldNo = fieldNo;
    part.MemoryOffset = field.MemoryOffset();
    part.DataSize = field.MemoryDataSize();
    part.BaseType = field.BaseFieldType();
    part.Descending = column.FDescending;
    part.CaseInsensitive = column.FCaseInsensitive;
    // Only values that order as text can be cut: a number needs all of its bytes.
    part.Truncated = CanBeCut(part.BaseType) && column.FMaxIndexedSize < part.DataSize;
    // Clamping to 0 keeps a negative maximum size from producing a negative copy length.
    part.KeptSize = part.Truncated ? std::max<int32_t>(column.FMaxIndexedSize, 0) : part.DataSize;
    // Offsets accumulate in column order, so parts lie back to back in both layouts.
    part.ShortOffset = shortSize;
    part.FullOffset = fullSize;
    shortSize += part.ShortSize();
    fullSize += part.FullSize();
    parts.push_back(part);
  }
  // Tree layouts and page headers store the key size as 16 bits.
  if (shortSize > 0xFFFF) RaiseVOD(20020, "Internal index error");
  FParts = std::move(parts);
  FShortSize = shortSize;
  FFullSize = fullSize;
}

void TVODRecordKeyRef::MakeShortKey(const uint8_t* record, uint8_t* key) const {
  // An index without columns (only a damaged definition has one) has an empty key buffer.
  if (FShortSize > 0) std::memset(key, 0, static_cast<size_t>(FShortSize));
  // The memset leaves every NULL flag at 0 and supplies the two zero bytes after the kept data of
  // a cut part. A NULL part keeps zeroed data.
  for (const TVODKeyPart& part : FParts) {
    uint8_t* out = key + part.ShortOffset;
    if (IsFieldNull(record, part.FieldNo)) {
      out[0] = kNullFlag;
      continue;
    }
    // For a part that is not cut, KeptSize equals DataSize.
    std::memcpy(out + 1, record + part.MemoryOffset, static_cast<size_t>(part.KeptSize));
  }
}

void TVODRecordKeyRef::MakeFullKey(const uint8_t* record, uint8_t* key) const {
  if (FFullSize > 0) std::memset(key, 0, static_cast<size_t>(FFullSize));
  for (const TVODKeyPart& part : FParts) {
    uint8_t* out = key + part.FullOffset;
    if (IsFieldNull(record, part.FieldNo)) {
      out[0] = kNullFlag;
      continue;
    }
    std::memcpy(out + 1, record + part.MemoryOffset, static_cast<size_t>(part.DataSize));
  }
}

int TVODRecordKeyRef::CompareShortKeys(const uint8_t* a, const uint8_t* b,
                                       const TVODKeyCompareScope& scope) const {
  // A scope may name more fields than the key has, so it is clamped to PartCount.
  const int count = std::min(scope.FieldCount, PartCount());
  for (int i = 0; i < count; ++i) {
    const TVODKeyPart& part = FParts[static_cast<size_t>(i)];
    const uint8_t* pa = a + part.ShortOffset;
    const uint8_t* pb = b + part.ShortOffset;
    const int32_t length = scope.LengthOf(i);
    // A cut part is compared over its kept bytes and the two zero bytes that end them.
    const int32_t size = part.Truncated ? part.KeptSize + 2 : part.DataSize;
    const int r = ComparePart(part, pa, pb, size, length);
    if (r != 0) return r;
    // The parts tied and are non-NULL. Unless the comparison is limited to within the kept bytes,
    // a tie is final only when both values end inside their kept bytes. Bytes parts never show an
    // end, so they always become unresolved on a tie.
    if (part.Truncated && pa[0] == 0 && !LengthWithinKept(part, length) &&
        (!EndsWithin(part, pa + 1) || !EndsWithin(part, pb + 1)))
      return TVODBTreeProbe::kUnresolved;
  }
  return 0;
}

int TVODRecordKeyRef::CompareFullKeys(const uint8_t* a, const uint8_t* b,
                                      const TVODKeyCompareScope& scope) const {
  const int count = std::min(scope.FieldCount, PartCount());
  for (int i = 0; i < count; ++i) {
    const TVODKeyPart& part = FParts[static_cast<size_t>(i)];
    const int r = ComparePart(part, a + part.FullOffset, b + part.FullOffset, part.DataSize,
                              scope.LengthOf(i));
    if (r != 0) return r;
  }
  return 0;
}

int CompareRecordReferences(const uint8_t* a, const uint8_t* b) {
  const TVODPageItemID x = TVODPageItemID::Decode(a);
  const TVODPageItemID y = TVODPageItemID::Decode(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

// keyRef and fullKeys are held by reference and must outlive the probe. The key buffers are sized
// once here.
TVODRecordKeyProbe::TVODRecordKeyProbe(const TVODRecordKeyRef& keyRef, TVODFullKeySource& fullKeys)
    : FKeyRef(keyRef),
      FFullKeys(fullKeys),
      FScope(keyRef.WholeKey()),
      FShort(static_cast<size_t>(keyRef.ShortSize())),
      FFull(static_cast<size_t>(keyRef.FullSize())),
      FEntryFull(static_cast<size_t>(keyRef.FullSize())) {}

// A record yields both keys directly, so no full key ever needs reading.
void TVODRecordKeyProbe::SetRecord(const uint8_t* record) {
  FKeyRef.MakeShortKey(record, FShort.data());
  FKeyRef.MakeFullKey(record, FFull.data());
  FFullKnown = true;
}

// Only the short key is copied. The full key is read through the remembered reference the first
// time a comparison needs it.
void TVODRecordKeyProbe::SetEntry(const uint8_t* shortKey, const uint8_t* leafReference) {
  std::memcpy(FShort.data(), shortKey, FShort.size());
  std::memcpy(FSourceReference, leafReference, sizeof FSourceReference);
  FFullKnown = false;
}

void TVODRecordKeyProbe::SetReference(const TVODPageItemID& id) {
  id.Encode(FReference);
  FHasReference = true;
}

// When the short keys cannot decide and there is no leaf reference, kUnresolved goes back to the
// caller. Otherwise the probe's own full key is read at most once, while the entry's full key is
// read on every such call.
int TVODRecordKeyProbe::CompareKey(const uint8_t* key, const uint8_t* leafReference) const {
  const int r = FKeyRef.CompareShortKeys(FShort.data(), key, FScope);
  if (r != kUnresolved || leafReference == nullptr) return r;
  if (!FFullKnown) {
    FFullKeys.ReadFullKey(FSourceReference, FFull.data());
    FFullKnown = true;
  }
  FFullKeys.ReadFullKey(leafReference, FEntryFull.data());
  return FKeyRef.CompareFullKeys(FFull.data(), FEntryFull.data(), FScope);
}

int TVODRecordKeyProbe::CompareReference(const uint8_t* leafReference) const {
  return CompareRecordReferences(FReference, leafReference);
}

// Only the first 4 bytes of the key, read as a signed int32, are used; the reference is ignored.
int TVODPageKeyProbe::CompareKey(const uint8_t* key, const uint8_t*) const {
  const int32_t other = get_i32(key);
  return FPageNo < other ? -1 : (FPageNo > other ? 1 : 0);
}

}  // namespace vod
