// The few facts of a cursor that the SQL layer reads beyond its operations: its visible fields,
// its active index and its key buffer size. Kept in one place so that the cursor's accessors
// are met here only.
#pragma once

#include "engine/table/cursor.h"

namespace vod::sql {

inline const TVODFieldDef& VisibleField(const TVODCursor& cursor, int fieldNo) {
  return *cursor.FVisibleFieldDefs.GetFieldDef(fieldNo);
}
// -1 when the cursor has no field of that name.
inline int VisibleFieldNo(const TVODCursor& cursor, std::string_view name) {
  return cursor.FVisibleFieldDefs.GetDefNumberByName(name);
}
inline int VisibleFieldCount(const TVODCursor& cursor) {
  return cursor.FVisibleFieldDefs.GetCount();
}
// The cursor's index of that object id, null when none.
inline const TVODIndexDef* IndexDefByID(const TVODCursor& cursor, int32_t indexID) {
  for (int i = 0; i < cursor.FIndexDefs.GetCount(); ++i) {
    const TVODIndexDef* def = cursor.FIndexDefs.GetIndexDef(i);
    if (def->FObjectID == indexID) return def;
  }
  return nullptr;
}
inline const TVODIndexDefs& IndexDefs(const TVODCursor& cursor) {
  return cursor.FIndexDefs;
}

}  // namespace vod::sql
