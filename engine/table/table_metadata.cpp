/*
 * Writes and reads a table's metadata stream by handing each list to its manager and then writing
 * or reading the two index roots, and prepares the definitions of a new table.
 * CreateTableDefinitions checks its input before handing it to the managers, then gives out object
 * ids and links the constraints in a fixed order. BuildDefinitionsFromDataset turns dataset-level
 * field and index descriptions into field, index and constraint lists, replacing whatever those
 * lists held.
 */
#include "engine/table/table_metadata.h"

#include <algorithm>

#include "engine/storage/vod_exception.h"
#include "engine/table/metadata_stream.h"

namespace vod {

void SaveTableMetadata(TVODStreamWriter& writer, const TVODBaseFieldManager& fields,
                       const TVODBaseIndexManager& indexes,
                       const TVODBaseConstraintManager& constraints, const TVODTableRoots& roots) {
  // The order of the three lists here must match the order in which LoadTableMetadata reads them.
  fields.SaveMetadata(writer);
  indexes.SaveMetadata(writer);
  constraints.SaveMetadata(writer);
  // The roots carry no code of their own; a short write reports the list-count code.
  writer.WriteInt32(roots.RecordPageIndexRoot, 10158);
  writer.WriteInt32(roots.BlobPageIndexRoot, 10158);
}

TVODTableRoots LoadTableMetadata(TVODStreamReader& reader, TVODBaseFieldManager& fields,
                                 TVODBaseIndexManager& indexes,
                                 TVODBaseConstraintManager& constraints) {
  fields.LoadMetadata(reader);
  indexes.LoadMetadata(reader);
  constraints.LoadMetadata(reader);
  TVODTableRoots roots;
  reader.TryReadInt32(roots.RecordPageIndexRoot);
  reader.TryReadInt32(roots.BlobPageIndexRoot);
  return roots;
}

void CreateTableDefinitions(std::string_view table_name, const TVODFieldDefs& fields,
                            const TVODIndexDefs& indexes, const TVODConstraintDefs& constraints,
                            TVODObjectIdSource& ids, TVODBaseFieldManager& field_manager,
                            TVODBaseIndexManager& index_manager,
                            TVODBaseConstraintManager& constraint_manager) {
  // Every check runs before any manager is touched, so a refused definition leaves the managers as
  // they were.
  if (fields.GetCount() == 0) RaiseVOD(20128, "Error creating table - no fields were specified");
  for (int i = 0; i < fields.GetCount(); ++i) {
    const TVODFieldDef* f = fields.GetFieldDef(i);
    if (IsBlobType(f->BaseFieldType()) && f->FBLOBBlockSize <= 0)
      RaiseVOD(10421, "BLOB block size should be > 0 for field %s", f->FName);
  }
  for (int i = 0; i < constraints.GetCount(); ++i) {
    const TVODConstraintType t = constraints.GetConstraintDef(i)->ConstraintType();
    if (t != ctPK && t != ctUnique && t != ctNotNull && t != ctCheck)
      RaiseVOD(30058, "Not implemented yet");
  }

  field_manager.AssignFieldDefs(fields);
  // Ids are given after each list is assigned, and constraints are linked only once both field and
  // index ids exist, so linking sees the new ids.
  field_manager.AssignNewObjectIDs(ids);
  index_manager.AssignIndexDefs(indexes);
  index_manager.AssignNewObjectIDs(ids);

  constraint_manager.AssignConstraintDefs(constraints);
  constraint_manager.AssignNewObjectIDs(ids, std::string(table_name));
  constraint_manager.LinkObjectIds(field_manager.FieldDefs(), index_manager.IndexDefs());
  constraint_manager.FillConstraintAutoNames();
}

void RenameFieldInDefinitions(TVODBaseFieldManager& field_manager,
                              TVODBaseIndexManager& index_manager, std::string_view old_name,
                              std::string_view new_name) {
  field_manager.RenameField(old_name, new_name);
  index_manager.RenameIndexedField(old_name, new_name);
}

void BuildDefinitionsFromDataset(const std::vector<TVODDatasetFieldDef>& dataset_fields,
                                 const std::vector<TVODDatasetIndexDef>& dataset_indexes,
                                 TVODFieldDefs& fields, TVODIndexDefs& indexes,
                                 TVODConstraintDefs& constraints) {
  // The three output lists are emptied first, so whatever they held is replaced, not merged.
  fields.Clear();
  indexes.Clear();
  constraints.Clear();
  for (const auto& d : dataset_fields) {
    TVODFieldDef* f = fields.AddCreated();
    f->FName = d.Name;
    f->SetFieldDefDataType(d.DataType, d.Size);
    f->FBLOBCompressionAlgorithm = d.CompressionAlgorithm;
    f->FBLOBCompressionMode = d.CompressionMode;
    // Example: a BlockSize of 0 or -4 gives kDefaultBLOBBlockSize, while 512 stays 512.
    f->FBLOBBlockSize = d.BlockSize > 0 ? d.BlockSize : kDefaultBLOBBlockSize;
    f->FAutoincIncrement = d.AutoincIncrement;
    f->FAutoincInitialValue = d.AutoincInitialValue;
    f->FAutoincMinValue = d.AutoincMinValue;
    f->FAutoincMaxValue = d.AutoincMaxValue;
    f->FAutoincCycled = d.AutoincCycled;
    f->SetDefaultValue(d.DefaultValue);
    if (d.Required) constraints.AddNotNull()->FColumnName = d.Name;
    // One check constraint carries both bounds, and a bound left NULL stays NULL in it; a field
    // with only a minimum gets a check with a NULL maximum.
    if (!d.MinValue.GetIsNull() || !d.MaxValue.GetIsNull()) {
      TVODConstraintDefCheck* c = constraints.AddCheck();
      c->FColumnName = d.Name;
      c->FMinValue = d.MinValue;
      c->FMaxValue = d.MaxValue;
    }
  }
  // Offsets are recalculated once, after every field is added and before any index is built.
  fields.RecalcFieldOffsets();
  for (const auto& d : dataset_indexes) {
    TVODIndexDef* idx = indexes.AddCreated();
    idx->FName = d.Name;
    idx->FPrimary = d.Primary;
    idx->FUnique = d.Unique;
    for (const auto& name : d.Fields) {
      TVODIndexColumn c;
      c.FFieldName = name;
      // A column is descending or case-insensitive when its name appears in the matching list,
      // compared with SameName; names in those lists that are not index fields have no effect.
      auto has = [&name](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&name](const std::string& n) { return SameName(n, name); });
      };
      c.FDescending = has(d.DescFields);
      c.FCaseInsensitive = has(d.CaseInsensitiveFields);
      // The index-wide MaxIndexedSize applies to every column of the index, and 0 or less takes
      // kDefaultMaxIndexedSize.
      c.FMaxIndexedSize = d.MaxIndexedSize > 0 ? d.MaxIndexedSize : kDefaultMaxIndexedSize;
      idx->FIndexColumns.push_back(std::move(c));
    }
    // An index may imply no constraint. One that does is appended at the end, so index constraints
    // follow all the field constraints.
    if (auto c = ConstraintFromIndex(*idx))
      constraints.Insert(constraints.GetCount(), std::move(c));
  }
}

}  // namespace vod
