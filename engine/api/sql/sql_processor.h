// Runs an SQL text of the subset: its commands in order, each a SELECT or an INSERT ... VALUES,
// through cursors that a provider opens by table name. The rows-affected counts of the commands
// add up; the result rows are those of the last command when it is a SELECT.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/api/sql/cursor_provider.h"
#include "engine/api/sql/lexer.h"
#include "engine/api/sql/result_cursor.h"

namespace vod::sql {

struct TVODSQLResult {
  int64_t RowsAffected = 0;
  std::unique_ptr<TVODResultCursor> Rows;  // null unless the last command is a SELECT
};

// "No SQL statement available" (20034) for an empty text; the parser's, the cursors' and the
// evaluation's errors otherwise. An INSERT that fails on a row keeps the rows before it.
TVODSQLResult ExecuteSQL(TVODCursorProvider& provider, std::string_view text,
                         const TVODParameterLookup& parameters = nullptr);

}  // namespace vod::sql
