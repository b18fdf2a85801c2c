// How statement execution reaches tables: it asks for an open cursor on a table by name. The
// datasets of a query implement it over their database; tests implement it over a database file.
#pragma once

#include <memory>
#include <string_view>

#include "engine/table/local_cursor.h"

namespace vod {

class TVODCursorProvider {
 public:
  virtual ~TVODCursorProvider() = default;
  // An open cursor on the table, in physical order; raises when the table cannot be opened.
  virtual std::unique_ptr<TVODLocalCursor> OpenCursor(std::string_view tableName) = 0;
};

}  // namespace vod
