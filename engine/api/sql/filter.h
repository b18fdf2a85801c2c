// Filters on table cursors: a filter text is read with the condition grammar, its field
// references are bound to the cursor's fields at once, and the condition is installed on the
// cursor. Where AND-ed comparisons of the active index's leading columns with constants provably
// give the same answer through the index, the cursor walks only that key range of the index and
// still tests the whole condition on every record of it.
#pragma once

#include <string_view>

#include "engine/table/local_cursor.h"

namespace vod {

// Raises EVODException with the SQL texts ("Blank SQL command", "Field '%s' not found", ...).
// The cursor must be open; switching the filter off is cursor.DeactivateFilters().
void ActivateCursorFilter(TVODLocalCursor& cursor, std::string_view text, bool caseInsensitive,
                          bool partialCompare);

}  // namespace vod
