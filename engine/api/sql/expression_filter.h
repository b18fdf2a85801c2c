// A bound condition as a cursor's record filter (a filter text or a WHERE clause), naming the
// index range it confines rows to.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "engine/api/sql/expression.h"
#include "engine/table/cursor.h"

namespace vod::sql {

class TVODExpressionFilter : public TVODRecordFilter {
 public:
  // The condition must be bound to the cursor, which outlives the filter.
  TVODExpressionFilter(std::unique_ptr<TVODExpression> condition, const TVODCursor& cursor)
      : FCondition(std::move(condition)), FCursor(cursor) {}

  bool Matches(const uint8_t* record) override {
    return FCondition->Matches(TVODRow{&FCursor, record});
  }
  bool KeyRange(int32_t indexID, TVODKeyRange& range) override;

 private:
  std::unique_ptr<TVODExpression> FCondition;
  const TVODCursor& FCursor;
};

}  // namespace vod::sql
