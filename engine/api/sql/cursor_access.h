// The few facts of a cursor that the SQL layer reads beyond its operations: its visible fields,
// its active index and its key buffer size. Kept in one place so that the cursor's accessors
// are met here only.
#pragma once

#include "engine/table/cursor.h"

namespace vod::sql {

inline const TVODFieldDef& VisibleField(const TVODCursor& cursor, int fieldNo) {
  return *cursor.FVisibleFieldDefs.GetFieldDef(fieldNo);
}
inline int VisibleFieldCount(const TVODCursor& cursor) {
  return cursor.FVisibleFieldDefs.GetCount();
}
// The active index's definition, null in physical order.
inline const TVODIndexDef* ActiveIndexDef(const TVODCursor& cursor) {
  if (cursor.FIndexID < 0) return nullptr;
  for (int i = 0; i < cursor.FIndexDefs.GetCount(); ++i) {
    const TVODIndexDef* def = cursor.FIndexDefs.GetIndexDef(i);
    if (def->FObjectID == cursor.FIndexID) return def;
  }
  return nullptr;
}
inline int32_t ActiveIndexID(const TVODCursor& cursor) {
  return cursor.FIndexID;
}

}  // namespace vod::sql
