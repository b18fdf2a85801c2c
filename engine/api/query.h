// The query dataset: one SQL statement of the engine's subset, given as text lines. Open runs a
// statement that returns rows and shows them as the dataset's rows; ExecSQL runs one that
// returns none (the query must be closed) and remembers the rows it affected. With ParamCheck
// on, every colon followed by a name becomes a parameter, set through ParamByName.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/dataset.h"
#include "engine/api/sql/result_cursor.h"
#include "engine/table/vod_variant.h"

namespace vod {

struct TVODParam {
  std::string Name;
  TVODVariant Value;
};

class TVODQuery : public TVODDataSet {
 public:
  explicit TVODQuery(std::string_view name = {});
  ~TVODQuery() override;

  const std::vector<std::string>& SQL() const { return FSQL; }
  // Closes the query, drops the prepared statement and parses the parameters.
  void SetSQL(std::vector<std::string> lines);
  // One statement as one line.
  void SetSQLText(std::string_view text);
  // The statement text after parameter parsing.
  const std::string& Text() const { return FText; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value);
  std::vector<TVODParam>& Params() { return FParams; }
  // "Parameter '%s' not found" for a name the statement lacks.
  TVODParam& ParamByName(std::string_view name);

  // The query must be closed.
  void ExecSQL();
  // Rows the last execution affected; -1 until known.
  int64_t RowsAffected() const { return FRowsAffected; }
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  bool IsQuery() const override { return true; }

 protected:
  std::unique_ptr<TVODCursor> CreateCursor() override;
  void BeforeCursorClose() override;

 private:
  void ParseParams();
  void RunStatement(bool forRows);

  std::vector<std::string> FSQL;
  std::string FText;
  std::vector<TVODParam> FParams;
  // The rows of the last SELECT while the query is open.
  std::unique_ptr<sql::TVODResultCursor> FResult;
  bool FPrepared = false;
  bool FParamCheck = true;
  int64_t FRowsAffected = -1;
};

}  // namespace vod
