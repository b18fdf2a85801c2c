// The index manager of an open table: its index definitions as the metadata stream holds them.
// The B-tree objects of the indexes join it with the index layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/table/index_def.h"

namespace vod {

class TVODBaseIndexManager {
 public:
  virtual ~TVODBaseIndexManager() = default;
  virtual void LoadMetadata(TVODStreamReader& reader) { FIndexDefs.LoadFromStream(reader); }
  // Temporary indexes are left out.
  virtual void SaveMetadata(TVODStreamWriter& writer) const { FIndexDefs.SaveToStream(writer); }
  // Takes over a copy of the list (duplicate names raise "Duplicate field name %s", 10424).
  void AssignIndexDefs(const TVODIndexDefs& indexes) { FIndexDefs.Assign(indexes); }
  // Every index gets a new object id (the indexes of a new table).
  void AssignNewObjectIDs(TVODObjectIdSource& ids) { FIndexDefs.AssignNewObjectIDs(ids); }
  // Records the root page a newly created index's B-tree got, so the next metadata save keeps
  // it. An unknown name raises "Internal index error" (20020).
  void SetIndexRootPage(std::string_view index_name, int32_t root_page_no);
  // Index columns on the old field name take the new one.
  void RenameIndexedField(std::string_view old_name, std::string_view new_name);
  // Raises the change counter of the index with that object id (none: nothing), so cursors
  // see their caches of it are stale.
  void CountTableChange(int32_t index_object_id);

  const TVODIndexDefs& IndexDefs() const { return FIndexDefs; }

 private:
  TVODIndexDefs FIndexDefs;
};

}  // namespace vod
