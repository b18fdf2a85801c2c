/*
 * Changes the held index definitions in place: the root page of a new B-tree, field renames in
 * index columns, and a per-index change counter. These are found by index name, by column field
 * name or by object id.
 */
#include "engine/table/index_manager.h"

#include "engine/storage/vod_exception.h"

namespace vod {

void TVODBaseIndexManager::SetIndexRootPage(std::string_view index_name, int32_t root_page_no) {
  TVODIndexDef* def = FIndexDefs.GetIndexDefByName(index_name);
  if (!def) RaiseVOD(20020, "Internal index error");
  def->FRootPageNo = root_page_no;
}

void TVODBaseIndexManager::RenameIndexedField(std::string_view old_name,
                                              std::string_view new_name) {
  // Every column of every index is checked, so a field used by several indexes is renamed in all
  // of them.
  for (int i = 0; i < FIndexDefs.GetCount(); ++i)
    for (auto& c : FIndexDefs.GetIndexDef(i)->FIndexColumns)
      if (SameName(c.FFieldName, old_name)) c.FFieldName = new_name;
}

void TVODBaseIndexManager::CountTableChange(int32_t index_object_id) {
  if (auto* def = static_cast<TVODIndexDef*>(FIndexDefs.GetDefByObjectId(index_object_id)))
    ++def->FTableState;
}

}  // namespace vod
