#include "engine/table/index_manager.h"

#include "engine/storage/vod_exception.h"

namespace vod {

void TVODBaseIndexManager::SetIndexRootPage(std::string_view index_name, int32_t root_page_no) {
  TVODIndexDef* def = FIndexDefs.GetIndexDefByName(index_name);
  if (!def) RaiseVOD(20020, "Internal index error");
  def->FRootPageNo = root_page_no;
}

}  // namespace vod
