// The index manager of an open table: its index definitions as the metadata stream holds them.
// The B-tree objects of the indexes join it with the index layer.
#pragma once

#include "engine/table/index_def.h"

namespace vod {

class TVODBaseIndexManager {
 public:
  virtual ~TVODBaseIndexManager() = default;
  virtual void LoadMetadata(TVODStreamReader& reader) { FIndexDefs.LoadFromStream(reader); }
  // Temporary indexes are left out.
  virtual void SaveMetadata(TVODStreamWriter& writer) const { FIndexDefs.SaveToStream(writer); }

  TVODIndexDefs FIndexDefs;
};

}  // namespace vod
