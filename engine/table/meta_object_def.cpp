/*
 * Defines the shared part of field, index and constraint definitions (a name, an object id and an
 * unstored schema name and id) and the list that owns them. The list keeps its definitions as
 * unique pointers in order. The derived list supplies IsOwnKind, CreateCopy and
 * InternalAddCreated, and every method that adds a definition checks IsOwnKind first. Definitions
 * are found by name, compared case-insensitively, or by object id. In the stream the list writes
 * an int32 count followed by each definition, and only the name and object id of the common part
 * are stored.
 */
#include "engine/table/meta_object_def.h"

#include <stdexcept>

#include "engine/storage/vod_exception.h"
#include "engine/table/metadata_stream.h"
#include "platform/codepage.h"

namespace vod {

std::string NameFromUnicode(std::u16string_view name) {
  // The code-page text is cut to at most kMaxNameLength bytes. The cut counts bytes, not
  // characters.
  std::string s = platform::utf16_to_ansi(name).text;
  if (s.size() > kMaxNameLength) s.resize(kMaxNameLength);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  // Upper-casing maps one byte to one byte, so names of different byte length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (platform::ansi_upper(a[i]) != platform::ansi_upper(b[i])) return false;
  return true;
}

void TVODMetaObjectDef::Assign(const TVODMetaObjectDef& source) {
  if (&source == this) return;
  FName = source.FName;
  FObjectID = source.FObjectID;
  // The schema name and id are copied as well, even though the stream never stores them.
  FSchemaName = source.FSchemaName;
  FSchemaID = source.FSchemaID;
}

void TVODMetaObjectDef::LoadFromStream(TVODStreamReader& reader) {
  // The common part on disk is only the name and object id, so FSchemaName and FSchemaID keep
  // whatever they held before the load.
  reader.ReadName(FName, FObjectID);
}

void TVODMetaObjectDef::SaveToStream(TVODStreamWriter& writer) const {
  writer.WriteName(FName, FObjectID);
}

TVODMetaObjectDef* TVODMetaObjectDefs::GetDef(int index) const {
  if (index < 0 || index >= static_cast<int>(FDefsList.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return FDefsList[static_cast<size_t>(index)].get();
}

void TVODMetaObjectDefs::SetDef(int index, std::unique_ptr<TVODMetaObjectDef> def) {
  // Called only for its bounds check; it raises std::out_of_range before the kind is checked.
  GetDef(index);
  if (!def || !IsOwnKind(*def)) throw std::invalid_argument("Definition of another kind");
  // Assigning to the unique_ptr frees the definition that was at this position.
  FDefsList[static_cast<size_t>(index)] = std::move(def);
}

void TVODMetaObjectDefs::Insert(int index, std::unique_ptr<TVODMetaObjectDef> def) {
  // Unlike GetDef, index may equal the size, which appends the definition.
  if (index < 0 || index > static_cast<int>(FDefsList.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  if (!def || !IsOwnKind(*def)) throw std::invalid_argument("Definition of another kind");
  FDefsList.insert(FDefsList.begin() + index, std::move(def));
}

void TVODMetaObjectDefs::Delete(int index) {
  GetDef(index);
  FDefsList.erase(FDefsList.begin() + index);
}

void TVODMetaObjectDefs::Move(int from, int to) {
  GetDef(from);
  // Both positions must already exist. to is the position after the removal, so Move(0, 2) on [A,
  // B, C] gives [B, C, A].
  GetDef(to);
  auto def = std::move(FDefsList[static_cast<size_t>(from)]);
  FDefsList.erase(FDefsList.begin() + from);
  FDefsList.insert(FDefsList.begin() + to, std::move(def));
}

void TVODMetaObjectDefs::Clear() {
  FDefsList.clear();
}

int TVODMetaObjectDefs::GetDefNumberByName(std::string_view name) const {
  for (size_t i = 0; i < FDefsList.size(); ++i)
    if (SameName(FDefsList[i]->FName, name)) return static_cast<int>(i);
  return -1;
}

TVODMetaObjectDef* TVODMetaObjectDefs::GetDefByName(std::string_view name) const {
  int i = GetDefNumberByName(name);
  return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

int TVODMetaObjectDefs::GetDefNumberByObjectId(int32_t object_id) const {
  for (size_t i = 0; i < FDefsList.size(); ++i)
    if (FDefsList[i]->FObjectID == object_id) return static_cast<int>(i);
  return -1;
}

TVODMetaObjectDef* TVODMetaObjectDefs::GetDefByObjectId(int32_t object_id) const {
  int i = GetDefNumberByObjectId(object_id);
  return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

TVODMetaObjectDef* TVODMetaObjectDefs::InternalAdd(std::unique_ptr<TVODMetaObjectDef> def) {
  if (!def || !IsOwnKind(*def)) throw std::invalid_argument("Definition of another kind");
  FDefsList.push_back(std::move(def));
  return FDefsList.back().get();
}

void TVODMetaObjectDefs::Assign(const TVODMetaObjectDefs& source) {
  if (&source == this) return;
  Clear();
  // The name check runs against this list as it fills, so two equal names in the source raise too.
  // Copies made before the raise stay in the list.
  for (const auto& def : source.FDefsList) {
    // Unnamed definitions (constraints named later) never clash with each other.
    if (!def->FName.empty() && GetDefNumberByName(def->FName) >= 0)
      RaiseVOD(10424, "Duplicate field name %s", def->FName);
    InternalAdd(CreateCopy(*def));
  }
}

void TVODMetaObjectDefs::AssignNewObjectIDs(TVODObjectIdSource& ids) {
  // Ids are drawn one per definition in list order, and any old id is overwritten.
  for (const auto& def : FDefsList) def->FObjectID = ids.NewObjectID();
}

void TVODMetaObjectDefs::LoadFromStream(TVODStreamReader& reader) {
  Clear();
  // The count read is kept in FLoadedItemCount. A zero or negative count leaves the list empty.
  FLoadedItemCount = reader.ReadInt32(10159);
  // Each definition is appended before it reads itself. A failed read therefore leaves a partly
  // loaded definition at the end of the list.
  for (int32_t i = 0; i < FLoadedItemCount; ++i) InternalAddCreated()->LoadFromStream(reader);
}

void TVODMetaObjectDefs::SaveToStream(TVODStreamWriter& writer) const {
  // GetCount is virtual, so a derived list decides the count it writes.
  writer.WriteInt32(GetCount(), 10158);
  for (const auto& def : FDefsList) def->SaveToStream(writer);
}

}  // namespace vod
