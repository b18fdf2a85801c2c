/*
 * Runs the engine's structural check on a database file and returns only its list of problems.
 */
#include "conversion/run/database_seam.h"

#include "engine/api/diagnostics/database_check.h"

namespace conversion::run {

std::vector<std::string> DatabaseOpener::Check(const std::filesystem::path& file) {
  return vod::inspect::CheckDatabase(file.string()).Problems;
}

}  // namespace conversion::run
