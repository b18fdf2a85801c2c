// The inspector's names for the structural check, which lives with the engine's inspection code
// so that the conversion can check its result before publishing it.
#pragma once

#include "engine/api/diagnostics/database_check.h"

namespace tools {

using vod::inspect::CheckDatabase;
using vod::inspect::CheckResult;

}  // namespace tools
