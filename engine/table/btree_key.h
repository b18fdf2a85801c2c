// Keys of the B-trees. A record index key joins one part per index column: a NULL flag byte
// (0x01 NULL, 0x00 value) and the column's data in the record encoding. Index pages hold the
// short key, where a long string part keeps only its first FMaxIndexedSize bytes followed by
// two zero bytes; the full key, built from a record when the short keys cannot decide, keeps
// everything. Page indexes key on a page number alone.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/page_item_id.h"
#include "engine/table/btree.h"
#include "engine/table/field_types.h"

namespace vod {

class TVODIndexDef;
class TVODFieldDefs;

struct TVODKeyPart {
  int32_t FieldNo = -1;
  int32_t MemoryOffset = 0;
  int32_t DataSize = 0;  // the field's memory data size
  TVODBaseFieldType BaseType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Truncated = false;  // the short part keeps KeptSize data bytes and two zero bytes
  int32_t KeptSize = 0;
  int32_t ShortOffset = 0;
  int32_t FullOffset = 0;

  int32_t ShortSize() const { return Truncated ? KeptSize + 3 : DataSize + 1; }
  int32_t FullSize() const { return DataSize + 1; }
};

// Which parts a comparison looks at: the leading FieldCount parts and, for partial matching,
// at most Lengths[i] characters of string part i (-1: the whole value).
struct TVODKeyCompareScope {
  int FieldCount = 0;
  std::vector<int32_t> Lengths;

  int32_t LengthOf(int part) const {
    return static_cast<size_t>(part) < Lengths.size() ? Lengths[static_cast<size_t>(part)] : -1;
  }
};

class TVODRecordKeyRef {
 public:
  // The key description of an index over a table's fields. A column naming no field raises
  // "Cannot find index field '%s'" (20043), a BLOB column "Cannot index BLOB field '%s'. ..."
  // (20295).
  void Assign(const TVODIndexDef& indexDef, const TVODFieldDefs& fields);

  int PartCount() const { return static_cast<int>(FParts.size()); }
  const TVODKeyPart& Part(int i) const { return FParts[static_cast<size_t>(i)]; }
  int32_t ShortSize() const { return FShortSize; }
  int32_t FullSize() const { return FFullSize; }
  TVODKeyCompareScope WholeKey() const { return {PartCount(), {}}; }

  void MakeShortKey(const uint8_t* record, uint8_t* key) const;
  void MakeFullKey(const uint8_t* record, uint8_t* key) const;

  // Part by part over the scope, descending parts negated, the first non-zero part deciding.
  // Short keys answer TVODBTreeProbe::kUnresolved when a cut part ties.
  int CompareShortKeys(const uint8_t* a, const uint8_t* b, const TVODKeyCompareScope& scope) const;
  int CompareFullKeys(const uint8_t* a, const uint8_t* b, const TVODKeyCompareScope& scope) const;

 private:
  std::vector<TVODKeyPart> FParts;
  int32_t FShortSize = 0;
  int32_t FFullSize = 0;
};

// Record ids as leaf references: page number (signed), then item number (unsigned).
int CompareRecordReferences(const uint8_t* a, const uint8_t* b);

// Hands a record index entry's full key over, read through the entry's record.
class TVODFullKeySource {
 public:
  virtual ~TVODFullKeySource() = default;
  virtual void ReadFullKey(const uint8_t* leafReference, uint8_t* fullKey) = 0;
};

// A probe made from a record buffer (a record, or a key buffer holding key values).
class TVODRecordKeyProbe : public TVODBTreeProbe {
 public:
  TVODRecordKeyProbe(const TVODRecordKeyRef& keyRef, TVODFullKeySource& fullKeys);

  void SetRecord(const uint8_t* record);
  // From a stored entry: its full key comes through its record, once a comparison needs it.
  void SetEntry(const uint8_t* shortKey, const uint8_t* leafReference);
  void SetReference(const TVODPageItemID& id);
  void ClearReference() { FHasReference = false; }
  void SetScope(TVODKeyCompareScope scope) { FScope = std::move(scope); }
  const TVODKeyCompareScope& Scope() const { return FScope; }

  const uint8_t* ShortKey() const { return FShort.data(); }
  const uint8_t* ReferenceBytes() const { return FReference; }

  int CompareKey(const uint8_t* key, const uint8_t* leafReference) const override;
  bool HasReference() const override { return FHasReference; }
  int CompareReference(const uint8_t* leafReference) const override;

 private:
  const TVODRecordKeyRef& FKeyRef;
  TVODFullKeySource& FFullKeys;
  TVODKeyCompareScope FScope;
  std::vector<uint8_t> FShort;
  mutable std::vector<uint8_t> FFull;
  mutable bool FFullKnown = false;
  uint8_t FSourceReference[TVODPageItemID::kStoredSize] = {};  // where FFull comes from
  mutable std::vector<uint8_t> FEntryFull;
  uint8_t FReference[TVODPageItemID::kStoredSize] = {};
  bool FHasReference = false;
};

// Page index keys: an int32 page number compared as a signed integer; the 2-byte leaf
// reference is a count.
class TVODPageKeyRef {
 public:
  static constexpr uint16_t kKeySize = 4;
  static constexpr uint16_t kReferenceSize = 2;
};

class TVODPageKeyProbe : public TVODBTreeProbe {
 public:
  explicit TVODPageKeyProbe(int32_t pageNo) : FPageNo(pageNo) {}
  int CompareKey(const uint8_t* key, const uint8_t* leafReference) const override;
  bool HasReference() const override { return false; }
  int CompareReference(const uint8_t*) const override { return 0; }

 private:
  int32_t FPageNo;
};

}  // namespace vod
