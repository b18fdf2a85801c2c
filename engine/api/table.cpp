/*
 * Implements the table dataset. Setters of table name, exclusivity and read-only are refused while
 * open. CreateCursor opens a cursor through the database's session via NewCursor and applies the
 * chosen index. After a cursor opens, MapIndexFields records the field numbers of the index's
 * columns, which FindKey later uses to place key values before GotoKey. EmptyTable, CreateTable
 * and Exists set a database flag for their whole run, cleared by a local guard even when they
 * throw.
 */
#include "engine/api/table.h"

#include "engine/api/database.h"
#include "engine/api/database_error.h"
#include "engine/storage/vod_exception.h"

namespace vod {

namespace {

// Strips spaces, tabs, CR and LF at both ends; for example "  T1 \n" gives "T1", and an
// all-whitespace text gives an empty string.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Uses the setter matching the kind the constructor picked, so conversion is left to the field.
void TVODKeyValue::AssignTo(TVODField& field) const {
  switch (FKind) {
    case kInteger: field.SetAsInteger(FInteger); break;
    case kFloat: field.SetAsFloat(FFloat); break;
    case kString: field.SetAsString(FString); break;
    case kVariant: field.SetValue(FVariant); break;
  }
}

TVODTable::TVODTable(std::string_view name) : TVODDataSet(name) {}

TVODTable::~TVODTable() {
  try {
    // A destructor must not throw, so a failing Close is swallowed.
    Close();
  } catch (...) {
    // A pending row is dropped with the dataset.
  }
}

void TVODTable::RequireClosed() const {
  if (Active())
    RaiseDatabaseError(Name(), "Cannot perform this operation on an open dataset");
}

void TVODTable::SetTableName(std::string_view name) {
  RequireClosed();
  FTableName = std::string(name);
}

void TVODTable::SetExclusive(bool value) {
  RequireClosed();
  FExclusive = value;
}

void TVODTable::SetReadOnly(bool value) {
  RequireClosed();
  FWantReadOnly = value;
}

std::string TVODTable::TrimmedTableName() const {
  std::string name = Trimmed(FTableName);
  // A name that is empty after trimming is refused before any cursor is made.
  if (name.empty()) RaiseDatabaseError(Name(), "Missing TableName property");
  return name;
}

std::unique_ptr<TVODLocalCursor> TVODTable::NewCursor(bool exclusive, bool readOnly) {
  TVODDatabase& database = *Database();
  TVODLocalSession* handle = database.Handle();
  // No session handle means no cursor can be made.
  if (handle == nullptr) RaiseVOD(20001, "Error creating table handle");
  std::unique_ptr<TVODLocalCursor> cursor = handle->NewCursor(TrimmedTableName());
  // The flags are set on the cursor before it opens a table, so they take effect at open.
  cursor->FExclusive = exclusive;
  cursor->FReadOnly = readOnly;
  cursor->FDisableTempFiles = database.DisableTempFiles();
  return cursor;
}

std::unique_ptr<TVODCursor> TVODTable::CreateCursor() {
  std::unique_ptr<TVODLocalCursor> cursor =
      NewCursor(FExclusive, FWantReadOnly || Database()->ReadOnly());
  cursor->OpenTableByFieldDefs();
  // Takes the cursor's flag after open, so the dataset reports the state the cursor actually has.
  SetReadOnlyState(cursor->FReadOnly);
  if (!FIndexName.empty()) {
    cursor->SetIndexName(FIndexName);
    // An index name that the cursor cannot make active is refused at open.
    if (!cursor->HasActiveIndex()) RaiseVOD(10325, "Cannot find index %s", FIndexName);
  }
  return cursor;
}

void TVODTable::AfterCursorOpen() {
  MapIndexFields();
}

// Builds the visible field numbers of the active index's columns in index order; without an active
// index the map is empty.
void TVODTable::MapIndexFields() {
  const TVODCursor& cursor = Cursor(10288);
  std::vector<int> fieldNos;
  if (const TVODIndexDef* index =
          cursor.HasActiveIndex() ? cursor.FIndexDefs.GetIndexDefByName(FIndexName) : nullptr) {
    for (const TVODIndexColumn& column : index->FIndexColumns)
      fieldNos.push_back(cursor.FVisibleFieldDefs.GetDefNumberByName(column.FFieldName));
  }
  SetIndexFieldMap(std::move(fieldNos));
}

void TVODTable::SetIndexName(std::string_view name) {
  // While closed the name is only stored; CreateCursor applies it at open.
  if (!Active()) {
    FIndexName = std::string(name);
    return;
  }
  CheckBrowseMode();
  TVODCursor& cursor = Cursor(10288);
  cursor.SetIndexName(name);
  // An empty name clears the index and is not checked.
  if (!name.empty() && !cursor.HasActiveIndex()) {
    // Restores the previous index before raising, so the cursor and FIndexName still agree.
    cursor.SetIndexName(FIndexName);
    RaiseVOD(10325, "Cannot find index %s", std::string(name));
  }
  FIndexName = std::string(name);
  MapIndexFields();
  // The rows follow the new order from the first one.
  First();
}

bool TVODTable::FindKey(std::initializer_list<TVODKeyValue> values) {
  return FindKey(std::vector<TVODKeyValue>(values));
}

bool TVODTable::FindKey(const std::vector<TVODKeyValue>& values) {
  TVODCursor& cursor = Cursor(10288);
  CheckBrowseMode();
  if (!cursor.HasActiveIndex()) RaiseDatabaseError(Name(), "No index currently active");
  const std::vector<int>& keyFields = IndexFieldMap();
  // For example, three values for a two-column index are refused.
  if (values.size() > keyFields.size())
    RaiseVOD(20019, "FindKey: %d values given, index %s has %d columns",
             static_cast<int>(values.size()), FIndexName, static_cast<int>(keyFields.size()));
  // Key values are assigned while in key state; on a failing assignment the key state is cancelled
  // before the error propagates.
  SetKeyState();
  try {
    for (size_t i = 0; i < values.size(); ++i) values[i].AssignTo(Fields(keyFields[i]));
  } catch (...) {
    CancelKeyState();
    throw;
  }
  // GotoKey receives how many values were given.
  return GotoKey(static_cast<int>(values.size()));
}

void TVODTable::EmptyTable() {
  if (Active())
    RaiseDatabaseError(Name(),
                       "Impossible d'effectuer cette opération sur un ensemble de données ouvert");
  RequireDatabaseName();
  // The flag holds during the operation; the guard's destructor clears it on every path, a throw
  // included.
  SetDBFlag(dbfEmptying, true);
  struct Release {
    TVODTable& Table;
    ~Release() { Table.SetDBFlag(dbfEmptying, false); }
  } release{*this};
  // The emptying cursor is exclusive and not read-only.
  NewCursor(true, false)->EmptyTable();
}

void TVODTable::CreateTable(const std::vector<TVODDatasetFieldDef>& fields,
                            const std::vector<TVODDatasetIndexDef>& indexes) {
  RequireClosed();
  RequireDatabaseName();
  TVODFieldDefs fieldDefs;
  TVODIndexDefs indexDefs;
  TVODConstraintDefs constraintDefs;
  BuildDefinitionsFromDataset(fields, indexes, fieldDefs, indexDefs, constraintDefs);
  SetDBFlag(dbfFieldDefs, true);
  struct Release {
    TVODTable& Table;
    ~Release() { Table.SetDBFlag(dbfFieldDefs, false); }
  } release{*this};
  // Created through a non-exclusive, writable cursor from the definitions built above.
  NewCursor(false, false)->CreateTable(fieldDefs, indexDefs, constraintDefs);
}

bool TVODTable::Exists() {
  RequireDatabaseName();
  SetDBFlag(dbfFieldDefs, true);
  struct Release {
    TVODTable& Table;
    ~Release() { Table.SetDBFlag(dbfFieldDefs, false); }
  } release{*this};
  // Looks the trimmed name up in the database's table list.
  return Database()->Handle()->DatabaseData().TableListFile().TableExists(TrimmedTableName());
}

}  // namespace vod
