// One SELECT on a database file opened read-only, for the inspector: the result as JSON
// ({"columns": [...], "rows": [[...], ...]}, values in the forms of the dump) or as a table for
// people. Any other statement is refused before the file is opened.
#pragma once

#include <ostream>
#include <string>

#include "tools/lib/value_format.h"

namespace tools {

// Raises std::runtime_error for a text that is not one SELECT, and the engine's errors.
Json select_json(const std::string& path, const std::string& sql);
void print_select(const std::string& path, const std::string& sql, bool json, std::ostream& out);

}  // namespace tools
