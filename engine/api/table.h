// The table dataset: the rows of one table of a database component, in the order of an index
// when IndexName names one. FindKey looks a row up by the index's key, EmptyTable removes every
// row of a closed table, CreateTable makes the table from dataset-level definitions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/dataset.h"
#include "engine/table/local_cursor.h"
#include "engine/table/table_metadata.h"

namespace vod {

// One value given to FindKey, assigned to its key column as the field setters would.
class TVODKeyValue {
 public:
  TVODKeyValue(int value) : FKind(kInteger), FInteger(value) {}
  TVODKeyValue(int64_t value) : FKind(kInteger), FInteger(value) {}
  TVODKeyValue(double value) : FKind(kFloat), FFloat(value) {}
  TVODKeyValue(const char* utf8) : FKind(kString), FString(utf8) {}
  TVODKeyValue(std::string utf8) : FKind(kString), FString(std::move(utf8)) {}
  TVODKeyValue(TVODVariant value) : FKind(kVariant), FVariant(std::move(value)) {}

  void AssignTo(TVODField& field) const;

 private:
  enum Kind : uint8_t { kInteger, kFloat, kString, kVariant };
  Kind FKind;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string FString;
  TVODVariant FVariant;
};

class TVODTable : public TVODDataSet {
 public:
  explicit TVODTable(std::string_view name = {});
  ~TVODTable() override;

  const std::string& TableName() const { return FTableName; }
  // Only while closed.
  void SetTableName(std::string_view name);
  const std::string& IndexName() const { return FIndexName; }
  // On an open table the rows follow the new index from the first one.
  void SetIndexName(std::string_view name);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // Before Open: ask for read-only access; after Open: whether the table is read-only.
  void SetReadOnly(bool value);

  // Stands on the row whose key in the current index equals the values, given in the order of
  // the index's first columns; answers false and stays where it was when there is none. More
  // values than the index has columns are refused.
  bool FindKey(std::initializer_list<TVODKeyValue> values);
  bool FindKey(const std::vector<TVODKeyValue>& values);

  // Removes every row; the table must be closed and open nowhere else.
  void EmptyTable();
  // Makes the table in the database (the dataset must be closed).
  void CreateTable(const std::vector<TVODDatasetFieldDef>& fields,
                   const std::vector<TVODDatasetIndexDef>& indexes);
  // Whether the database holds a table of this name.
  bool Exists();

 protected:
  std::unique_ptr<TVODCursor> CreateCursor() override;
  void AfterCursorOpen() override;

 private:
  void MapIndexFields();
  // A cursor on the table through the database the dataset holds.
  std::unique_ptr<TVODLocalCursor> NewCursor(bool exclusive, bool readOnly);
  void RequireClosed() const;
  std::string TrimmedTableName() const;

  std::string FTableName;
  std::string FIndexName;
  bool FExclusive = false;
  bool FWantReadOnly = false;
};

}  // namespace vod
