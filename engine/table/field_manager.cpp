/*
 * Keeps a table's field list together with one last-issued autoinc value per field, and uses both
 * to fill records. Loading metadata or assigning a list resets the counters to the fields' initial
 * values; LoadMostUpdated can replace them with persisted values, and SaveMostUpdated writes them
 * back. ApplyDefaultValuesToRecordBuffer writes defaults. ApplyAutoincsToRecordBuffer fills NULL
 * autoinc fields from the counters and raises the counters for supplied values.
 */
#include "engine/table/field_manager.h"

#include <string>

#include "engine/storage/vod_exception.h"
#include "engine/table/field_access.h"
#include "engine/storage/byte_io.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/record_buffer.h"

namespace vod {

void TVODBaseFieldManager::LoadMetadata(TVODStreamReader& reader) {
  FFieldDefs.LoadFromStream(reader);
  // The counters are rebuilt because the loaded list can differ in field count and initial values.
  InitLastAutoIncValues();
}

void TVODBaseFieldManager::SaveMetadata(TVODStreamWriter& writer) const {
  FFieldDefs.SaveToStream(writer);
}

void TVODBaseFieldManager::AssignFieldDefs(const TVODFieldDefs& fields) {
  FFieldDefs.Assign(fields);
  InitLastAutoIncValues();
}

void TVODBaseFieldManager::RenameField(std::string_view old_name, std::string_view new_name) {
  TVODFieldDef* f = FFieldDefs.GetFieldDefByName(old_name);
  if (!f) RaiseVOD(30343, "Field '%s' not found", std::string(old_name));
  const TVODFieldDef* other = FFieldDefs.GetFieldDefByName(new_name);
  // Finding f itself is allowed, so renaming a field to a name that already finds it does not
  // raise.
  if (other && other != f)
    RaiseVOD(30344, "Cannot rename field '%s'. Field '%s' already exists", std::string(old_name),
             std::string(new_name));
  f->FName = new_name;
}

void TVODBaseFieldManager::InitLastAutoIncValues() {
  // assign resizes and zeroes, so every non-autoinc entry is 0.
  FLastAutoIncValues.assign(static_cast<size_t>(FFieldDefs.GetCount()), 0);
  for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVODFieldDef* f = FFieldDefs.GetFieldDef(i);
    if (f->IsAutoinc()) FLastAutoIncValues[static_cast<size_t>(i)] = f->FAutoincInitialValue;
  }
}

int64_t TVODBaseFieldManager::ComputeNext(int field_no) const {
  if (field_no < 0 || field_no >= FFieldDefs.GetCount())
    RaiseVOD(30402, "Field #%d not found", field_no);
  if (field_no >= static_cast<int>(FLastAutoIncValues.size()))
    RaiseVOD(30403, "Field #%d not found", field_no);
  const TVODFieldDef* f = FFieldDefs.GetFieldDef(field_no);
  const int64_t step = f->FAutoincIncrement != 0 ? f->FAutoincIncrement : 1;
  // Added as unsigned so overflow wraps in 64 bits instead of being undefined: a last value of
  // INT64_MAX with step 1 gives INT64_MIN.
  int64_t last = static_cast<int64_t>(
      static_cast<uint64_t>(FLastAutoIncValues[static_cast<size_t>(field_no)]) +
      static_cast<uint64_t>(step));
  // Example: last 9, step 1, max 10 gives 10. The next call computes 11, past the maximum, which
  // gives the minimum itself when cycled and raises 20160 otherwise.
  if (f->FAutoincMaxValue != 0 && last > f->FAutoincMaxValue) {
    if (!f->FAutoincCycled) RaiseVOD(20160, "Autoinc max value exceeded for field '%s'", f->FName);
    last = f->FAutoincMinValue;
  }
  return last;
}

int64_t TVODBaseFieldManager::NextAutoincValue(int field_no) {
  const int64_t next = ComputeNext(field_no);
  // Committed only after ComputeNext returns, so a raise leaves the counter unchanged.
  FLastAutoIncValues[static_cast<size_t>(field_no)] = next;
  return next;
}

int64_t TVODBaseFieldManager::GetNextAutoinc(int field_no) const {
  return ComputeNext(field_no);
}

int64_t TVODBaseFieldManager::GetLastAutoinc(int field_no) const {
  if (field_no < 0 || field_no >= static_cast<int>(FLastAutoIncValues.size()))
    RaiseVOD(30403, "Field #%d not found", field_no);
  return FLastAutoIncValues[static_cast<size_t>(field_no)];
}

void TVODBaseFieldManager::ApplyDefaultValuesToRecordBuffer(uint8_t* record) const {
  for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVODFieldDef* f = FFieldDefs.GetFieldDef(i);
    // Skips fields with neither an expression nor a non-NULL default; every other field is
    // overwritten whatever it holds.
    if (!f->DefaultValueExpr() && f->DefaultValue().GetIsNull()) continue;
    SetFieldValue(FFieldDefs, i, f->NewRecordDefault(), record);
  }
}

std::vector<TVODAutoincAssignment> TVODBaseFieldManager::ApplyAutoincsToRecordBuffer(
    uint8_t* record) {
  std::vector<TVODAutoincAssignment> assigned;
  for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVODFieldDef* f = FFieldDefs.GetFieldDef(i);
    if (!f->IsAutoinc()) continue;
    uint8_t* p = record + f->MemoryOffset();
    const int width = f->MemoryDataSize();
    // Here the NULL bit is the field's own number; FFieldNoReference plays no part.
    if (IsFieldNull(record, i)) {
      const int64_t v = NextAutoincValue(i);
      // A field wider than the value (only a damaged definition) gets zeros above it.
      for (int b = 0; b < width; ++b)
        p[b] = b < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)) : 0;
      SetFieldNull(record, i, false);
      assigned.push_back({i, v});
    } else {
      uint64_t u = 0;
      // Read unsigned and zero-extended, so a 1-byte field holding 0xFF reads as 255, not -1.
      for (int b = 0; b < width && b < 8; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
      const auto v = static_cast<int64_t>(u);
      // A supplied value not above the counter neither changes it nor is reported.
      if (v > FLastAutoIncValues[static_cast<size_t>(i)]) {
        FLastAutoIncValues[static_cast<size_t>(i)] = v;
        assigned.push_back({i, v});
      }
    }
  }
  return assigned;
}

void TVODBaseFieldManager::LoadMostUpdated(const uint8_t* buffer, size_t size, size_t& offset) {
  namespace layout = most_updated_layout;
  if (offset > size || size - offset < layout::kValuesOffset)
    RaiseVOD(20164, "Invalid table header data");
  const int32_t n = get_i32(buffer + offset + layout::kCountOffset);
  // Dividing the remaining bytes, instead of multiplying n by the value size, keeps this check
  // from overflowing.
  if (n < 0 || (size - offset - layout::kValuesOffset) / layout::kValueSize < static_cast<size_t>(n))
    RaiseVOD(20164, "Invalid table header data");
  const size_t values = offset + layout::kValuesOffset;
  // Only min(n, field count) values are taken; counters beyond n keep their current values.
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(FLastAutoIncValues.size()); ++i)
    FLastAutoIncValues[static_cast<size_t>(i)] =
        get_i64(buffer + values + layout::kValueSize * static_cast<size_t>(i));
  // The offset moves past all n stored values, including the ones skipped.
  offset += layout::counters_offset(static_cast<size_t>(n));
}

void TVODBaseFieldManager::SaveMostUpdated(std::vector<uint8_t>& buffer, size_t& offset) const {
  namespace layout = most_updated_layout;
  const size_t need = offset + layout::counters_offset(FLastAutoIncValues.size());
  // The buffer grows to fit but never shrinks, and bytes before offset are kept.
  if (buffer.size() < need) buffer.resize(need);
  put_i32(buffer.data() + offset + layout::kCountOffset,
          static_cast<int32_t>(FLastAutoIncValues.size()));
  size_t at = offset + layout::kValuesOffset;
  for (int64_t v : FLastAutoIncValues) {
    put_i64(buffer.data() + at, v);
    at += layout::kValueSize;
  }
  offset = need;
}

}  // namespace vod
