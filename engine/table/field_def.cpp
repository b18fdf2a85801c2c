/*
 * Implements field definitions and their list. A definition's base type, advanced type and size
 * yield its memory and disk data sizes through RecalcDataSizes. The list lays out all fields after
 * the null bitmap, which gives every field's offsets and the record buffer sizes. Setting a
 * default also rebuilds an optional parsed expression through the process-wide parser. Because
 * only SetDefaultValue triggers that rebuild, a parser installed later affects only defaults set
 * after it.
 */
#include "engine/table/field_def.h"

#include <atomic>
#include <tuple>

#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/record_buffer.h"

namespace vod {
namespace {

// Atomic, so installing and reading the parser from different threads needs no lock; the parser
// object is not owned here.
std::atomic<const TVODDefaultValueParser*> g_default_value_parser{nullptr};

// Only these types take their size from FFieldSize, so only they have their declared size checked.
bool is_sized_type(TVODBaseFieldType t) {
  return IsStringType(t) || t == bftBytes || t == bftVarBytes;
}

}  // namespace

void SetDefaultValueParser(const TVODDefaultValueParser* parser) {
  g_default_value_parser.store(parser);
}
const TVODDefaultValueParser* GetDefaultValueParser() {
  return g_default_value_parser.load();
}

void TVODFieldDef::Assign(const TVODMetaObjectDef& source) {
  if (&source == this) return;
  TVODMetaObjectDef::Assign(source);
  const auto* f = dynamic_cast<const TVODFieldDef*>(&source);
  // A source that is not a field definition copies only the base part.
  if (!f) return;
  FBaseFieldType = f->FBaseFieldType;
  FAdvancedFieldType = f->FAdvancedFieldType;
  FFieldSize = f->FFieldSize;
  FDiskDataSize = f->FDiskDataSize;
  FMemoryDataSize = f->FMemoryDataSize;
  FDiskOffset = f->FDiskOffset;
  FMemoryOffset = f->FMemoryOffset;
  FFieldNoReference = f->FFieldNoReference;
  FBLOBCompressionAlgorithm = f->FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = f->FBLOBCompressionMode;
  FBLOBBlockSize = f->FBLOBBlockSize;
  FAutoincIncrement = f->FAutoincIncrement;
  FAutoincInitialValue = f->FAutoincInitialValue;
  FAutoincMinValue = f->FAutoincMinValue;
  FAutoincMaxValue = f->FAutoincMaxValue;
  FAutoincCycled = f->FAutoincCycled;
  // Done through SetDefaultValue, and only after the base type is copied. This way a NULL default
  // gets the copied type, and the expression is rebuilt with the current parser instead of being
  // shared with the source.
  SetDefaultValue(f->FDefaultValue);
}

void TVODFieldDef::RecalcDataSizes(int native_error) {
  // A size outside 0..kMaxDeclaredSize raises before either data size changes, so the old sizes
  // remain. Other types ignore FFieldSize here.
  if (is_sized_type(FBaseFieldType) && (FFieldSize < 0 || FFieldSize > kMaxDeclaredSize))
    RaiseVOD(native_error, "Invalid field size %d for field '%s'", FFieldSize, FName);
  FMemoryDataSize = GetDataSize(FBaseFieldType, FFieldSize);
  FDiskDataSize = GetDiskDataSize(FBaseFieldType, FFieldSize);
}

void TVODFieldDef::SetFieldDefDataType(TVODAdvancedFieldType type, int32_t size) {
  const TVODBaseFieldType base = AdvancedToBaseType(type);
  if (base == bftUnknown) RaiseVOD(30007, "Unsupported data type '%s'", AdvancedTypeName(type));
  const auto saved = std::make_tuple(FBaseFieldType, FAdvancedFieldType, FFieldSize);
  FAdvancedFieldType = type;
  FBaseFieldType = base;
  FFieldSize = size;
  {
    // The guard's lambda puts back the saved base type, advanced type and size, and its scope
    // covers only the recalculation. Since RecalcDataSizes raises before writing the sizes, a
    // refused size leaves the definition as it was.
    ScopeFailure restore([&] { std::tie(FBaseFieldType, FAdvancedFieldType, FFieldSize) = saved; });
    RecalcDataSizes(30007);
  }
  // A NULL default is cleared again so it carries the new base type; a non-NULL default is kept
  // without conversion.
  if (FDefaultValue.GetIsNull()) FDefaultValue.Clear(FBaseFieldType);
}

void TVODFieldDef::SetFieldDefDataType(TVODBaseFieldType type, int32_t size) {
  // Takes the first table row with this base type: bftSignedInt32 gives aftInteger, not one of the
  // autoinc types.
  const TVODAdvancedFieldType adv = BaseToAdvancedType(type);
  if (adv == aftUnknown) RaiseVOD(30008, "Unsupported data type '%s'", BaseTypeName(type));
  SetFieldDefDataType(adv, size);
}

void TVODFieldDef::SetDefaultValue(const TVODVariant& value) {
  if (value.GetIsNull())
    FDefaultValue.Clear(FBaseFieldType);
  else
    FDefaultValue.Assign(value, true);
  RebuildDefaultValueExpr();
}

void TVODFieldDef::RebuildDefaultValueExpr() {
  // Reset first, so every early return below leaves the field with only a literal default.
  FDefaultValueExpr.reset();
  const TVODDefaultValueParser* parser = GetDefaultValueParser();
  if (!parser || !FDefaultValue.IsStringDataType() || FDefaultValue.GetIsNull()) return;
  const std::string text = FDefaultValue.GetAsAnsiString();
  if (text.empty()) return;
  auto expr = parser->Parse(text);
  if (!expr) return;
  // A text that is its own value (a plain literal) stays a literal, and so does one whose
  // value cannot be evaluated or written as text.
  try {
    // Example: the text "5", evaluating to a value that prints back as "5", stays a literal.
    if (expr->Evaluate().GetAsAnsiString() == text) return;
  } catch (const EVODException&) {
    return;
  }
  FDefaultValueExpr = std::move(expr);
}

TVODVariant TVODFieldDef::NewRecordDefault() const {
  // Evaluated on every call, so each new record gets a fresh value.
  if (FDefaultValueExpr) return FDefaultValueExpr->Evaluate();
  return FDefaultValue;
}

void TVODFieldDef::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDef::LoadFromStream(reader);
  // Items are read in exactly the order SaveToStream writes them; the number passed with each read
  // is that item's native error.
  FBaseFieldType = static_cast<TVODBaseFieldType>(reader.ReadUInt8(10187));
  FAdvancedFieldType = static_cast<TVODAdvancedFieldType>(reader.ReadUInt8(10188));
  FFieldSize = reader.ReadInt32(10189);
  if (FBaseFieldType > kLastBaseFieldType)
    RaiseVOD(10187, "Unknown DataType: '%s'", std::to_string(static_cast<int>(FBaseFieldType)));
  // The compression triple is in the stream only for BLOB base types; other fields leave these
  // members as they were.
  if (IsBlobType(FBaseFieldType)) {
    FBLOBCompressionAlgorithm = reader.ReadUInt8(10192);
    FBLOBCompressionMode = reader.ReadUInt8(10193);
    FBLOBBlockSize = reader.ReadInt32(10194);
  }
  FAutoincIncrement = reader.ReadInt64(30407);
  FAutoincInitialValue = reader.ReadInt64(30408);
  FAutoincMinValue = reader.ReadInt64(30409);
  FAutoincMaxValue = reader.ReadInt64(30410);
  FAutoincCycled = reader.ReadBool(30411);
  TVODVariant def;
  def.LoadFromStream(reader);
  // Data sizes are not stored but recomputed from the loaded type and size. The default is applied
  // afterwards, so a NULL default takes the loaded base type. Offsets come later from the list's
  // RecalcFieldOffsets.
  RecalcDataSizes(10189);
  SetDefaultValue(def);
}

void TVODFieldDef::SaveToStream(TVODStreamWriter& writer) const {
  TVODMetaObjectDef::SaveToStream(writer);
  writer.WriteUInt8(FBaseFieldType, 10170);
  writer.WriteUInt8(FAdvancedFieldType, 10171);
  writer.WriteInt32(FFieldSize, 10172);
  if (IsBlobType(FBaseFieldType)) {
    writer.WriteUInt8(FBLOBCompressionAlgorithm, 10175);
    writer.WriteUInt8(FBLOBCompressionMode, 10176);
    writer.WriteInt32(FBLOBBlockSize, 10177);
  }
  writer.WriteInt64(FAutoincIncrement, 30412);
  writer.WriteInt64(FAutoincInitialValue, 30413);
  writer.WriteInt64(FAutoincMinValue, 30414);
  writer.WriteInt64(FAutoincMaxValue, 30415);
  writer.WriteBool(FAutoincCycled, 30416);
  FDefaultValue.SaveToStream(writer);
}

// ---- list ------------------------------------------------------------------------------------

TVODMetaObjectDef* TVODFieldDefs::InternalAddCreated() {
  return InternalAdd(std::make_unique<TVODFieldDef>());
}

std::unique_ptr<TVODMetaObjectDef> TVODFieldDefs::CreateCopy(
    const TVODMetaObjectDef& source) const {
  // Always creates a TVODFieldDef, whatever the source's kind; Assign then copies the field
  // members only when the source is one.
  auto def = std::make_unique<TVODFieldDef>();
  def->Assign(source);
  return def;
}

bool TVODFieldDefs::IsOwnKind(const TVODMetaObjectDef& def) const {
  return dynamic_cast<const TVODFieldDef*>(&def) != nullptr;
}

void TVODFieldDefs::Assign(const TVODMetaObjectDefs& source) {
  TVODMetaObjectDefs::Assign(source);
  // Relays out from the copied sizes, so offsets follow this list's order rather than the
  // source's.
  RecalcFieldOffsets();
}

void TVODFieldDefs::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDefs::LoadFromStream(reader);
  RecalcFieldOffsets();
}

namespace {

// Sizes add up in 64 bits so that a damaged or absurd field list cannot wrap around.
int32_t checked_size(int64_t size) {
  if (size > std::numeric_limits<int32_t>::max())
    RaiseVOD(10131, "Record size exceeds the limit of %d bytes",
             std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(size);
}

}  // namespace

void TVODFieldDefs::RecalcFieldOffsets() {
  // The bitmap occupies the start of both buffers, so the first field starts right after it.
  // Example: with INTEGER then CHAR(10) and a bitmap of B bytes, memory offsets are B and B+4 and
  // the record ends at B+15.
  int64_t memory = NullBitmapSize(GetCount());
  int64_t disk = memory;
  for (int i = 0; i < GetCount(); ++i) {
    TVODFieldDef* f = GetFieldDef(i);
    f->FMemoryOffset = checked_size(memory);
    f->FDiskOffset = checked_size(disk);
    memory += f->FMemoryDataSize;
    disk += f->FDiskDataSize;
  }
  // The end of the last field is checked too, so a list whose offsets fit but whose total does not
  // still raises 10131.
  checked_size(memory);
  checked_size(disk);
}

int32_t TVODFieldDefs::GetMemoryRecordBufferSize() const {
  if (GetCount() == 0) RaiseVOD(10131, "Error creating table - no fields were specified");
  int64_t size = NullBitmapSize(GetCount());
  for (int i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->FMemoryDataSize;
  return checked_size(size);
}

int32_t TVODFieldDefs::GetDiskRecordBufferSize() const {
  if (GetCount() == 0) RaiseVOD(10131, "Error creating table - no fields were specified");
  int64_t size = NullBitmapSize(GetCount());
  for (int i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->FDiskDataSize;
  return checked_size(size);
}

}  // namespace vod
