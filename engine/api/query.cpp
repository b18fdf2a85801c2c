/*
 * Runs SQL text against the tables of the query's database and exposes any result rows as a
 * read-only dataset. SetSQL joins the lines into FText and rescans them for :name parameters,
 * keeping the values of parameters whose names remain. Prepare only checks that there is text.
 * RunStatement executes through a provider that opens tables on the database's session and passes
 * parameter values by name. CreateCursor keeps the rows for the dataset; ExecSQL keeps only the
 * affected-row count.
 */
#include "engine/api/query.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/api/database.h"
#include "engine/api/database_error.h"
#include "engine/api/query_result_cursor.h"
#include "engine/api/sql/cursor_provider.h"
#include "engine/api/sql/sql_processor.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/meta_object_def.h"

namespace vod {

namespace {

// Statements reach the tables of the query's database through it.
class DatabaseCursorProvider : public TVODCursorProvider {
 public:
  explicit DatabaseCursorProvider(TVODLocalSession& handle) : FHandle(handle) {}
  std::unique_ptr<TVODLocalCursor> OpenCursor(std::string_view tableName) override {
    std::unique_ptr<TVODLocalCursor> cursor = FHandle.NewCursor(tableName);
    // Each table is opened before the statement gets its cursor.
    cursor->OpenTableByFieldDefs();
    return cursor;
  }

 private:
  TVODLocalSession& FHandle;
};

bool IsNameChar(char c) {
  // Bytes from 0x80 up count as name characters, so UTF-8 letters continue a name.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

TVODQuery::TVODQuery(std::string_view name) : TVODDataSet(name) {}

TVODQuery::~TVODQuery() {
  try {
    Close();
  } catch (...) {
    // The result rows are dropped with the query.
  }
}

void TVODQuery::SetSQL(std::vector<std::string> lines) {
  Close();
  UnPrepare();
  FSQL = std::move(lines);
  ParseParams();
}

void TVODQuery::SetSQLText(std::string_view text) {
  SetSQL({std::string(text)});
}

void TVODQuery::SetParamCheck(bool value) {
  FParamCheck = value;
  ParseParams();
}

void TVODQuery::ParseParams() {
  FText.clear();
  for (size_t i = 0; i < FSQL.size(); ++i) {
    // Lines are joined with CRLF.
    if (i > 0) FText += "\r\n";
    FText += FSQL[i];
  }
  std::vector<TVODParam> params;
  if (FParamCheck) {
    char quote = 0;
    for (size_t i = 0; i < FText.size(); ++i) {
      const char c = FText[i];
      if (quote != 0) {
        // Inside single quotes a colon is text, not a parameter.
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'') {
        quote = c;
        continue;
      }
      // '":"' stays as it stands.
      if (c == '"' && FText.compare(i, 3, "\":\"") == 0) {
        i += 2;
        continue;
      }
      // A colon followed by a name character starts a parameter. "a = :id1 AND b = :id1" yields
      // one parameter, id1.
      if (c != ':' || i + 1 >= FText.size() || !IsNameChar(FText[i + 1])) continue;
      size_t end = i + 1;
      while (end < FText.size() && IsNameChar(FText[end])) ++end;
      const std::string name = FText.substr(i + 1, end - i - 1);
      const bool known = std::any_of(params.begin(), params.end(),
                                     [&](const TVODParam& p) { return SameName(p.Name, name); });
      if (!known) {
        // A new parameter starts unset; the lookup in RunStatement skips unset values and answers
        // not found.
        TVODParam param{name, TVODVariant()};
        // A parameter of the same name keeps the value it had.
        for (const TVODParam& old : FParams)
          if (SameName(old.Name, name)) param.Value = old.Value;
        params.push_back(std::move(param));
      }
      // The loop's increment then resumes just after the name.
      i = end - 1;
    }
  }
  FParams = std::move(params);
}

TVODParam& TVODQuery::ParamByName(std::string_view name) {
  for (TVODParam& param : FParams)
    if (SameName(param.Name, name)) return param;
  RaiseDatabaseErrorFmt(Name(), "Parameter '%s' not found", std::string(name));
}

void TVODQuery::Prepare() {
  if (FSQL.empty() || FText.empty()) RaiseVOD(20034, "No SQL statement available");
  // A one-character text is refused as well.
  if (FText.size() < 2) RaiseVOD(30142, "No SQL statement available");
  FPrepared = true;
}

void TVODQuery::UnPrepare() {
  FPrepared = false;
}

void TVODQuery::RunStatement(bool forRows) {
  if (!FPrepared) Prepare();
  TVODLocalSession* handle = Database()->Handle();
  if (handle == nullptr) RaiseVOD(20001, "Error creating table handle");
  DatabaseCursorProvider provider(*handle);
  const sql::TVODParameterLookup lookup = [this](std::string_view name) -> std::optional<TVODVariant> {
    for (const TVODParam& param : FParams)
      if (SameName(param.Name, name) && param.Value.DataType() != bftUnknown) return param.Value;
    return std::nullopt;
  };
  // With ParamCheck off, no lookup is passed at all.
  sql::TVODSQLResult result = sql::ExecuteSQL(provider, FText, FParamCheck ? lookup : nullptr);
  FRowsAffected = result.RowsAffected;
  // ExecSQL needs only the count, so a statement without rows is fine there.
  if (!forRows) return;
  if (result.Rows == nullptr) RaiseDatabaseError(Name(), "Error creating cursor handle");
  FResult = std::move(result.Rows);
}

std::unique_ptr<TVODCursor> TVODQuery::CreateCursor() {
  TVODDatabase& database = *Database();
  // No repair question may interrupt a statement.
  const bool silent = database.SilentMode();
  database.SetSilentMode(true);
  // Puts silent mode back even when RunStatement throws.
  struct Restore {
    TVODDatabase& Database;
    bool Silent;
    ~Restore() { Database.SetSilentMode(Silent); }
  } restore{database, silent};
  RunStatement(true);
  auto cursor = std::make_unique<TVODResultDataCursor>(*FResult);
  // Result rows cannot be edited through the dataset.
  SetReadOnlyState(true);
  return cursor;
}

void TVODQuery::BeforeCursorClose() {
  // The rows are freed with the cursor, and the next open prepares again.
  FResult.reset();
  UnPrepare();
}

void TVODQuery::ExecSQL() {
  if (Active())
    RaiseDatabaseError(Name(), "Cannot perform this operation on an open dataset");
  RequireDatabaseName();
  SetDBFlag(dbfExecuting, true);
  // The executing flag is cleared even when the statement throws.
  struct Release {
    TVODQuery& Query;
    ~Release() { Query.SetDBFlag(dbfExecuting, false); }
  } release{*this};
  RunStatement(false);
}

}  // namespace vod
