/*
 * Copies a SQL result into memory and serves it through the cursor interface, read-only. The
 * constructor walks the result once, casts stream-only values to text and measures each column's
 * longest text, then adds one field per column and computes the record layout. Navigation moves
 * FPosition over the stored rows, and FillBuffer writes the current row into a record buffer with
 * a bookmark carrying its index. Every change operation raises instead of running.
 */
#include "engine/api/query_result_cursor.h"

#include <algorithm>

#include "engine/storage/vod_exception.h"
#include "engine/table/record_buffer.h"

namespace vod {

namespace {

// Result columns of a type a record holds only through blob streams come as text.
TVODBaseFieldType RecordType(TVODBaseFieldType type) {
  // Stream-only types map to varchar kinds so the value can be stored inside the record buffer; a
  // wide clob keeps its width as a wide varchar.
  if (type == bftClob || type == bftBlob) return bftVarchar;
  if (type == bftWideClob) return bftWideVarchar;
  return type;
}

}  // namespace

TVODResultDataCursor::TVODResultDataCursor(sql::TVODResultCursor& result) {
  const std::vector<sql::TVODResultColumn>& columns = result.Columns();
  // Lengths start at 1, so a string column of an empty result, or one holding only empty values,
  // still gets a field length of at least one.
  std::vector<int32_t> lengths(columns.size(), 1);
  for (result.First(); !result.Eof(); result.Next()) {
    FRows.push_back(result.Values());
    for (size_t i = 0; i < columns.size(); ++i) {
      TVODVariant& value = FRows.back()[i];
      // Values of remapped columns are cast so the stored row matches the field type; nulls are
      // left as they are.
      if (RecordType(columns[i].Type) != columns[i].Type && !value.GetIsNull())
        value.Cast(RecordType(columns[i].Type));
      // Example: values "ab" and "abcde" leave length 5, the size the field is defined with.
      lengths[i] = std::max(lengths[i], value.StrLen());
    }
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    TVODFieldDef* field = FFieldDefs.AddCreated();
    field->FName = columns[i].Name;
    const TVODBaseFieldType type = RecordType(columns[i].Type);
    // Only string types take a size; an integer column gets 0.
    field->SetFieldDefDataType(type, IsStringType(type) ? lengths[i] : 0);
  }
  FReadOnly = true;
  FIsOpen = true;
  // Runs after the loop, once every field def has been added.
  ComputeRecordGeometry();
}

void TVODResultDataCursor::RaiseReadOnly() const {
  RaiseVOD(10032, "Dataset is in read only mode");
}

void TVODResultDataCursor::CreateTable(const TVODFieldDefs&, const TVODIndexDefs&,
                                       const TVODConstraintDefs&) {
  RaiseReadOnly();
}
void TVODResultDataCursor::DeleteTable() { RaiseReadOnly(); }
void TVODResultDataCursor::EmptyTable() { RaiseReadOnly(); }
void TVODResultDataCursor::RenameTable(std::string_view) { RaiseReadOnly(); }
void TVODResultDataCursor::InternalInsert() { RaiseReadOnly(); }
void TVODResultDataCursor::InternalEdit() { RaiseReadOnly(); }
void TVODResultDataCursor::InternalPost(uint8_t*, bool, const uint8_t*) { RaiseReadOnly(); }
void TVODResultDataCursor::InternalDelete(const uint8_t*) { RaiseReadOnly(); }
void TVODResultDataCursor::ApplyDistinct(int) { RaiseVOD(30058, "Not implemented yet"); }

void TVODResultDataCursor::ActivateFilters(std::unique_ptr<TVODRecordFilter>) {
  RaiseVOD(30058, "Not implemented yet");
}

bool TVODResultDataCursor::FindKey(const uint8_t*, int, TVODSearchCondition) {
  RaiseVOD(20258,
           "No active index is set for Key search. Set Table.IndexName to the index on search "
           "fields.");
}

TVODStream& TVODResultDataCursor::InternalCreateBlobStream(uint8_t*, int, TVODBLOBOpenMode) {
  RaiseVOD(30058, "Not implemented yet");
}

void TVODResultDataCursor::InternalInitRecord(uint8_t* buffer, bool) {
  InitNewRecord(FFieldDefs, buffer);
  SetBookmark(buffer, TVODBookmark{});
}

void TVODResultDataCursor::FillBuffer(uint8_t* buffer) const {
  InitNewRecord(FFieldDefs, buffer);
  // FPosition is inside [0, row count) here, because GetRecordBuffer checks both ends before
  // calling.
  const std::vector<TVODVariant>& row = FRows[static_cast<size_t>(FPosition)];
  for (int i = 0; i < FFieldDefs.GetCount(); ++i)
    SetFieldValue(i, row[static_cast<size_t>(i)], buffer);
  // The bookmark carries the zero-based row index.
  SetBookmark(buffer, {{static_cast<int32_t>(FPosition), 0}, kBookmarkCurrent});
}

TVODGetRecordResult TVODResultDataCursor::GetRecordBuffer(uint8_t* buffer,
                                                          TVODGetRecordMode mode) {
  const auto count = static_cast<int64_t>(FRows.size());
  // With 3 rows, Next from position 2 gives 3 and returns EOF; further Next calls stay at 3. Prior
  // from 0 gives -1 and returns BOF.
  if (mode == grmNext) FPosition = std::min(FPosition + 1, count);
  if (mode == grmPrior) FPosition = std::max<int64_t>(FPosition - 1, -1);
  if (FPosition < 0) return grrBOF;
  if (FPosition >= count) return grrEOF;
  FillBuffer(buffer);
  return grrOK;
}

void TVODResultDataCursor::SetRecNo(int64_t recNo) {
  // Record numbers are one-based: recNo 1 sets position 0. Values out of range clamp to -1 (before
  // the first row) or to the row count (after the last).
  FPosition = std::clamp<int64_t>(recNo - 1, -1, static_cast<int64_t>(FRows.size()));
}

int64_t TVODResultDataCursor::GetRecNo() {
  // Off a row, at BOF or EOF, the record number is 0.
  return FPosition >= 0 && FPosition < static_cast<int64_t>(FRows.size()) ? FPosition + 1 : 0;
}

}  // namespace vod
