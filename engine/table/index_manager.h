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
  // Records the root page a newly created index's B-tree got, so the next metadata save keeps
  // it. An unknown name raises "Internal index error" (20020).
  void SetIndexRootPage(std::string_view index_name, int32_t root_page_no);

  TVODIndexDefs FIndexDefs;
};

}  // namespace vod
