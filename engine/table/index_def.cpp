/*
 * Reads, writes and copies index definitions, and picks an index for a wanted key. Each definition
 * is stored as its base part, then its type, unique and primary flags, column count, root page and
 * one record per column. Temporary indexes belong to one session; they are never written, and
 * loading resets their state. FindIndexPosition is the one matching rule: FindIndex, IsIndexExists
 * and FindOrCreateIndex all use it. FindOrCreateIndex adds only a definition; it builds no tree.
 */
#include "engine/table/index_def.h"

#include "engine/storage/vod_exception.h"
#include "engine/table/field_def.h"
#include "engine/table/metadata_stream.h"
#include "platform/guid.h"

namespace vod {
namespace {

// Sizes are passed as int to fit the message's %d. The native error is the caller's, so each list
// pair reports its own code.
void check_lengths(const TVODStringList& a, const TVODStringList& b, int native_error) {
  if (a.size() != b.size())
    RaiseVOD(native_error, "Error - different list lengths. L1 = %d, L2 = %d",
             static_cast<int>(a.size()), static_cast<int>(b.size()));
}

}  // namespace

// Self-assignment is skipped so the field copies do not read fields this call is overwriting.
void TVODIndexDef::Assign(const TVODMetaObjectDef& source) {
  if (&source == this) return;
  TVODMetaObjectDef::Assign(source);
  const auto* s = dynamic_cast<const TVODIndexDef*>(&source);
  // A source that is not an index definition gives only its base part; the index fields keep their
  // values.
  if (!s) return;
  FIndexType = s->FIndexType;
  FIndexColumns = s->FIndexColumns;
  FUnique = s->FUnique;
  FPrimary = s->FPrimary;
  FRootPageNo = s->FRootPageNo;
  FTemporary = s->FTemporary;
  FSessionID = s->FSessionID;
  FTableState = s->FTableState;
  FNeedRebuild = s->FNeedRebuild;
}

void TVODIndexDef::AssignByNames(const TVODStringList& field_names,
                                 const TVODStringList& directions,
                                 const TVODStringList& case_options) {
  // Both checks run before the old columns are cleared, so lists of different lengths leave the
  // definition unchanged.
  check_lengths(field_names, directions, 10278);
  check_lengths(field_names, case_options, 10279);
  FIndexColumns.clear();
  for (size_t i = 0; i < field_names.size(); ++i) {
    TVODIndexColumn c;
    c.FFieldName = field_names[i];
    // The match is exact: "DESC" is descending, while "desc", "ASC" or an empty string are all
    // ascending. "NO_CASE" works the same way.
    c.FDescending = directions[i] == "DESC";
    c.FCaseInsensitive = case_options[i] == "NO_CASE";
    c.FMaxIndexedSize = kDefaultMaxIndexedSize;
    FIndexColumns.push_back(std::move(c));
  }
}

void TVODIndexDef::LoadFromStream(TVODStreamReader& reader) {
  TVODMetaObjectDef::LoadFromStream(reader);
  // Reads in the order SaveToStream writes. Each read passes its own error code, which identifies
  // the item that failed.
  FIndexType = static_cast<TVODIndexType>(reader.ReadUInt8(10349));
  FUnique = reader.ReadBool(10350);
  FPrimary = reader.ReadBool(10351);
  // The count comes before the root page on disk, so it is read into a local before FRootPageNo.
  const int32_t count = reader.ReadInt32(10352);
  FRootPageNo = reader.ReadInt32(10353);
  FIndexColumns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVODIndexColumn c;
    // A one-byte length comes before each name, so names are at most 255 bytes.
    const uint8_t n = reader.ReadUInt8(10358);
    c.FFieldName = reader.ReadString(n, 10359);
    c.FDescending = reader.ReadBool(10360);
    c.FCaseInsensitive = reader.ReadBool(10361);
    c.FMaxIndexedSize = reader.ReadInt32(20168);
    FIndexColumns.push_back(std::move(c));
  }
  // The session-only state is never stored, so a loaded definition is always permanent and
  // unowned. FNeedRebuild is not touched here.
  FTemporary = false;
  FSessionID = -1;
  FTableState = 0;
}

void TVODIndexDef::SaveToStream(TVODStreamWriter& writer) const {
  TVODMetaObjectDef::SaveToStream(writer);
  writer.WriteUInt8(FIndexType, 10344);
  writer.WriteBool(FUnique, 10345);
  writer.WriteBool(FPrimary, 10346);
  writer.WriteInt32(static_cast<int32_t>(FIndexColumns.size()), 10347);
  writer.WriteInt32(FRootPageNo, 10348);
  for (const auto& c : FIndexColumns) {
    // A name longer than kMaxNameLength raises before any of this column is written. The uint8_t
    // length byte below could not hold it.
    if (c.FFieldName.size() > kMaxNameLength)
      RaiseVOD(10354, "Name '%s' is longer than 255 bytes", c.FFieldName);
    writer.WriteUInt8(static_cast<uint8_t>(c.FFieldName.size()), 10354);
    writer.WriteBytes(c.FFieldName.data(), static_cast<int64_t>(c.FFieldName.size()), 10355);
    writer.WriteBool(c.FDescending, 10356);
    writer.WriteBool(c.FCaseInsensitive, 10357);
    writer.WriteInt32(c.FMaxIndexedSize, 20169);
  }
}

// ---- list ------------------------------------------------------------------------------------

TVODMetaObjectDef* TVODIndexDefs::InternalAddCreated() {
  // The new definition is added to the list before LoadFromStream fills it, so the list owns it
  // even if loading raises.
  return InternalAdd(std::make_unique<TVODIndexDef>());
}

// The new definition gets the index fields only when the source is an index definition; Assign
// explains why.
std::unique_ptr<TVODMetaObjectDef> TVODIndexDefs::CreateCopy(
    const TVODMetaObjectDef& source) const {
  auto def = std::make_unique<TVODIndexDef>();
  def->Assign(source);
  return def;
}

bool TVODIndexDefs::IsOwnKind(const TVODMetaObjectDef& def) const {
  return dynamic_cast<const TVODIndexDef*>(&def) != nullptr;
}

void TVODIndexDefs::LoadFromStream(TVODStreamReader& reader) {
  Clear();
  // The count read is kept in FLoadedItemCount, and exactly that many definitions are read.
  FLoadedItemCount = reader.ReadInt32(10159);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) InternalAddCreated()->LoadFromStream(reader);
}

void TVODIndexDefs::SaveToStream(TVODStreamWriter& writer) const {
  // The count is written first, so temporary definitions are counted in one pass and skipped in a
  // second. The count must equal the number of definitions written.
  int32_t permanent = 0;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetIndexDef(i)->FTemporary) ++permanent;
  writer.WriteInt32(permanent, 10343);
  for (int i = 0; i < GetCount(); ++i)
    if (!GetIndexDef(i)->FTemporary) GetIndexDef(i)->SaveToStream(writer);
}

int TVODIndexDefs::FindIndexPosition(const TVODStringList& names, const TVODStringList& directions,
                                     const TVODFieldDefs& fields, int32_t session_id,
                                     const TVODStringList& case_options) const {
  check_lengths(names, directions, 10276);
  check_lengths(names, case_options, 10277);
  for (int i = 0; i < GetCount(); ++i) {
    const TVODIndexDef* idx = GetIndexDef(i);
    // An index with more columns still fits as a prefix. For example, the key (A) fits an index on
    // (A, B), but the key (A, B) does not fit an index on (A).
    if (idx->FIndexColumns.size() < names.size()) continue;
    // Permanent indexes fit any session. A temporary one fits only the session that created it.
    if (idx->FTemporary && idx->FSessionID != session_id) continue;
    bool fits = true;
    for (size_t k = 0; k < names.size() && fits; ++k) {
      const TVODIndexColumn& c = idx->FIndexColumns[k];
      // Any other direction string, such as "", accepts both orders. Any other case option accepts
      // both kinds of index.
      if (!SameName(c.FFieldName, names[k]))
        fits = false;
      else if (directions[k] == "ASC" && c.FDescending)
        fits = false;
      else if (directions[k] == "DESC" && !c.FDescending)
        fits = false;
      else if (case_options[k] == "NO_CASE" && !c.FCaseInsensitive)
        fits = false;
      else if (case_options[k] == "CASE" && c.FCaseInsensitive) {
        // A case-insensitive index is refused for "CASE" only on a string field. On other types
        // case does not matter, and an unknown field name is not refused.
        const TVODFieldDef* f = fields.GetFieldDefByName(names[k]);
        if (f && IsStringType(f->BaseFieldType())) fits = false;
      }
    }
    // The first fitting index in list order wins, even when a later one fits more closely.
    if (fits) return i;
  }
  return -1;
}

int32_t TVODIndexDefs::FindIndex(const TVODStringList& names, const TVODStringList& directions,
                                 const TVODFieldDefs& fields, int32_t session_id,
                                 const TVODStringList& case_options) const {
  const int i = FindIndexPosition(names, directions, fields, session_id, case_options);
  // Returns -1 both when nothing fits and as the translation of position -1.
  return i < 0 ? -1 : GetIndexDef(i)->FObjectID;
}

bool TVODIndexDefs::IsIndexExists(const TVODStringList& names, const TVODStringList& directions,
                                  const TVODFieldDefs& fields, int32_t session_id,
                                  const TVODStringList& case_options) const {
  return FindIndexPosition(names, directions, fields, session_id, case_options) >= 0;
}

TVODIndexDef* TVODIndexDefs::FindOrCreateIndex(const TVODStringList& names,
                                               const TVODStringList& directions,
                                               const TVODFieldDefs& fields, int32_t session_id,
                                               const TVODStringList& case_options,
                                               int32_t table_state, bool& created) {
  created = false;
  // By position: a temporary definition may have no object id.
  const int found = FindIndexPosition(names, directions, fields, session_id, case_options);
  if (found >= 0) return GetIndexDef(found);
  std::string name;
  // A new GUID is drawn until the name is unused in this list, so the added name is unique there.
  do {
    name = "TEMPORARY_INDEX_" + platform::guid_to_string(platform::new_guid());
  } while (GetDefNumberByName(name) >= 0);
  auto def = std::make_unique<TVODIndexDef>();
  def->FName = name;
  // AssignByNames checks the list lengths again. FindIndexPosition has already raised for lists of
  // different lengths.
  def->AssignByNames(names, directions, case_options);
  def->FTemporary = true;
  def->FSessionID = session_id;
  def->FTableState = table_state;
  created = true;
  // The list takes ownership. The returned pointer is valid while the definition stays in the
  // list.
  return static_cast<TVODIndexDef*>(InternalAdd(std::move(def)));
}

}  // namespace vod
