/*
 * Stores result rows as serialised values appended to one temporary stream, remembering where each
 * row starts, and reads them back one row at a time. AppendRow writes a row at the stream's end;
 * First and Next move FCurrent, and Load seeks to that row's offset and decodes one value per
 * column into FValues, which Values and the field accessors return.
 */
#include "engine/api/sql/result_cursor.h"

#include <strings.h>

#include "engine/api/sql/sql_errors.h"
#include "engine/storage/scope_guard.h"
#include "engine/table/metadata_stream.h"

namespace vod::sql {

TVODResultCursor::TVODResultCursor(std::vector<TVODResultColumn> columns)
    : FColumns(std::move(columns)) {}

void TVODResultCursor::AppendRow(const std::vector<TVODVariant>& values) {
  // The end of the stream before writing is where this row starts.
  const int64_t offset = FRows.Seek(0, TSeekOrigin::soEnd);
  TVODStreamWriter writer(FRows);
  for (const TVODVariant& v : values) v.SaveToStream(writer);
  // Counted only once whole: a row the temporary file failed to take raises and is not one.
  FRowOffsets.push_back(offset);
}

void TVODResultCursor::First() {
  FCurrent = 0;
  Load();
}

void TVODResultCursor::Next() {
  // Next at the end does nothing, so FCurrent never passes RecordCount.
  if (Eof()) return;
  ++FCurrent;
  Load();
}

void TVODResultCursor::Load() {
  FValues.clear();
  if (Eof()) return;
  FRows.Seek(FRowOffsets[static_cast<size_t>(FCurrent)], TSeekOrigin::soBeginning);
  TVODStreamReader reader(FRows);
  // A row that cannot be read back raises and leaves no values: none of them is the row's.
  ScopeFailure drop([this] { FValues.clear(); });
  // Exactly one value per column is read back, so every appended row must have held that many.
  FValues.resize(FColumns.size());
  for (TVODVariant& v : FValues) v.LoadFromStream(reader);
}

const std::vector<TVODVariant>& TVODResultCursor::Values() const {
  if (Eof()) RaiseVOD(10026, "Cannot retrieve record");
  return FValues;
}

const TVODVariant& TVODResultCursor::FieldValue(int column) const {
  const auto& values = Values();
  if (column < 0 || static_cast<size_t>(column) >= values.size())
    RaiseVOD(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", column,
             static_cast<int>(values.size()));
  return values[static_cast<size_t>(column)];
}

const TVODVariant& TVODResultCursor::FieldByName(std::string_view name) const {
  // Lengths must match before the case-blind compare; with duplicate names the first column wins.
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name.size() == name.size() &&
        strncasecmp(FColumns[i].Name.data(), name.data(), name.size()) == 0)
      return FieldValue(static_cast<int>(i));
  RaiseVOD(30115, kFieldNotFound, std::string(name));
}

}  // namespace vod::sql
