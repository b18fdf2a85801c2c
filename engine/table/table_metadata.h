// A table's metadata stream (field list, index list, constraint list, the record page index
// root and the BLOB page index root), the preparation of the definitions of a new table, and
// the definitions built from dataset-level descriptions. The stream, item after item (items
// as in metadata_stream.h):
//
//   order  size      meaning
//       1  variable  field list (field_manager.h)
//       2  variable  index list (index_manager.h)
//       3  variable  constraint list (constraint_manager.h)
//       4  4         RecordPageIndexRoot, int32
//       5  4         BlobPageIndexRoot, int32; -1 when the table has no BLOB field
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/constraint_manager.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_manager.h"

namespace vod {

struct TVODTableRoots {
  int32_t RecordPageIndexRoot = -1;
  int32_t BlobPageIndexRoot = -1;  // -1: the table has no BLOB field
};

void SaveTableMetadata(TVODStreamWriter& writer, const TVODBaseFieldManager& fields,
                       const TVODBaseIndexManager& indexes,
                       const TVODBaseConstraintManager& constraints, const TVODTableRoots& roots);
// The two root page numbers are read without the short-read check: a stream that ends before
// them leaves them at -1.
TVODTableRoots LoadTableMetadata(TVODStreamReader& reader, TVODBaseFieldManager& fields,
                                 TVODBaseIndexManager& indexes,
                                 TVODBaseConstraintManager& constraints);

// The definitions of a new table, taken over by its managers: every field, index and
// constraint gets a new object id; the lists are copied (duplicate names fail); constraints get
// the table's name, are linked to their fields and indexes, and unnamed ones are named.
// Refuses a table without fields ("Error creating table - no fields were specified", 20128),
// a BLOB field with a block size of 0 or less ("BLOB block size should be > 0 for field %s",
// 10421) and foreign-key or unknown constraints ("Not implemented yet", 30058).
void CreateTableDefinitions(std::string_view table_name, const TVODFieldDefs& fields,
                            const TVODIndexDefs& indexes, const TVODConstraintDefs& constraints,
                            TVODObjectIdSource& ids, TVODBaseFieldManager& field_manager,
                            TVODBaseIndexManager& index_manager,
                            TVODBaseConstraintManager& constraint_manager);

// Renames a field in the definitions: the field keeps its object id and the index columns that
// named it follow. An unknown name raises "Field '%s' not found" (30343), a taken one "Cannot
// rename field '%s'. Field '%s' already exists" (30344).
void RenameFieldInDefinitions(TVODBaseFieldManager& field_manager,
                              TVODBaseIndexManager& index_manager, std::string_view old_name,
                              std::string_view new_name);

// A field as the dataset layer describes it.
struct TVODDatasetFieldDef {
  std::string Name;
  TVODAdvancedFieldType DataType = aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  TVODVariant MinValue;  // NULL: none
  TVODVariant MaxValue;  // NULL: none
  TVODVariant DefaultValue;
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
  int32_t BlockSize = 0;  // 0 or less: the default block size
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
};

// An index as the dataset layer describes it.
struct TVODDatasetIndexDef {
  std::string Name;
  std::vector<std::string> Fields;
  std::vector<std::string> DescFields;             // fields sorted in descending order
  std::vector<std::string> CaseInsensitiveFields;  // fields compared without regard to case
  bool Primary = false;
  bool Unique = false;
  int32_t MaxIndexedSize = 0;  // 0: 20 characters
};

// Fields (a required field adds a not-null constraint, a field with a bound a check
// constraint), then indexes, each adding the constraint it implies.
void BuildDefinitionsFromDataset(const std::vector<TVODDatasetFieldDef>& dataset_fields,
                                 const std::vector<TVODDatasetIndexDef>& dataset_indexes,
                                 TVODFieldDefs& fields, TVODIndexDefs& indexes,
                                 TVODConstraintDefs& constraints);

}  // namespace vod
