/*
 * Implements the cursor operations that work only on its own definitions and buffers: choosing the
 * active index by name, laying out record buffers, reading and writing field values, storing
 * bookmarks after the memory record, and saving and restoring the position. ComputeRecordGeometry
 * has to run before bookmarks or the position record are used, because FBookmarkOffset and the
 * size of FPositionRecord both come from it. Field numbers passed to the value accessors are
 * visible numbers, resolved through FVisibleFieldDefs.
 */
#include "engine/table/cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/field_access.h"
#include "engine/table/record_buffer.h"

namespace vod {

// An empty name, or one the table lacks, gives id -1. IndexChanged fires only when the id changes,
// so switching between two unknown names still updates FIndexName but notifies nothing.
void TVODCursor::SetIndexName(std::string_view name) {
  FIndexName = std::string(name);
  const TVODIndexDef* def = name.empty() ? nullptr : FIndexDefs.GetIndexDefByName(name);
  const int32_t id = def ? def->FObjectID : -1;
  const bool changed = id != FIndexID;
  FIndexID = id;
  if (changed) IndexChanged();
}

// The bookmark sits directly after the memory record, so offsets are recalculated first. For
// example, a 40-byte memory record puts the 7 bookmark bytes at 40..46. While a projection is
// being set, the visible fields are left as the caller built them.
void TVODCursor::ComputeRecordGeometry() {
  FFieldDefs.RecalcFieldOffsets();
  FBookmarkOffset = FFieldDefs.GetMemoryRecordBufferSize();
  if (!FOptions.SettingProjection) {
    FVisibleFieldDefs.Assign(FFieldDefs);
    // Every field becomes visible, and visible number i refers back to field i.
    for (int i = 0; i < FVisibleFieldDefs.GetCount(); ++i)
      FVisibleFieldDefs.GetFieldDef(i)->FFieldNoReference = i;
  }
  // The position record is resized to one zeroed memory record, so RestorePosition ignores a
  // position saved under the old size.
  FPositionRecord.assign(static_cast<size_t>(FBookmarkOffset), 0);
}

int32_t TVODCursor::FieldValuesOffset() const {
  return NullBitmapSize(FFieldDefs.GetCount());
}

std::vector<uint8_t> TVODCursor::AllocateRecordBuffer() const {
  return std::vector<uint8_t>(static_cast<size_t>(RecordBufferSize()), 0);
}

std::vector<uint8_t> TVODCursor::AllocateKeyRecordBuffer() const {
  return std::vector<uint8_t>(static_cast<size_t>(KeyBufferSize()), 0);
}

void TVODCursor::InternalInitKeyBuffer(uint8_t* keyBuffer) const {
  std::memset(keyBuffer, 0, static_cast<size_t>(KeyBufferSize()));
  InitNewRecord(FFieldDefs, keyBuffer);
}

TVODBookmark TVODCursor::GetBookmark(const uint8_t* buffer) const {
  const uint8_t* p = buffer + FBookmarkOffset;
  // The flag byte follows the stored page item id.
  return {TVODPageItemID::Decode(p), p[TVODPageItemID::kStoredSize]};
}

void TVODCursor::SetBookmark(uint8_t* buffer, const TVODBookmark& bookmark) const {
  uint8_t* p = buffer + FBookmarkOffset;
  bookmark.RecordID.Encode(p);
  p[TVODPageItemID::kStoredSize] = bookmark.Flag;
}

bool TVODCursor::GetFieldData(int fieldNo, void* dest, const uint8_t* buffer) const {
  return vod::GetFieldData(FVisibleFieldDefs, fieldNo, dest, buffer);
}

void TVODCursor::SetFieldData(int fieldNo, const void* src, uint8_t* buffer) const {
  vod::SetFieldData(FVisibleFieldDefs, fieldNo, src, buffer);
}

TVODVariant TVODCursor::GetFieldValue(int fieldNo, const uint8_t* buffer) const {
  TVODVariant value;
  vod::GetFieldValue(FVisibleFieldDefs, fieldNo, value, buffer);
  return value;
}

void TVODCursor::SetFieldValue(int fieldNo, const TVODVariant& value, uint8_t* buffer) const {
  vod::SetFieldValue(FVisibleFieldDefs, fieldNo, value, buffer);
}

int TVODCursor::FieldNoByName(std::string_view name) const {
  const int fieldNo = FVisibleFieldDefs.GetDefNumberByName(name);
  // A missing name raises instead of returning -1, so FieldByName and SetFieldByName never pass a
  // negative number on.
  if (fieldNo < 0) RaiseVOD(30115, "Field '%s' not found", std::string(name));
  return fieldNo;
}

TVODCursorPosition TVODCursor::SavePosition() const {
  return {FFirstPosition, FLastPosition, FCurrentRecordID, FPositionRecord};
}

void TVODCursor::RestorePosition(const TVODCursorPosition& position) {
  FFirstPosition = position.FirstPosition;
  FLastPosition = position.LastPosition;
  FCurrentRecordID = position.RecordID;
  // A record of another size leaves the current values in place while the flags and record id are
  // still restored.
  if (position.Record.size() == FPositionRecord.size()) FPositionRecord = position.Record;
}

}  // namespace vod
