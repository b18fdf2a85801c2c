/*
 * Runs an SQL text against cursors that a provider opens by table name. ExecuteSQL lexes the text
 * into commands and parses every one into a statement before running any. It then runs them in
 * order. A SELECT goes to RunSelect, which builds a TVODResultCursor. An INSERT goes to RunInsert,
 * which posts one record per VALUES row and returns the count. RunSelect asks ServingIndex for the
 * index whose key range best confines the WHERE clause, and filters through a
 * TVODExpressionFilter. RaiseCursorError turns a cursor's failed post into the engine error.
 */
#include "engine/api/sql/sql_processor.h"

#include <algorithm>
#include <charconv>

#include "engine/api/sql/cursor_access.h"
#include "engine/api/sql/expression_filter.h"
#include "engine/api/sql/index_range.h"
#include "engine/api/sql/parser.h"

namespace vod::sql {
namespace {

// A check failure's message ends with this mark and its native code; it is searched from the end
// so an earlier occurrence in the text is ignored.
constexpr std::string_view kNativeErrorMark = " - Native error: ";

// The engine error a cursor's error code stands for, in the datasets' form.
[[noreturn]] void RaiseCursorError(const TVODLocalCursor& cursor) {
  // Indexed by -code - 1, so code -1 takes the first text and -13 the last; for example code -2
  // gives "Error updating record".
  static constexpr std::string_view kTexts[] = {
      "Error adding record", "Error updating record", "Error deleting record",
      "Error updating record - record was modified by other process",
      "Error deleting record - record was modified by other process",
      "Error updating record - record was deleted by other process",
      "Error deleting record - record was deleted by other process", "",
      "Cannot update record in temporary mode", "Cannot delete record in temporary mode",
      "Cannot cancel operation in temporary mode", "Record is locked", "Table is locked"};
  const int32_t code = cursor.FErrorCode;
  std::string text;
  // Stays the cursor code unless a native number is found; from_chars leaves it unchanged when no
  // digits follow the mark.
  int native = code;
  if (code == ceCheckFailed) {
    // The check's own message, carrying its native code.
    text = cursor.FErrorMessage;
    if (const size_t at = text.rfind(kNativeErrorMark); at != std::string::npos) {
      std::string_view number = std::string_view(text).substr(at + kNativeErrorMark.size());
      while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
      std::from_chars(number.data(), number.data() + number.size(), native);
      // Cuts the message at the mark, so the raised text carries the check's wording without the
      // native part.
      text.resize(at);
    }
  } else if (code <= -1 && code >= -13) {
    text = kTexts[-code - 1];
  }
  RaiseVOD(native, "Zirezadu Engine Error # %d %s", code, text);
}

// Frees a record buffer's cursor-side state on every path.
class RecordBuffer {
 public:
  // Takes its bytes from the cursor, and the destructor hands the same data pointer back. Copying
  // is deleted so the free happens exactly once.
  explicit RecordBuffer(TVODLocalCursor& cursor)
      : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
  ~RecordBuffer() { FCursor.FreeRecordBuffer(FBuffer.data()); }
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  uint8_t* Data() { return FBuffer.data(); }

 private:
  TVODLocalCursor& FCursor;
  std::vector<uint8_t> FBuffer;
};

// The index whose key range confines the condition most, null when none does.
const TVODIndexDef* ServingIndex(const TVODExpression& where, const TVODCursor& cursor) {
  // An index counts only when FindKeyRange finds a range for it, scored by start plus end columns.
  // For example, a range of 1 start and 1 end (2) beats one of 1 start only (1). The strict
  // comparison keeps the earlier index on a tie and never picks an index scoring 0.
  const TVODIndexDef* best = nullptr;
  int bestColumns = 0;
  const TVODIndexDefs& indexes = IndexDefs(cursor);
  for (int i = 0; i < indexes.GetCount(); ++i) {
    const TVODIndexDef* index = indexes.GetIndexDef(i);
    TVODKeyRange range;
    if (!FindKeyRange(where, cursor, *index, range)) continue;
    const int columns = range.StartFieldCount + range.EndFieldCount;
    if (columns > bestColumns) {
      best = index;
      bestColumns = columns;
    }
  }
  return best;
}

std::unique_ptr<TVODResultCursor> RunSelect(TVODCursorProvider& provider,
                                            TVODSelectStatement& select) {
  std::unique_ptr<TVODLocalCursor> cursor = provider.OpenCursor(select.TableName);
  std::vector<TVODResultColumn> columns;
  std::vector<const TVODExprNode*> values;  // null: the row's own field of that column
  std::vector<int> fieldNos;
  // An item without a value is a star: it expands to every visible field, read by field number.
  // Expression items get field number -1, and a column type only when the expression is a bare
  // field.
  for (TVODSelectItem& item : select.Items) {
    if (!item.Value) {
      for (int i = 0; i < VisibleFieldCount(*cursor); ++i) {
        columns.push_back({VisibleField(*cursor, i).FName, VisibleField(*cursor, i).BaseFieldType()});
        values.push_back(nullptr);
        fieldNos.push_back(i);
      }
      continue;
    }
    // Bound before the cast so a field node knows its field type.
    BindNode(*item.Value, *cursor);
    const auto* field = dynamic_cast<const TVODExprNodeField*>(item.Value.get());
    columns.push_back({item.Name, field != nullptr ? field->FieldType() : bftUnknown});
    values.push_back(item.Value.get());
    fieldNos.push_back(-1);
  }

  // A WHERE clause that an index confines is walked in that index's range; the rows are then
  // put back in the table's natural order, which is that of their addresses.
  const TVODIndexDef* index = nullptr;
  if (select.Where) {
    select.Where->Bind(*cursor);
    index = ServingIndex(*select.Where, *cursor);
    if (index != nullptr) cursor->SetIndexName(index->FName);
    // The WHERE expression is moved into the filter, so the statement no longer holds it after
    // this; the index is chosen before the move.
    cursor->SetSQLFilter(std::make_unique<TVODExpressionFilter>(std::move(select.Where), *cursor));
  }

  auto result = std::make_unique<TVODResultCursor>(columns);
  // Filled only when an index serves the WHERE; otherwise rows go straight into the result.
  std::vector<std::pair<TVODPageItemID, std::vector<TVODVariant>>> indexed;
  RecordBuffer buffer(*cursor);
  // One buffer and one row vector are reused for every record read.
  std::vector<TVODVariant> row(columns.size());
  cursor->InternalFirst();
  // Reads forward until the cursor answers anything but grrOK.
  while (cursor->GetRecordBuffer(buffer.Data(), grmNext) == grrOK) {
    const TVODRow at{cursor.get(), buffer.Data()};
    for (size_t c = 0; c < columns.size(); ++c)
      row[c] = values[c] ? values[c]->Evaluate(at) : cursor->GetFieldValue(fieldNos[c], buffer.Data());
    if (index != nullptr) indexed.emplace_back(cursor->GetBookmark(buffer.Data()).RecordID, row);
    else result->AppendRow(row);
  }
  // Sorting by record ID restores the table's natural order. Without an index the vector is empty
  // and this and the next loop do nothing.
  std::sort(indexed.begin(), indexed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : indexed) result->AppendRow(entry.second);
  // Leaves the result positioned on its first row.
  result->First();
  return result;
}

int64_t RunInsert(TVODCursorProvider& provider, const TVODInsertStatement& insert) {
  std::unique_ptr<TVODLocalCursor> cursor = provider.OpenCursor(insert.TableName);
  std::vector<int> targets;
  // Empty when the INSERT names no columns; values then fill fields 0, 1, 2 and so on.
  for (const std::string& column : insert.Columns) targets.push_back(cursor->FieldNoByName(column));
  int64_t rows = 0;
  for (size_t r = 0; r < insert.Rows.size(); ++r) {
    const auto& values = insert.Rows[r];
    const int fieldCount = VisibleFieldCount(*cursor);
    // Only checked without a column list; for example, 5 values into a 4-field table raise at that
    // row's position.
    if (targets.empty() && values.size() > static_cast<size_t>(fieldCount))
      RaiseAt(kTooManyValuesCode, kTooManyValues, insert.RowPositions[r],
              static_cast<int>(values.size()), fieldCount);
    RecordBuffer buffer(*cursor);
    // The buffer is initialised and the cursor put into insert mode before any field is set.
    cursor->InternalInitRecord(buffer.Data(), true);
    cursor->InternalInsert();
    try {
      for (size_t i = 0; i < values.size(); ++i) {
        const int fieldNo = targets.empty() ? static_cast<int>(i) : targets[i];
        // Evaluated against an empty row, so a value cannot draw on fields of the record.
        const TVODVariant value = values[i]->Evaluate(TVODRow{});
        // A null value is stored as a null of the field's base type rather than the value's own
        // type.
        if (value.GetIsNull())
          cursor->SetFieldValue(fieldNo, TVODVariant(VisibleField(*cursor, fieldNo).BaseFieldType()),
                                buffer.Data());
        else
          cursor->SetFieldValue(fieldNo, value, buffer.Data());
      }
      cursor->InternalPost(buffer.Data(), true, nullptr);
      // A failed post raises here, which lands in the catch below so the insert is cancelled
      // before the error leaves.
      if (cursor->FErrorCode != ceNone) RaiseCursorError(*cursor);
    } catch (...) {
      // The failing row is dropped; the rows before it stay.
      cursor->InternalCancel(buffer.Data(), true);
      throw;
    }
    // Counted only after a successful post.
    ++rows;
  }
  return rows;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

TVODSQLResult ExecuteSQL(TVODCursorProvider& provider, std::string_view text,
                         const TVODParameterLookup& parameters) {
  // Empty text and text of only spaces, tabs and line breaks both count as blank.
  if (IsBlank(text)) RaiseVOD(20034, kNoSQLStatement);
  const TVODLexer lexer(text, parameters);
  if (lexer.Commands().empty()) RaiseVOD(30145, kBlankCommand);
  // Every command is parsed before any runs, so that a typo in a later one changes nothing.
  std::vector<TVODStatement> statements;
  for (const TVODTokenList& command : lexer.Commands())
    statements.push_back(TVODSQLParser(command, false, false).ParseStatement());
  TVODSQLResult result;
  for (TVODStatement& statement : statements) {
    // Cleared per statement, so a SELECT followed by an INSERT returns no rows.
    result.Rows.reset();
    if (auto* select = std::get_if<TVODSelectStatement>(&statement)) {
      result.Rows = RunSelect(provider, *select);
    } else {
      // Counts of every INSERT add up; SELECTs add nothing.
      result.RowsAffected += RunInsert(provider, std::get<TVODInsertStatement>(statement));
    }
  }
  return result;
}

}  // namespace vod::sql
