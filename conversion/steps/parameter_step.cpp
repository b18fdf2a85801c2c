#include "conversion/steps/parameter_step.h"

#include <cstdint>
#include <exception>

#include "conversion/mapping_inventory.h"
#include "conversion/run/execute_sql.h"
#include "conversion/run/step_table.h"

namespace conversion::steps {

bool PrepareParametres(run::ConversionRun& run) {
  const run::StepInfo& step = run::step_info(16);
  run.View().StepStarted(step);
  run.View().ProcessMessages();
  const auto& rows = parameter_rows();
  run.View().RecordCount(static_cast<std::int64_t>(rows.size()));
  std::int64_t position = 0;
  try {
    for (const ParameterRow& row : rows) {
      run::ExecuteSQL(run, run::kDestinationDatabase, parameter_insert_statement(row), &position);
      run.Counters().CountWritten(step.number, step.destination);
    }
  } catch (const std::exception& e) {
    // A parameter row missing is a new dossier the program would not work with: the run fails.
    run.NoteFailure(e.what());
    return false;
  }
  return true;
}

}  // namespace conversion::steps
