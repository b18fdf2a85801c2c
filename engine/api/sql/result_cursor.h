// The result of a SELECT: a read-only snapshot of the selected columns of the rows that passed.
// Rows are serialised into a temporary stream, which stays in memory while small and moves to a
// temporary file when large; later changes of the table do not show in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/temporary_stream.h"
#include "engine/table/vod_variant.h"

namespace vod::sql {

struct TVODResultColumn {
  std::string Name;
  TVODBaseFieldType Type = bftUnknown;
};

class TVODResultCursor {
 public:
  explicit TVODResultCursor(std::vector<TVODResultColumn> columns);

  const std::vector<TVODResultColumn>& Columns() const { return FColumns; }
  int64_t RecordCount() const { return static_cast<int64_t>(FRowOffsets.size()); }

  // Filling, before reading: one value per column.
  void AppendRow(const std::vector<TVODVariant>& values);

  // Navigation: First stands on the first row (Eof when there is none), Next on the following.
  void First();
  void Next();
  bool Eof() const { return FCurrent >= RecordCount(); }
  // Values of the current row ("Cannot retrieve record", 10026, past the end).
  const std::vector<TVODVariant>& Values() const;
  const TVODVariant& FieldValue(int column) const;
  // Without regard to case ("Field '%s' not found", 30115).
  const TVODVariant& FieldByName(std::string_view name) const;

 private:
  void Load();

  std::vector<TVODResultColumn> FColumns;
  TVODTemporaryStream FRows;
  std::vector<int64_t> FRowOffsets;
  int64_t FCurrent = 0;
  std::vector<TVODVariant> FValues;
};

}  // namespace vod::sql
