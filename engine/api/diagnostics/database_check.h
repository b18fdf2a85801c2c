// The consistency check of a database file, behind the inspector's `check` and the conversion's
// look at its result before publishing: every structure is walked from the prologue and the
// system directory down to records, index entries and blob values, and every page is accounted
// for against the allocation maps. Nothing is written.
#pragma once

#include <string>
#include <vector>

namespace vod::inspect {

struct CheckResult {
  std::vector<std::string> Problems;
  int TableCount = 0;
  long long RecordCount = 0;
  long long PagesInUse = 0;
};

// Never raises for a damaged file: whatever cannot be read becomes a problem.
CheckResult CheckDatabase(const std::string& path);

}  // namespace vod::inspect
