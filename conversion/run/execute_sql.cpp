/*
 * Runs one statement through a short-lived query dataset. When a position is given, it then
 * advances the table bar and paces the window as step 16 does.
 */
#include "conversion/run/execute_sql.h"

#include "conversion/run/step_table.h"
#include "engine/api/query.h"

namespace conversion::run {

namespace {
constexpr int kStatementStep = 16;  // the step whose pause follows each statement
}

void ExecuteSQL(ConversionRun& run, std::string_view database_name, std::string_view statement,
                std::int64_t* position) {
  {
    // Scoped so the query is destroyed before the view is touched; a raised error skips all
    // progress.
    vod::TVODQuery query("qExecuteSQL");
    query.SetDatabaseName(database_name);
    query.SetSQLText(statement);
    query.ExecSQL();
  }
  if (!position) return;
  run.View().RecordPosition(++*position);
  run.View().ProcessMessages();
  run.View().Pause(step_info(kStatementStep).fixed_pause_ms);
}

}  // namespace conversion::run
