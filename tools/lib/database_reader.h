// The inspector's names for the read-only database reader (see engine/api/diagnostics).
#pragma once

#include "engine/api/diagnostics/database_reader.h"

namespace tools {

using vod::inspect::DatabaseReader;
using vod::inspect::DecodeBlobValue;
using vod::inspect::kReadSession;
using vod::inspect::TableReader;

}  // namespace tools
