// Step 16, PrepareParametres: the fourteen counter rows of Param, one SQL statement each. Param
// is not emptied; the rows the template holds stay.
#pragma once

#include "conversion/run/conversion_run.h"

namespace conversion::steps {

// True when every statement ran; false at the first that failed (the rows before it stay, the
// error is noted for the run's outcome).
bool PrepareParametres(run::ConversionRun& run);

}  // namespace conversion::steps
