// The rows of a database file's tables, in physical order or in the order of an index: as JSON
// ({"tables": {NAME: {"fields", "indexes", "record_count", "rows"}}}) or as text for people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/lib/value_format.h"

namespace tools {

struct DumpOptions {
  std::vector<std::string> tables;  // UTF-8 names; empty: every table
  std::string index;                // read in the order of this index; empty: physical order
  bool json = false;
};

// Raises when a table or the index is unknown or the file cannot be read.
void dump_database(const std::string& path, const DumpOptions& options, std::ostream& out);
// The JSON document of dump_database.
Json dump_database_json(const std::string& path, const DumpOptions& options);

}  // namespace tools
