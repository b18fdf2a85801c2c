/*
 * Implements the dataset: a cursor (an external one wins over its own), a record buffer, a key
 * buffer and a copy of the row under edit, plus a state (inactive, browse, insert, edit, set-key)
 * and Bof, Eof and on-row flags. Opening goes through SetDBFlag, which finds the session's
 * database by name or makes a temporary one, then acquires it; clearing the last flag releases it.
 * Navigation reads rows into the record buffer. Changes go through the cursor's Internal calls and
 * are checked with CheckCursorError.
 */
#include "engine/api/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/api/database.h"
#include "engine/api/database_error.h"
#include "engine/api/session.h"
#include "engine/api/sql/filter.h"
#include "engine/table/local_cursor.h"
#include "engine/table/meta_object_def.h"
#include "engine/storage/vod_exception.h"

namespace vod {

TVODDataSet::TVODDataSet(std::string_view name) : FName(name) {}

TVODDataSet::~TVODDataSet() {
  // Subclasses close first, while their part of the object still exists.
  CancelPending();
  FreeCursor();
  if (FDatabase != nullptr) {
    try {
      // All flags are cleared at once, and the database is released whichever flags were set.
      FDBFlags = 0;
      FDatabase->ReleaseForDataSet(*this);
    } catch (...) {
      // The component stays open; it closes with its owner.
    }
  }
}

void TVODDataSet::SetDatabaseName(std::string_view name) {
  // Names change only while no database is held, that is, while no flag is set.
  if (FDatabase != nullptr)
    RaiseDatabaseError(FName, "Cannot perform this operation on an open database");
  FDatabaseName = std::string(name);
}

void TVODDataSet::SetSessionName(std::string_view name) {
  if (FDatabase != nullptr)
    RaiseDatabaseError(FName, "Cannot perform this operation on an open database");
  FSessionName = std::string(name);
}

void TVODDataSet::RequireDatabaseName() const {
  if (FDatabaseName.empty()) RaiseDatabaseError(FName, "DatabaseName property is blank");
}

// The flags count the dataset's uses of its database: setting the first flag acquires the
// database, and clearing the last flag releases it.
void TVODDataSet::SetDBFlag(TVODDBFlag flag, bool value) {
  if (value) {
    if (FDBFlags == 0) {
      TVODSession& session = Sessions().GetSessionByName(FSessionName);
      TVODDatabase* database = session.FindDatabase(FDatabaseName);
      const bool made = database == nullptr;
      if (made) database = &session.MakeTemporaryDatabase(FDatabaseName);
      try {
        database->AcquireForDataSet(*this);
      } catch (...) {
        // A temporary database made for this call is freed again, so a failed acquire leaves none
        // behind in the session.
        if (made) session.FreeTemporaryDatabase(*database);
        throw;
      }
      // FDatabase is set only after the acquire succeeded.
      FDatabase = database;
    }
    FDBFlags |= flag;
    return;
  }
  if ((FDBFlags & flag) == 0) return;
  FDBFlags &= static_cast<uint8_t>(~flag);
  if (FDBFlags != 0 || FDatabase == nullptr) return;
  TVODDatabase* database = FDatabase;
  // Detached before the release, so a release that raises still leaves the dataset without a
  // database.
  FDatabase = nullptr;
  database->ReleaseForDataSet(*this);
}

TVODCursor& TVODDataSet::Cursor(int nativeError) const {
  TVODCursor* cursor = FExternalHandle != nullptr ? FExternalHandle : FHandle.get();
  // An inactive dataset counts as having no cursor; nativeError only picks the code of the raised
  // error.
  if (cursor == nullptr || FState == dsInactive) RaiseVOD(nativeError, "Nil pointer occured");
  return *cursor;
}

void TVODDataSet::CheckActive(int nativeError) const {
  Cursor(nativeError);
}

void TVODDataSet::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void TVODDataSet::Open() {
  if (Active()) return;
  RequireDatabaseName();
  // The database is held before the cursor is made, and the catch below undoes the steps in
  // reverse order.
  SetDBFlag(dbfCursorOpen, true);
  try {
    FHandle = CreateCursor();
    // CreateCursor may leave its result as FExternalHandle instead of returning one.
    TVODCursor* cursor = FExternalHandle != nullptr ? FExternalHandle : FHandle.get();
    if (cursor == nullptr) RaiseVOD(20001, "Error creating table handle");
    cursor->Dataset = this;
    FState = dsBrowse;
    MakeFields();
    FRecordBuffer = cursor->AllocateRecordBuffer();
    FKeyBuffer = cursor->AllocateKeyRecordBuffer();
    AfterCursorOpen();
    // The filter is applied before First, so the first row read is already filtered.
    if (FFiltered) ActivateFilter();
    First();
  } catch (...) {
    FState = dsInactive;
    FFields.clear();
    FreeCursor();
    SetDBFlag(dbfCursorOpen, false);
    throw;
  }
}

void TVODDataSet::Close() {
  if (!Active()) return;
  // A pending insert or edit is cancelled here, not posted.
  CancelPending();
  BeforeCursorClose();
  FreeCursor();
  FFields.clear();
  FRecordBuffer.clear();
  FEditRecordBuffer.clear();
  FKeyBuffer.clear();
  FState = dsInactive;
  FEof = FBof = true;
  FOnRow = false;
  SetDBFlag(dbfCursorOpen, false);
}

void TVODDataSet::CancelPending() noexcept {
  // The state becomes browse even when Cancel raises.
  if (FState != dsInsert && FState != dsEdit) return;
  try {
    Cancel();
  } catch (...) {
    // The row is being dropped with the dataset; nothing of it reached the table.
  }
  FState = dsBrowse;
}

void TVODDataSet::FreeCursor() noexcept {
  TVODCursor* cursor = FExternalHandle != nullptr ? FExternalHandle : FHandle.get();
  if (cursor != nullptr && !FRecordBuffer.empty()) {
    try {
      cursor->FreeRecordBuffer(FRecordBuffer.data());
    } catch (...) {
      // Only cached BLOB values of the buffer are let go here.
    }
  }
  // The cursor's back pointer is cleared; an external cursor is only forgotten, never destroyed
  // here.
  if (cursor != nullptr) cursor->Dataset = nullptr;
  FHandle.reset();
  FExternalHandle = nullptr;
}

void TVODDataSet::MakeFields() {
  const TVODCursor& cursor = Cursor(10050);
  FFields.clear();
  const TVODFieldDefs& defs = cursor.FVisibleFieldDefs;
  for (int i = 0; i < defs.GetCount(); ++i) {
    const TVODFieldDef& def = *defs.GetFieldDef(i);
    // Only string fields get a size; every other type gets 0. The index i is the visible position,
    // not the table's field number.
    const int32_t size = IsStringType(def.BaseFieldType()) ? def.FieldSize() : 0;
    FFields.push_back(
        std::make_unique<TVODField>(*this, i, def.FName, def.BaseFieldType(), size,
                                    def.MemoryDataSize()));
  }
}

TVODField& TVODDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    RaiseVOD(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", index, FieldCount());
  return *FFields[static_cast<size_t>(index)];
}

TVODField* TVODDataSet::FindField(std::string_view name) const {
  for (const auto& field : FFields)
    if (SameName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TVODField& TVODDataSet::FieldByName(std::string_view name) const {
  TVODField* field = FindField(name);
  if (field == nullptr) RaiseDatabaseErrorFmt(FName, "Field '%s' not found", std::string(name));
  return *field;
}

uint8_t* TVODDataSet::ActiveBuffer() {
  // In set-key state, field values go to the key buffer instead of the row.
  return FState == dsSetKey ? FKeyBuffer.data() : FRecordBuffer.data();
}

const uint8_t* TVODDataSet::ActiveBuffer() const {
  return FState == dsSetKey ? FKeyBuffer.data() : FRecordBuffer.data();
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool TVODDataSet::Fetch(TVODGetRecordMode mode) {
  TVODCursor& cursor = Cursor(10041);
  const TVODGetRecordResult result = cursor.GetRecordBuffer(FRecordBuffer.data(), mode);
  if (result == grrOK) {
    FOnRow = true;
    return true;
  }
  if (result == grrError) RaiseVOD(10026, "Cannot retrieve record");
  // The cursor went past an end: the active row stays, read again from that end.
  if (FOnRow) ResyncActive(mode == grmNext ? grmPrior : grmNext);
  return false;
}

void TVODDataSet::ResyncActive(TVODGetRecordMode mode) {
  TVODCursor& cursor = Cursor(10041);
  FOnRow = cursor.GetRecordBuffer(FRecordBuffer.data(), mode) == grrOK;
  // The active row could not be read again, so the dataset is treated as being at both ends.
  if (!FOnRow) FEof = FBof = true;
}

void TVODDataSet::First() {
  TVODCursor& cursor = Cursor(10044);
  CheckBrowseMode();
  cursor.InternalFirst();
  FOnRow = false;
  // After First, Bof is always true; Eof is true only when no row could be read, as in an empty
  // table, where both are true.
  FBof = true;
  FEof = !Fetch(grmNext);
}

void TVODDataSet::Last() {
  TVODCursor& cursor = Cursor(10045);
  CheckBrowseMode();
  cursor.InternalLast();
  FOnRow = false;
  FEof = true;
  FBof = !Fetch(grmPrior);
}

void TVODDataSet::Next() {
  Cursor(10041);
  CheckBrowseMode();
  // At Eof, Next reads nothing; a successful read clears Bof.
  if (FEof) return;
  if (Fetch(grmNext))
    FBof = false;
  else
    FEof = true;
}

void TVODDataSet::Prior() {
  Cursor(10041);
  CheckBrowseMode();
  if (FBof) return;
  if (Fetch(grmPrior))
    FEof = false;
  else
    FBof = true;
}

int64_t TVODDataSet::RecordCount() {
  // An inactive dataset counts 0 rows without touching the cursor.
  if (!Active()) return 0;
  return Cursor(10056).GetRecordCount();
}

void TVODDataSet::Refresh() {
  First();
}

// ---------------------------------------------------------------------------------------------
// Changes

bool TVODDataSet::CanModify() const {
  return !FReadOnly;
}

void TVODDataSet::CheckBrowseMode() {
  // A pending change is posted, not cancelled, before moving; a failed Post raises and leaves the
  // dataset in its state.
  if (FState == dsInsert || FState == dsEdit) Post();
  if (FState == dsSetKey) CancelKeyState();
}

void TVODDataSet::Insert() {
  TVODCursor& cursor = Cursor(10041);
  CheckBrowseMode();
  // Saved for Cancel, which puts both flags back after an insert.
  FSavedEof = FEof;
  FSavedBof = FBof;
  FState = dsInsert;
  // On a read-only dataset the state changes but the cursor is not touched; Post then raises
  // 10032.
  if (!CanModify()) return;
  try {
    cursor.InternalInitRecord(FRecordBuffer.data(), true);
    cursor.InternalInsert();
    CheckCursorError(cursor);
  } catch (...) {
    FState = dsBrowse;
    // A failed insert puts back the row that was active.
    if (FOnRow) ResyncActive(grmCurrent);
    throw;
  }
  FEof = FBof = false;
}

void TVODDataSet::Edit() {
  TVODCursor& cursor = Cursor(10065);
  if (FState == dsEdit || FState == dsInsert) return;
  CheckBrowseMode();
  if (!FOnRow) RaiseVOD(10065, "Nil pointer occured");
  // The row as read is kept as the old values that Post hands to the cursor.
  FEditRecordBuffer.assign(FRecordBuffer.begin(), FRecordBuffer.end());
  FState = dsEdit;
  if (!CanModify()) return;
  cursor.InternalEdit();
  try {
    CheckCursorError(cursor);
  } catch (...) {
    FState = dsBrowse;
    FEditRecordBuffer.clear();
    throw;
  }
}

void TVODDataSet::Post() {
  if (!Active()) RaiseVOD(10029, "Dataset is not opened");
  TVODCursor& cursor = Cursor(10048);
  if (FState != dsInsert && FState != dsEdit)
    RaiseVOD(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) RaiseVOD(10032, "Dataset is in read only mode");
  const bool insert = FState == dsInsert;
  // An insert passes no old values; an edit passes the copy made by Edit.
  cursor.InternalPost(FRecordBuffer.data(), insert, insert ? nullptr : FEditRecordBuffer.data());
  // A failure keeps the state and the values, for the caller's Cancel.
  CheckCursorError(cursor);
  FState = dsBrowse;
  FEditRecordBuffer.clear();
  FOnRow = true;
  FEof = FBof = false;
}

void TVODDataSet::Cancel() {
  if (FState == dsSetKey) {
    CancelKeyState();
    return;
  }
  if (FState != dsInsert && FState != dsEdit) return;
  TVODCursor& cursor = Cursor(10066);
  const bool insert = FState == dsInsert;
  // Browse is set before the cursor calls, so an error below still leaves the dataset in browse.
  FState = dsBrowse;
  FEditRecordBuffer.clear();
  if (CanModify()) cursor.InternalCancel(FRecordBuffer.data(), insert);
  if (insert) {
    FEof = FSavedEof;
    FBof = FSavedBof;
  }
  if (FOnRow) ResyncActive(grmCurrent);
  // The cursor's error is raised only after the active row has been read again.
  if (CanModify()) CheckCursorError(cursor);
}

void TVODDataSet::Delete() {
  TVODCursor& cursor = Cursor(10041);
  // Deleting an unposted insert only cancels it.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  CheckBrowseMode();
  if (!FOnRow) RaiseVOD(10041, "Nil pointer occured");
  if (FReadOnly) RaiseVOD(10032, "Dataset is in read only mode");
  cursor.InternalDelete(FRecordBuffer.data());
  CheckCursorError(cursor);
  FOnRow = false;
  // After a delete, the next row becomes active; when there is none, the last row is taken
  // instead.
  if (Fetch(grmNext)) {
    FEof = FBof = false;
    return;
  }
  cursor.InternalLast();
  FEof = !Fetch(grmPrior);
  // Deleting the only row makes both reads fail, so Bof and Eof are both true.
  FBof = FEof;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TVODDataSet::SetKeyState() {
  TVODCursor& cursor = Cursor(10288);
  CheckBrowseMode();
  // A pending change is posted first, then the cursor clears the key buffer.
  cursor.InternalInitKeyBuffer(FKeyBuffer.data());
  FState = dsSetKey;
}

bool TVODDataSet::IsKeyField(int fieldNo) const {
  return std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), fieldNo) != FIndexFieldMap.end();
}

void TVODDataSet::CancelKeyState() {
  if (FState == dsSetKey) FState = dsBrowse;
}

bool TVODDataSet::GotoKey(int keyFieldCount) {
  TVODCursor& cursor = Cursor(10289);
  // The key state ends whether or not the key is found; when it is not found, the active row and
  // the Bof and Eof flags stay as they were.
  FState = dsBrowse;
  if (!cursor.FindKey(FKeyBuffer.data(), keyFieldCount, scEqual)) return false;
  cursor.LockTableData();
  struct Unlock {
    TVODCursor& Cursor;
    ~Unlock() { Cursor.UnlockTableData(); }
  } unlock{cursor};
  ResyncActive(grmCurrent);
  FEof = FBof = !FOnRow;
  return FOnRow;
}

// ---------------------------------------------------------------------------------------------
// Filters

void TVODDataSet::SetFilter(std::string_view text) {
  FFilter = std::string(text);
  // The text is always stored but only applied while the dataset is active and filtered; applying
  // it moves to the first row.
  if (!Active() || !FFiltered) return;
  CheckBrowseMode();
  ActivateFilter();
  First();
}

void TVODDataSet::SetFiltered(bool value) {
  if (value == FFiltered) return;
  FFiltered = value;
  if (!Active()) return;
  CheckBrowseMode();
  if (value) {
    ActivateFilter();
  } else {
    Cursor(10267).DeactivateFilters();
  }
  // Refresh moves to the first row of the new view.
  Refresh();
}

void TVODDataSet::SetFilterOptions(TVODFilterOptions options) {
  FFilterOptions = options;
  if (!Active() || !FFiltered) return;
  CheckBrowseMode();
  ActivateFilter();
  First();
}

void TVODDataSet::ActivateFilter() {
  TVODCursor& cursor = Cursor(10266);
  auto* local = dynamic_cast<TVODLocalCursor*>(&cursor);
  // Filters work only on local cursors; an empty filter text removes any active filter.
  if (local == nullptr) RaiseVOD(10268, "Nil pointer occured");
  if (FFilter.empty()) {
    local->DeactivateFilters();
    return;
  }
  ActivateCursorFilter(*local, FFilter, (FFilterOptions & foCaseInsensitive) != 0,
                       (FFilterOptions & foNoPartialCompare) == 0);
}

// ---------------------------------------------------------------------------------------------
// BLOB fields

TVODStream& TVODDataSet::OpenBLOBStream(int fieldNo, TVODBLOBOpenMode mode) {
  TVODCursor& cursor = Cursor(10050);
  // fieldNo is a visible position, mapped here to the table's field number.
  const int tableFieldNo = cursor.FVisibleFieldDefs.GetFieldDef(fieldNo)->FFieldNoReference;
  try {
    return cursor.InternalCreateBlobStream(ActiveBuffer(), tableFieldNo, mode);
  } catch (const EVODException&) {
    // The row may have changed under the buffer: read it once more and try again; a second
    // failure is raised rather than read as an empty value.
    if (!FOnRow || FState != dsBrowse) throw;
    ResyncActive(grmCurrent);
    return cursor.InternalCreateBlobStream(ActiveBuffer(), tableFieldNo, mode);
  }
}

void TVODDataSet::CloseBLOB(int fieldNo) {
  TVODCursor& cursor = Cursor(10050);
  // The same mapping from visible position to table field number as in OpenBLOBStream.
  cursor.InternalCloseBLOB(cursor.FVisibleFieldDefs.GetFieldDef(fieldNo)->FFieldNoReference);
}

}  // namespace vod
