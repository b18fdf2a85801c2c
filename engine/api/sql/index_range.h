// Which part of an index can hold the rows a condition accepts. AND-ed comparisons of the
// index's leading columns with constants (=, <, <=, >, >=) bound the range, but only where the
// index orders values exactly as the comparison does: the column's case option matches the
// condition's, no "*" prefix compare, and the constant converts to the field's type without
// loss. The range is a superset: the condition is still tested on every row of it.
#pragma once

#include "engine/api/sql/expression.h"
#include "engine/table/cursor.h"

namespace vod::sql {

// False when no leading column is bounded. The expression must be bound to the cursor.
bool FindKeyRange(const TVODExpression& condition, const TVODCursor& cursor,
                  const TVODIndexDef& index, TVODKeyRange& range);

}  // namespace vod::sql
