// The run's databases as the engine's database components: "dbnSource" and "dbnDestination" in
// the default session, set as the conversion form sets them, with the engine's repair question
// put to the run's view.
#pragma once

#include <memory>

#include "conversion/run/database_seam.h"

namespace conversion::run {

std::unique_ptr<DatabaseOpener> make_engine_databases();

}  // namespace conversion::run
