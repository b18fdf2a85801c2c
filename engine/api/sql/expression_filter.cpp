/*
 * Lets a bound condition act as a cursor filter; KeyRange finds the index by ID and hands it to
 * FindKeyRange.
 */
#include "engine/api/sql/expression_filter.h"

#include "engine/api/sql/cursor_access.h"
#include "engine/api/sql/index_range.h"

namespace vod::sql {

bool TVODExpressionFilter::KeyRange(int32_t indexID, TVODKeyRange& range) {
  const TVODIndexDef* index = IndexDefByID(FCursor, indexID);
  return index != nullptr && FindKeyRange(*FCondition, FCursor, *index, range);
}

}  // namespace vod::sql
