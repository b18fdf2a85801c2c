// ExecuteSQL: one SQL statement that returns no rows, run on one of the run's databases through
// a query dataset. With progress, the table bar then moves one place on, the window's messages
// are processed and the run pauses as step 16 does after each statement.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/run/conversion_run.h"

namespace conversion::run {

// `position` is the table bar's position, moved on after a successful statement; null runs the
// statement without progress. Raises the engine's error.
void ExecuteSQL(ConversionRun& run, std::string_view database_name, std::string_view statement,
                std::int64_t* position);

}  // namespace conversion::run
