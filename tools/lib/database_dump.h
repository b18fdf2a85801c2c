// The rows of a database file's tables, in physical order or in the order of an index: as JSON
// ({"tables": {NAME: {"fields", "indexes", "record_count", "rows"}}}) or as text for people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/lib/value_format.h"

namespace tools {

struct DumpOptions {
  std::vector<std::string> Tables;  // UTF-8 names; empty: every table
  std::string Index;                // read in the order of this index; empty: physical order
  bool Json = false;
};

// Raises when a table or the index is unknown or the file cannot be read.
void DumpDatabase(const std::string& path, const DumpOptions& options, std::ostream& out);
// The JSON document of DumpDatabase.
Json DumpDatabaseJson(const std::string& path, const DumpOptions& options);

}  // namespace tools
