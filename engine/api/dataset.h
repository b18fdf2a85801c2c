// The row-at-a-time access shared by table and query datasets: a dataset finds its database
// component by name, stands on one row of its cursor at a time (the active record), offers the
// row's columns as TVODField handles and changes rows through Insert / Edit, Post and Cancel.
//
// States: inactive -> browse after Open; browse -> insert or edit -> browse (Post or Cancel);
// browse -> set-key while FindKey assigns key values. Eof is true after moving past the last row,
// Bof before the first; First on an empty view sets both. Errors a cursor leaves after a change
// are raised as engine errors; a failed Post keeps the dataset in insert or edit state with its
// values, for the caller's Cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/field.h"
#include "engine/table/cursor.h"

namespace vod {

class TVODDatabase;
class TVODStream;

enum TVODDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

// Options of a filter: foCaseInsensitive compares texts without regard to case;
// foNoPartialCompare makes a text ending in '*' a plain text.
enum TVODFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TVODFilterOptions = uint8_t;

class TVODDataSet {
 public:
  virtual ~TVODDataSet();
  TVODDataSet(const TVODDataSet&) = delete;
  TVODDataSet& operator=(const TVODDataSet&) = delete;

  // The component's own name: it prefixes the component's errors.
  const std::string& Name() const { return FName; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  // Only while the dataset holds no database.
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(std::string_view name);
  // The component in use while the dataset holds its database, else null.
  TVODDatabase* Database() const { return FDatabase; }

  void Open();
  // Cancels a pending insert or edit first.
  void Close();
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool active);
  TVODDataSetState State() const { return FState; }
  bool ReadOnly() const { return FReadOnly; }

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  // The rows the cursor shows; 0 when closed.
  int64_t RecordCount();

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TVODField& Fields(int index) const;
  TVODField* FindField(std::string_view name) const;
  // "Field '%s' not found" for a name the dataset lacks.
  TVODField& FieldByName(std::string_view name) const;

  void Insert();
  void Edit();
  void Post();
  void Cancel();
  // Removes the active row; the dataset moves to the next one (or the prior at the end).
  void Delete();

  const std::string& Filter() const { return FFilter; }
  // On an open, filtered dataset the new text is applied at once and the dataset moves to its
  // first row.
  void SetFilter(std::string_view text);
  bool Filtered() const { return FFiltered; }
  // Turning the filter on applies it and moves to the first row; turning it off reads the
  // rows again.
  void SetFiltered(bool value);
  TVODFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TVODFilterOptions options);

  // The cursor behind the open dataset ("Nil pointer occured" with code when closed).
  TVODCursor& Cursor(int nativeError) const;
  // Queries close before the other datasets of a database.
  virtual bool IsQuery() const { return false; }

 protected:
  explicit TVODDataSet(std::string_view name);

  // The cursor for Open (the dataset owns it), or null when the subclass supplied an external
  // one with SetExternalCursor.
  virtual std::unique_ptr<TVODCursor> CreateCursor() = 0;
  // After the fields are made, before the dataset moves to its first row.
  virtual void AfterCursorOpen() {}
  // Before the dataset frees its cursor.
  virtual void BeforeCursorClose() {}
  void SetExternalCursor(TVODCursor* cursor) { FExternalHandle = cursor; }
  // The fields of the current index's columns, in key order (FindKey assigns them).
  void SetIndexFieldMap(std::vector<int> fieldNos) { FIndexFieldMap = std::move(fieldNos); }
  const std::vector<int>& IndexFieldMap() const { return FIndexFieldMap; }
  bool IsKeyField(int fieldNo) const;

  // Database-use purposes: the first one set takes the database (opening it when needed), the
  // last one cleared releases it.
  enum TVODDBFlag : uint8_t { dbfCursorOpen = 1, dbfExecuting = 4, dbfEmptying = 8, dbfFieldDefs = 16 };
  void SetDBFlag(TVODDBFlag flag, bool value);
  void RequireDatabaseName() const;
  void SetReadOnlyState(bool value) { FReadOnly = value; }

  // Makes sure the dataset is in browse state, posting pending changes.
  void CheckBrowseMode();
  // Reads the rows again after the view changed, standing on the first.
  void Refresh();

  // FindKey's path: key values are assigned through the fields in set-key state.
  void SetKeyState();
  bool GotoKey(int keyFieldCount);
  void CancelKeyState();

 private:
  friend class TVODField;
  friend class TVODBLOBStream;
  friend class TVODDatabase;

  void CheckActive(int nativeError) const;
  void MakeFields();
  void FreeCursor() noexcept;
  // Moves by one row (grmNext / grmPrior); false at the end, the active row unchanged.
  bool Fetch(TVODGetRecordMode mode);
  // Reads the active row again with mode (grmCurrent: where the cursor stands; after a step past
  // an end, the step back).
  void ResyncActive(TVODGetRecordMode mode);
  void ActivateFilter();
  void CancelPending() noexcept;
  uint8_t* ActiveBuffer();
  const uint8_t* ActiveBuffer() const;
  bool CanModify() const;
  TVODStream& OpenBLOBStream(int fieldNo, TVODBLOBOpenMode mode);
  void CloseBLOB(int fieldNo);

  std::string FName;
  std::string FDatabaseName;
  std::string FSessionName;
  TVODDatabase* FDatabase = nullptr;
  uint8_t FDBFlags = 0;
  TVODDataSetState FState = dsInactive;
  bool FReadOnly = false;
  bool FEof = true;
  bool FBof = true;
  std::unique_ptr<TVODCursor> FHandle;
  TVODCursor* FExternalHandle = nullptr;
  std::vector<std::unique_ptr<TVODField>> FFields;
  std::vector<uint8_t> FRecordBuffer;
  std::vector<uint8_t> FEditRecordBuffer;
  std::vector<uint8_t> FKeyBuffer;
  std::vector<int> FIndexFieldMap;
  // Whether the active record holds a row (false on an empty view).
  bool FOnRow = false;
  // Eof and Bof before an insert, for its cancel.
  bool FSavedEof = true;
  bool FSavedBof = true;
  std::string FFilter;
  bool FFiltered = false;
  TVODFilterOptions FFilterOptions = 0;
};

}  // namespace vod
