/*
 * A cursor over one disk table. It opens, creates, renames, empties and deletes tables through the
 * database data, moves through records in physical or index order, and posts and deletes records.
 * Public methods mostly take the database data's critical section first. The position is
 * FCurrentRecordID with the FFirstPosition and FLastPosition flags, plus FPositionRecord, a copy
 * of the current record, so that index navigation can find its place again by key. A restriction
 * (range, filters, callback, DISTINCT) is a record bitmap that BuildView fills lazily and stamps
 * with the table state. Posts and deletes keep it current through RefreshViewMark and report
 * failures through SetError instead of raising.
 */
#include "engine/table/local_cursor.h"

#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/constraint_checker.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/disk_table_data.h"
#include "engine/table/field_access.h"
#include "engine/table/record_buffer.h"

namespace vod {
namespace {

// Raised with 20258 by ApplyDistinct, ApplyRange and FindKey when no index is active.
constexpr const char* kNoIndexForKeySearch =
    "No active index is set for Key search. Set Table.IndexName to the index on search fields.";

// Blob handles name caches of the buffer they were made in; a copy must not carry them.
void ClearBlobHandles(const TVODFieldDefs& fields, uint8_t* record) {
  // A BLOB reference is 10 bytes in memory and 6 on disk. The 4 bytes after the disk part, at
  // offsets 6 to 9, are zeroed, and the stored reference is kept.
  for (int i = 0; i < fields.GetCount(); ++i) {
    const TVODFieldDef& field = *fields.GetFieldDef(i);
    if (IsBlobType(field.BaseFieldType()))
      put_u32(record + field.MemoryOffset() + kBlobDiskSize, 0);
  }
}

// Two memory records hold the same stored values: the null bitmap and each field's disk bytes.
bool SameStoredValues(const TVODFieldDefs& fields, const uint8_t* a, const uint8_t* b) {
  // Only DiskDataSize bytes of each field are compared. The in-memory cache bytes of BLOB
  // references therefore never make two records differ.
  if (std::memcmp(a, b, static_cast<size_t>(NullBitmapSize(fields.GetCount()))) != 0) return false;
  for (int i = 0; i < fields.GetCount(); ++i) {
    const TVODFieldDef& field = *fields.GetFieldDef(i);
    const auto offset = static_cast<size_t>(field.MemoryOffset());
    if (std::memcmp(a + offset, b + offset, static_cast<size_t>(field.DiskDataSize())) != 0)
      return false;
  }
  return true;
}

// The table data of a table for one operation on the table as a whole; freed afterwards unless
// cursors have it open.
class TableDataUse {
 public:
  // The destructor releases the table data even when the operation raises, so a table that no
  // cursor has open is freed either way.
  TableDataUse(TVODDiskDatabaseData& database, std::string_view tableName)
      : FDatabase(database), FData(database.FindOrCreateTableData(tableName)) {}
  ~TableDataUse() { FDatabase.ReleaseTableData(FData); }
  TableDataUse(const TableDataUse&) = delete;
  TableDataUse& operator=(const TableDataUse&) = delete;
  TVODDiskTableData* operator->() const { return &FData; }

 private:
  TVODDiskDatabaseData& FDatabase;
  TVODDiskTableData& FData;
};

// The bounds of a served range as index scan conditions (inclusive; open without columns).
TVODScanCondition RangeStart(const TVODKeyRange& range) {
  return {range.StartFieldCount > 0 ? scGreaterEqual : scNone, range.Start.data(),
          range.StartFieldCount, false};
}
TVODScanCondition RangeEnd(const TVODKeyRange& range) {
  return {range.EndFieldCount > 0 ? scLowerEqual : scNone, range.End.data(), range.EndFieldCount,
          false};
}

}  // namespace

TVODLocalCursor::TVODLocalCursor(TVODDiskDatabaseData& database, TVODBaseSession& session)
    : FDatabaseData(database) {
  // The session is kept by pointer in the options; autoinc bookkeeping and LastAutoincValue reach
  // it there.
  FOptions.Session = &session;
}

TVODLocalCursor::~TVODLocalCursor() {
  // ReleaseTable swallows errors, so destruction cannot throw.
  ReleaseTable();
}

TVODLocalCursor::Lock TVODLocalCursor::Locked() const {
  // This is the same critical section that LockTableData and UnlockTableData take by hand.
  return Lock(FDatabaseData.CSect());
}

TVODDiskTableData& TVODLocalCursor::TableData() const {
  // Any table operation on a closed cursor raises 20138 here.
  if (FTableData == nullptr) RaiseVOD(20138, "Nil pointer occured");
  return *FTableData;
}

TVODBTreeRecordIndex* TVODLocalCursor::ActiveIndex() const {
  // An FIndexID below zero means physical order. Otherwise IndexByID's result is returned, which
  // may still be null.
  return FIndexID < 0 ? nullptr : TableData().IndexByID(FIndexID);
}

int32_t TVODLocalCursor::TableState() const {
  // The record manager's change counter. View bitmaps and index position caches are stamped with
  // it to tell whether they are stale.
  return TableData().RecordManager().TableState();
}

TVODRecordChange TVODLocalCursor::Change() {
  // Every change carries the batch flag, so rows changed between BeginBatchUpdate and
  // EndBatchUpdate are applied together.
  return {TableData(), *this, FBatchUpdate};
}

// ---------------------------------------------------------------------------------------------
// Tables

void TVODLocalCursor::RequireTableInList(int nativeError) {
  // Each operation passes its own code: 20132 for delete, 20133 for empty, 20134 for rename.
  if (!FDatabaseData.TableListFile().TableExists(FOptions.TableName))
    RaiseVOD(nativeError, "Table '%s' not found", FOptions.TableName);
}

void TVODLocalCursor::CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                                  const TVODConstraintDefs& constraints) {
  const auto lock = Locked();
  // The cursor's own table is closed first, so the operation does not run while this cursor holds
  // the table open.
  CloseTable();
  const TableDataUse data(FDatabaseData, FOptions.TableName);
  data->CreateTable(fields, indexes, constraints);
}

void TVODLocalCursor::DeleteTable() {
  const auto lock = Locked();
  CloseTable();
  RequireTableInList(20132);
  const TableDataUse data(FDatabaseData, FOptions.TableName);
  data->DeleteTable(*this);
}

void TVODLocalCursor::EmptyTable() {
  const auto lock = Locked();
  CloseTable();
  RequireTableInList(20133);
  const TableDataUse data(FDatabaseData, FOptions.TableName);
  data->EmptyTable(*this);
}

void TVODLocalCursor::RenameTable(std::string_view newName) {
  const auto lock = Locked();
  CloseTable();
  RequireTableInList(20134);
  // The temporary TableDataUse is released at the end of this statement. The name changes only if
  // the rename returned, since a raise skips the next line.
  TableDataUse(FDatabaseData, FOptions.TableName)->RenameTable(*this, newName);
  FOptions.TableName = std::string(newName);
}

void TVODLocalCursor::OpenTableByFieldDefs() {
  const auto lock = Locked();
  CloseTable();
  // From here on, a raise releases the table again, so a failed open never leaves the cursor
  // holding it.
  FTableData = &FDatabaseData.OpenTable(FOptions.TableName, *this);
  ScopeFailure release([&] { ReleaseTable(); });
  // The cursor works on its own copy of the index definitions taken at open.
  FIndexDefs.Assign(FTableData->IndexManager().IndexDefs());
  FRecordBitmap = TVODRecordBitmap();
  // The bitmap is rebuilt empty, sized for the table's records per page.
  FRecordBitmap.Clear(FTableData->RecordManager().MaxRecordsOnPage());
  FIndexPositionCache.Invalidate();
  FBLOBStreams.clear();
  FFirstPosition = true;
  FLastPosition = false;
  FCurrentRecordID = {};
  FVanished.reset();
  FIsOpen = true;
  InternalInitFieldDefs();
  // The index id is reset so that SetIndexName reapplies the remembered FIndexName to the newly
  // opened table.
  FIndexID = -1;
  SetIndexName(FIndexName);
}

void TVODLocalCursor::InternalInitFieldDefs() {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  FFieldDefs.Assign(table.FieldManager().FieldDefs());
  ComputeRecordGeometry();
  FConstraintDefs.Assign(table.ConstraintManager().ConstraintDefs());
  // The scratch record is a whole memory record. SetRecNo, posts, deletes, BuildView and FindKey
  // read stored records into it.
  FScratchRecord.assign(static_cast<size_t>(MemoryRecordSize()), 0);
}

void TVODLocalCursor::CloseTable() {
  const auto lock = Locked();
  FBLOBStreams.clear();
  FFilterExpression.reset();
  FSQLFilterExpression.reset();
  FilterRecord = nullptr;
  FRangeActive = false;
  FDistinctFieldCount = 0;
  FRecordBitmap.SetActive(false);
  FServedRangeKnown = false;
  FIsOpen = false;
  // The view state above is reset even when no table is open.
  if (FTableData == nullptr) return;
  TVODDiskTableData& data = *FTableData;
  // The pointer is cleared before the database closes the table, so the cursor never refers to it,
  // even if that close raises.
  FTableData = nullptr;
  FDatabaseData.CloseTable(data, *this);
}

void TVODLocalCursor::ReleaseTable() noexcept {
  // Used by the destructor and by the failure guard in OpenTableByFieldDefs, where an exception
  // must not escape.
  try {
    CloseTable();
  } catch (...) {
    // Closing frees the table's objects even when it reports a problem.
  }
}

void TVODLocalCursor::LockTableData() {
  FDatabaseData.CSect().lock();
}

void TVODLocalCursor::UnlockTableData() {
  FDatabaseData.CSect().unlock();
}

void TVODLocalCursor::IndexChanged() {
  // The served range, position cache and bitmap all depend on the active index, so each becomes
  // stale when the index changes.
  FServedRangeKnown = false;
  FIndexPositionCache.Invalidate();
  FRecordBitmap.Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Records

void TVODLocalCursor::InternalInitRecord(uint8_t* buffer, bool insert) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  // Cached BLOB values of the earlier record in this buffer are dropped before it is
  // reinitialised.
  table.BlobManager().ClearBlobsCacheInRecordBuffer(buffer);
  InitNewRecord(FFieldDefs, buffer);
  // Defaults are applied only to inserts on non-temporary tables, and never to BLOB fields.
  if (insert && !FOptions.Temporary) {
    for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
      const TVODFieldDef& field = *FFieldDefs.GetFieldDef(i);
      if (IsBlobType(field.BaseFieldType())) continue;
      // A field with neither a default expression nor a non-null default is skipped without
      // evaluating anything.
      if (field.DefaultValueExpr() == nullptr && field.DefaultValue().GetIsNull()) continue;
      const TVODVariant value = field.NewRecordDefault();
      if (!value.GetIsNull()) vod::SetFieldValue(FFieldDefs, i, value, buffer);
    }
  }
  // An empty bookmark marks the buffer as not yet stored.
  SetBookmark(buffer, TVODBookmark{});
}

void TVODLocalCursor::FreeRecordBuffer(uint8_t* buffer) {
  const auto lock = Locked();
  // Every stream opened on this buffer goes, read-only or writable.
  std::erase_if(FBLOBStreams, [&](const auto& stream) { return stream->Record() == buffer; });
  if (FTableData != nullptr) FTableData->BlobManager().ClearBlobsCacheInRecordBuffer(buffer);
}

int64_t TVODLocalCursor::GetRecordCount() {
  const auto lock = Locked();
  // A restricted view is counted by its marked records, after any rebuild the table state
  // requires.
  if (IsRestricted()) {
    BuildView();
    return FRecordBitmap.Count();
  }
  return TableData().RecordManager().RecordCount();
}

void TVODLocalCursor::StandOn(const TVODPageItemID& id, const uint8_t* record) {
  FCurrentRecordID = id;
  FFirstPosition = false;
  FLastPosition = false;
  FVanished.reset();
  // The copy lets an index find the position again by the record's key. Its BLOB handles are
  // cleared because they belong to the caller's buffer.
  std::memcpy(FPositionRecord.data(), record, FPositionRecord.size());
  ClearBlobHandles(FFieldDefs, FPositionRecord.data());
}

// true stands after the last record (EOF); false stands before the first (BOF).
void TVODLocalCursor::StandAtEnd(bool last) {
  FLastPosition = last;
  FFirstPosition = !last;
  FVanished.reset();
}

TVODGetRecordResult TVODLocalCursor::Step(uint8_t* buffer, TVODGetRecordMode mode) {
  TVODDiskTableData& table = TableData();
  const int32_t session = GetSessionID();
  const bool onRecord = !FFirstPosition && !FLastPosition;
  // grmCurrent off a record reads nothing and reports the end the cursor stands at.
  if (mode == grmCurrent && !onRecord) return FFirstPosition ? grrBOF : grrEOF;

  TVODNavigationInfo info;
  info.GetRecordMode = mode;
  info.RecordID = FCurrentRecordID;
  info.RecordBuffer = buffer;
  info.FirstPosition = FFirstPosition;
  info.LastPosition = FLastPosition;
  info.IndexID = FIndexID;
  TVODBTreeRecordIndex* index = ActiveIndex();
  // grmCurrent always reads by record id through the record manager, even with an index active.
  if (index != nullptr && mode != grmCurrent) {
    // The index finds the position by the record's key when its cache is stale.
    if (onRecord) std::memcpy(buffer, FPositionRecord.data(), FPositionRecord.size());
    index->GetRecordBuffer(session, info, TableState(), FIndexPositionCache);
    // Retried only from a record. From BOF or EOF an error is passed on.
    if (info.GetRecordResult == grrError && onRecord) {
      // The record is gone or its key changed: continue from where its old key stood.
      std::memcpy(buffer, FPositionRecord.data(), FPositionRecord.size());
      info.RecordID = FCurrentRecordID;
      index->GetClosestRecordBuffer(session, info, TableState(), FIndexPositionCache);
    }
  } else if (FVanished && onRecord && mode != grmCurrent && FVanished->ID == FCurrentRecordID) {
    const bool next = mode == grmNext;
    const bool has = next ? FVanished->HasNext : FVanished->HasPrior;
    if (!has) {
      StandAtEnd(next);
      return next ? grrEOF : grrBOF;
    }
    // The neighbour is read as the current record, so the record manager does not have to step
    // from the vanished id.
    info.GetRecordMode = grmCurrent;
    info.RecordID = next ? FVanished->Next : FVanished->Prior;
    table.RecordManager().GetRecordBuffer(session, info);
  } else {
    table.RecordManager().GetRecordBuffer(session, info);
  }

  switch (info.GetRecordResult) {
    case grrOK:
      StandOn(info.RecordID, buffer);
      SetBookmark(buffer, {info.RecordID, kBookmarkCurrent});
      break;
    case grrEOF:
      StandAtEnd(true);
      break;
    case grrBOF:
      StandAtEnd(false);
      break;
    case grrError:
      // On an error the position and the bookmark stay as they were.
      break;
  }
  return info.GetRecordResult;
}

TVODGetRecordResult TVODLocalCursor::StepInView(uint8_t* buffer, TVODGetRecordMode mode) {
  BuildView();
  const bool next = mode == grmNext;
  if (ActiveIndex() == nullptr) {
    // Without an index the view is walked bit by bit. Already at the end in the walking direction
    // gives that end again.
    if (next ? FLastPosition : FFirstPosition) return next ? grrEOF : grrBOF;
    const bool fromEnd = next ? FFirstPosition : FLastPosition;
    // A null start makes the bitmap search begin at its own first or last mark, here from BOF for
    // next or from EOF for prior.
    const TVODPageItemID* from = fromEnd ? nullptr : &FCurrentRecordID;
    const std::optional<TVODPageItemID> id =
        next ? FRecordBitmap.NextMarked(from) : FRecordBitmap.PriorMarked(from);
    if (!id) {
      StandAtEnd(next);
      return next ? grrEOF : grrBOF;
    }
    // The record was marked but could not be read: the position stays where it was.
    if (!TableData().RecordManager().ReadRecord(GetSessionID(), *id, buffer)) return grrError;
    StandOn(*id, buffer);
    SetBookmark(buffer, {*id, kBookmarkCurrent});
    return grrOK;
  }
  // When a filter gives a key range on the active index, only that part of the index is walked.
  if (const TVODKeyRange* range = ServedRange()) return StepInServedRange(buffer, mode, *range);
  // Index order: step through the index and pass over the records the view hides.
  for (;;) {
    const TVODGetRecordResult result = Step(buffer, mode);
    // Steps are repeated until a record the bitmap marks is found, or the index ends or errors.
    if (result != grrOK || FRecordBitmap.IsMarked(FCurrentRecordID)) return result;
  }
}

TVODGetRecordResult TVODLocalCursor::GetRecordBuffer(uint8_t* buffer, TVODGetRecordMode mode) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  // The buffer is about to be overwritten: values it was reading or changing go.
  table.BlobManager().ClearBlobsCacheInRecordBuffer(buffer);
  // An empty table answers EOF for every mode, grmCurrent included, without touching the position.
  if (table.RecordManager().RecordCount() == 0) return grrEOF;
  // Moving through a restricted view goes through StepInView. grmCurrent reads directly and is
  // checked against the view below.
  if (IsRestricted() && mode != grmCurrent) return StepInView(buffer, mode);
  const TVODGetRecordResult result = Step(buffer, mode);
  // The current record no longer passes the view: grrError, although the position was updated.
  if (result == grrOK && mode == grmCurrent && IsRestricted() && !PassesView(buffer))
    return grrError;
  return result;
}

// Only the flags change: the next grmNext starts from the beginning and the next grmPrior from the
// end.
void TVODLocalCursor::InternalFirst() {
  FFirstPosition = true;
  FLastPosition = false;
}

void TVODLocalCursor::InternalLast() {
  FFirstPosition = false;
  FLastPosition = true;
}

void TVODLocalCursor::WalkView(
    const std::function<bool(const TVODPageItemID& id, const uint8_t* record)>& visit) {
  const TVODCursorPosition saved = SavePosition();
  std::vector<uint8_t> buffer = AllocateRecordBuffer();
  // The position is restored even if visit or a read raises.
  ScopeExit restore([&] { RestorePosition(saved); });
  InternalFirst();
  // GetRecordBuffer applies the view, so visit sees only visible records in the current order.
  // Returning false stops the walk.
  while (GetRecordBuffer(buffer.data(), grmNext) == grrOK)
    if (!visit(FCurrentRecordID, buffer.data())) break;
}

void TVODLocalCursor::SetRecNo(int64_t recNo) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  const int32_t session = GetSessionID();
  TVODPageItemID id;
  if (IsRestricted()) {
    BuildView();
    std::optional<TVODPageItemID> found;
    if (ActiveIndex() == nullptr) {
      // NthMarked counts from zero, so recNo 3 asks for NthMarked(2).
      found = FRecordBitmap.NthMarked(recNo - 1);
    } else {
      int64_t n = 0;
      WalkView([&](const TVODPageItemID& at, const uint8_t*) {
        // Counts visible records in index order. For recNo 1, n becomes 1, which is not below 1,
        // so the first record is taken.
        if (++n < recNo) return true;
        found = at;
        return false;
      });
    }
    // recNo below 1 also raises 20113, even when the walk found a record.
    if (!found || recNo < 1) RaiseVOD(20113, "Cannot set RecNo greater than RecordCount");
    id = *found;
  } else if (TVODBTreeRecordIndex* index = ActiveIndex()) {
    id = index->GetRecordIDByRecNo(session, recNo);
  } else {
    id = table.RecordManager().SetRecNo(session, recNo);
  }
  // The record the number points to must still be readable, or 20146 is raised.
  if (!table.RecordManager().ReadRecord(session, id, FScratchRecord.data()))
    RaiseVOD(20146, "Record not found");
  StandOn(id, FScratchRecord.data());
}

int64_t TVODLocalCursor::GetRecNo() {
  const auto lock = Locked();
  // Off a record (BOF or EOF) the number is 0.
  if (FFirstPosition || FLastPosition) return 0;
  const int32_t session = GetSessionID();
  TVODBTreeRecordIndex* index = ActiveIndex();
  if (IsRestricted()) {
    BuildView();
    // A current record that the view hides has number 0.
    if (!FRecordBitmap.IsMarked(FCurrentRecordID)) return 0;
    // The number is one-based: with two marked records before the current one it is 3.
    if (index == nullptr) return FRecordBitmap.MarkedBefore(FCurrentRecordID) + 1;
    const TVODPageItemID current = FCurrentRecordID;
    int64_t n = 0, found = 0;
    WalkView([&](const TVODPageItemID& at, const uint8_t*) {
      ++n;
      if (at != current) return true;
      found = n;
      return false;
    });
    return found;
  }
  if (index != nullptr)
    return std::max<int64_t>(
        0, index->GetRecNoByRecordID(session, FCurrentRecordID, FPositionRecord.data()));
  return TableData().RecordManager().GetRecNo(session, FCurrentRecordID);
}

// ---------------------------------------------------------------------------------------------
// Changes

void TVODLocalCursor::InternalInsert() {
  ClearError();
}

void TVODLocalCursor::InternalEdit() {
  // Editing a temporary table is allowed but reports ceUpdateTemporary.
  SetError(FOptions.Temporary ? ceUpdateTemporary : ceNone);
}

void TVODLocalCursor::InternalCancel(uint8_t* buffer, bool insert) {
  const auto lock = Locked();
  ClearError();
  // Cancelling on a temporary table reports ceCancelTemporary and leaves streams and buffer
  // untouched.
  if (FOptions.Temporary) {
    SetError(ceCancelTemporary);
    return;
  }
  // Values written through streams are dropped, not handed to the buffer.
  std::erase_if(FBLOBStreams, [&](const auto& stream) {
    return stream->Record() == buffer && stream->Writable();
  });
  TableData().BlobManager().ClearBlobsCacheInRecordBuffer(buffer);
  // On an insert, BLOB references are zeroed and set to null, so the buffer refers to none of the
  // values written during the insert.
  if (!insert) return;
  for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVODFieldDef& field = *FFieldDefs.GetFieldDef(i);
    if (!IsBlobType(field.BaseFieldType())) continue;
    std::memset(buffer + field.MemoryOffset(), 0, static_cast<size_t>(field.MemoryDataSize()));
    SetFieldNull(buffer, i, true);
  }
}

void TVODLocalCursor::RecordAutoincAssignments(const std::vector<TVODAutoincAssignment>& assigned) {
  TVODDiskTableData& table = TableData();
  const TVODFieldDefs& fields = table.FieldManager().FieldDefs();
  // Each value is kept in the session under the table id and the field's object id, where
  // LastAutoincValue finds it.
  for (const TVODAutoincAssignment& a : assigned)
    FOptions.Session->SetLastAutoincValue(table.TableID(), fields.GetFieldDef(a.FieldNo)->FObjectID,
                                  a.Value);
}

void TVODLocalCursor::RefreshViewMark(const TVODPageItemID& id, const uint8_t* record,
                                      int32_t stateBefore, bool present) {
  // Only a bitmap that was current before this change can follow it; DISTINCT depends on the
  // neighbours of the record and is computed again.
  if (!IsRestricted() || FRecordBitmap.Outdated(stateBefore) || FDistinctFieldCount > 0) return;
  FRecordBitmap.Mark(id, present && PassesView(record));
  // The bitmap is stamped with the state after the change, so BuildView does not rebuild it.
  FRecordBitmap.MarkBuilt(TableState());
}

void TVODLocalCursor::InternalPost(uint8_t* buffer, bool insert, const uint8_t* editCopy) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  const int32_t session = GetSessionID();
  ClearError();

  // An insert has no stored record; an edit takes its record id from the buffer's bookmark.
  const TVODPageItemID id = insert ? TVODPageItemID{} : GetBookmark(buffer).RecordID;
  // The stored record is read before the checks. It gives the old values for the constraints and
  // the base for conflict detection.
  const bool stored = !insert && id.PageNo >= 0 &&
                      table.RecordManager().ReadRecord(session, id, FScratchRecord.data());
  try {
    if (insert) {
      // Another connection may have moved the counters on.
      table.LoadMostUpdated(session);
      RecordAutoincAssignments(table.FieldManager().ApplyAutoincsToRecordBuffer(buffer));
    }
    if (!FOptions.Temporary) {
      // The values the edit started from are preferred; without them the stored record serves.
      const uint8_t* old = insert ? nullptr : (editCopy ? editCopy : FScratchRecord.data());
      // raise is true, so a violation arrives as an exception and is turned into ceCheckFailed
      // below.
      CheckConstraints(buffer, true, true, insert, old);
    }
  } catch (const EVODException& e) {
    SetError(ceCheckFailed, e);  // the cursor boundary: the post reports, it does not raise
    return;
  }
  // Only after the checks pass are the writable BLOB streams closed; read-only streams stay open.
  ClearBLOBStreams(true);

  // Taken before the write so RefreshViewMark can tell whether the bitmap was current before this
  // change.
  const int32_t stateBefore = TableState();
  if (insert) {
    TVODPageItemID newID;
    try {
      InsertTableRecord(Change(), buffer, newID);
    } catch (const EVODException& e) {
      SetError(ceInsertFailed, e);
      return;
    }
    // The bookmark records that this record was inserted by this post, and the cursor stands on
    // it.
    SetBookmark(buffer, {newID, kBookmarkInserted});
    StandOn(newID, buffer);
    RefreshViewMark(newID, buffer, stateBefore, true);
    return;
  }
  // The edited record could not be read: another change deleted it.
  if (!stored) {
    SetError(ceUpdateDeletedByOther);
    return;
  }
  // Without an edit copy there is no check for changes by others; the update overwrites them.
  if (editCopy != nullptr && !SameStoredValues(FFieldDefs, FScratchRecord.data(), editCopy)) {
    SetError(ceUpdateChangedByOther);
    return;
  }
  try {
    // A false result and an exception both end as ceUpdateFailed; the latter also passes the
    // exception on to SetError.
    if (!UpdateTableRecord(Change(), FScratchRecord.data(), buffer, id)) {
      SetError(ceUpdateFailed);
      return;
    }
  } catch (const EVODException& e) {
    SetError(ceUpdateFailed, e);
    return;
  }
  StandOn(id, buffer);
  RefreshViewMark(id, buffer, stateBefore, true);
}

void TVODLocalCursor::InternalDelete(const uint8_t* buffer) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  const int32_t session = GetSessionID();
  ClearError();
  if (FOptions.Temporary) {
    SetError(ceDeleteTemporary);
    return;
  }
  const TVODPageItemID id = GetBookmark(buffer).RecordID;
  // A bookmark without a page, or a record that cannot be read, counts as deleted by another
  // change.
  if (id.PageNo < 0 || !table.RecordManager().ReadRecord(session, id, FScratchRecord.data())) {
    SetError(ceDeleteDeletedByOther);
    return;
  }
  // The buffer must still hold the stored values; otherwise the delete is refused as changed by
  // another change.
  if (!SameStoredValues(FFieldDefs, FScratchRecord.data(), buffer)) {
    SetError(ceDeleteChangedByOther);
    return;
  }
  // In physical order the neighbours are taken now: the record's page may go with it.
  std::optional<VanishedRecord> vanished;
  // With an index active nothing is saved; Step finds the place again by the old key instead.
  if (ActiveIndex() == nullptr) {
    vanished = VanishedRecord{};  // not emplace(): clang judges the nested type before it is complete
    vanished->ID = id;
    for (const TVODGetRecordMode mode : {grmNext, grmPrior}) {
      TVODNavigationInfo info;
      info.GetRecordMode = mode;
      info.RecordID = id;
      table.RecordManager().GetRecordBuffer(session, info);
      // A missing neighbour leaves its Has flag false, so Step then stands at that end.
      if (info.GetRecordResult != grrOK) continue;
      (mode == grmNext ? vanished->HasNext : vanished->HasPrior) = true;
      (mode == grmNext ? vanished->Next : vanished->Prior) = info.RecordID;
    }
  }
  const int32_t stateBefore = TableState();
  try {
    if (!DeleteTableRecord(Change(), FScratchRecord.data(), id)) {
      SetError(ceDeleteFailed);
      return;
    }
  } catch (const EVODException& e) {
    SetError(ceDeleteFailed, e);
    return;
  }
  // The bitmap bit of the deleted record is cleared, provided the bitmap was current.
  RefreshViewMark(id, buffer, stateBefore, false);
  // Saved only when the deleted record is the current one; Step uses it once, and StandOn or
  // StandAtEnd clear it.
  if (id == FCurrentRecordID && !FFirstPosition && !FLastPosition) FVanished = vanished;
}

// ---------------------------------------------------------------------------------------------
// Restricted views

bool TVODLocalCursor::InRange(const uint8_t* record) {
  // The range applies only while it is active and an index is active.
  TVODBTreeRecordIndex* index = FRangeActive ? ActiveIndex() : nullptr;
  if (index == nullptr) return true;
  // A count of 0 compares all parts of the index key.
  const auto columns = [&](int count) { return count > 0 ? count : index->KeyRef().PartCount(); };
  int c = index->CompareRecordBuffersByIndex(record, FRangeStartBuffer.data(),
                                             columns(FRangeStartKeyFieldCount));
  // Before the start, or equal to an exclusive start, is outside. For example, c == 0 with
  // FRangeStartExclusive set rejects the record.
  if (c < 0 || (c == 0 && FRangeStartExclusive)) return false;
  c = index->CompareRecordBuffersByIndex(record, FRangeEndBuffer.data(),
                                         columns(FRangeEndKeyFieldCount));
  return !(c > 0 || (c == 0 && FRangeEndExclusive));
}

bool TVODLocalCursor::PassesView(const uint8_t* record) {
  // Every restriction must pass; absent ones pass by default.
  return InRange(record) && (!FFilterExpression || FFilterExpression->Matches(record)) &&
         (!FSQLFilterExpression || FSQLFilterExpression->Matches(record)) &&
         (!FilterRecord || FilterRecord(record));
}

void TVODLocalCursor::UpdateViewState() {
  FServedRangeKnown = false;
  // The bitmap is active when any restriction is set. The served range is worked out again, since
  // the filters may have changed.
  FRecordBitmap.SetActive(FRangeActive || FFilterExpression || FSQLFilterExpression ||
                          FilterRecord || FDistinctFieldCount > 0);
}

void TVODLocalCursor::BuildView() {
  if (!IsRestricted()) return;
  TVODDiskTableData& table = TableData();
  const int32_t state = TableState();
  // Rebuilt only when the bitmap was not built at the current table state.
  if (!FRecordBitmap.Outdated(state)) return;
  const int32_t session = GetSessionID();
  FRecordBitmap.Clear(table.RecordManager().MaxRecordsOnPage());
  if (const TVODKeyRange* range = ServedRange()) {
    // Only the index range can hold records the filter passes.
    TVODBTreeRecordIndex& index = *ActiveIndex();
    const TVODScanCondition start = RangeStart(*range), end = RangeEnd(*range);
    const std::unique_ptr<TVODIndexSearchInfo> search = index.CreateSearchInfo();
    TVODPageItemID id;
    // The first call restarts the search; each later call continues it until FindRecord returns
    // false.
    for (bool restart = true; index.FindRecord(session, restart, *search, id, end, start, true);
         restart = false) {
      if (table.RecordManager().ReadRecord(session, id, FScratchRecord.data()) &&
          PassesView(FScratchRecord.data()))
        FRecordBitmap.Mark(id, true);
    }
  } else {
    table.RecordManager().ForEachRecord(session,
                                        [&](const TVODPageItemID& id, const uint8_t* record) {
                                          if (PassesView(record)) FRecordBitmap.Mark(id, true);
                                        });
  }
  // DISTINCT is applied to the marks the filters left, and only when an index is active.
  if (FDistinctFieldCount > 0)
    if (TVODBTreeRecordIndex* index = ActiveIndex())
      index->ApplyDistinctToRecordBitmap(session, FRecordBitmap, FDistinctFieldCount);
  FRecordBitmap.MarkBuilt(state);
}

const TVODKeyRange* TVODLocalCursor::ServedRange() {
  if (!FServedRangeKnown) {
    FServedRange.reset();
    if (FIndexID >= 0 && ActiveIndex() != nullptr) {
      TVODKeyRange range;
      // The filter expression is asked before the SQL filter; the first one that gives a range for
      // the active index is used.
      for (TVODRecordFilter* filter : {FFilterExpression.get(), FSQLFilterExpression.get()}) {
        if (filter != nullptr && filter->KeyRange(FIndexID, range)) {
          FServedRange = std::move(range);
          break;
        }
      }
    }
    // Kept until UpdateViewState or IndexChanged clears FServedRangeKnown.
    FServedRangeKnown = true;
  }
  return FServedRange ? &*FServedRange : nullptr;
}

TVODGetRecordResult TVODLocalCursor::StepInServedRange(uint8_t* buffer, TVODGetRecordMode mode,
                                                       const TVODKeyRange& range) {
  TVODBTreeRecordIndex& index = *ActiveIndex();
  const bool next = mode == grmNext;
  // Past the bound in the walking direction: nothing further can be visible.
  const auto beyond = [&](const uint8_t* record) {
    if (next)
      return range.EndFieldCount > 0 &&
             index.CompareRecordBuffersByIndex(record, range.End.data(), range.EndFieldCount) > 0;
    return range.StartFieldCount > 0 &&
           index.CompareRecordBuffersByIndex(record, range.Start.data(), range.StartFieldCount) < 0;
  };
  const auto atEnd = [&] {
    StandAtEnd(next);
    return next ? grrEOF : grrBOF;
  };
  // Already at the end in the walking direction: that end is reported again.
  if (next ? FLastPosition : FFirstPosition) return next ? grrEOF : grrBOF;
  // Starting from the opposite end, so the first candidate lies at the range bound.
  if (next ? FFirstPosition : FLastPosition) {
    // Seek the bound through the B-tree instead of walking from the first entry.
    const int32_t session = GetSessionID();
    const TVODScanCondition bound = next ? RangeStart(range) : RangeEnd(range);
    TVODKeyPath path;
    if (!index.FindByCondition(session, bound, next, path)) return atEnd();
    const TVODPageItemID id = index.RecordIDAt(session, path);
    if (!TableData().RecordManager().ReadRecord(session, id, buffer)) return grrError;
    if (beyond(buffer)) return atEnd();
    StandOnIndexEntry(id, buffer, path);
    SetBookmark(buffer, {id, kBookmarkCurrent});
    // An entry at the bound that the view hides falls through to the stepping loop, which starts
    // from it.
    if (FRecordBitmap.IsMarked(id)) return grrOK;
  }
  for (;;) {
    const TVODGetRecordResult result = Step(buffer, mode);
    if (result != grrOK) return result;
    // Once past the bound no further record can be visible, so the walk stops there.
    if (beyond(buffer)) return atEnd();
    if (FRecordBitmap.IsMarked(FCurrentRecordID)) return result;
  }
}

void TVODLocalCursor::StandOnIndexEntry(const TVODPageItemID& id, const uint8_t* record,
                                        const TVODKeyPath& path) {
  StandOn(id, record);
  FIndexPositionCache.Position = path;
  // The path is stamped with the current table state, so the next Step can go on from it without
  // searching by key.
  FIndexPositionCache.Position.IndexState = TableState();
  FIndexPositionCache.IndexID = FIndexID;
  FIndexPositionCache.RecordID = id;
  FIndexPositionCache.TableState = TableState();
}

void TVODLocalCursor::ApplyDistinct(int fieldCount) {
  const auto lock = Locked();
  // Zero or a negative count turns DISTINCT off (stored as 0) and needs no index.
  if (fieldCount > 0 && ActiveIndex() == nullptr) RaiseVOD(20258, kNoIndexForKeySearch);
  FDistinctFieldCount = std::max(fieldCount, 0);
  UpdateViewState();
}

void TVODLocalCursor::ActivateFilters(std::unique_ptr<TVODRecordFilter> filter) {
  const auto lock = Locked();
  FFilterExpression = std::move(filter);
  UpdateViewState();
}

void TVODLocalCursor::DeactivateFilters() {
  ActivateFilters(nullptr);
}

void TVODLocalCursor::SetSQLFilter(std::unique_ptr<TVODRecordFilter> filter) {
  const auto lock = Locked();
  FSQLFilterExpression = std::move(filter);
  UpdateViewState();
}

void TVODLocalCursor::SetFilterRecord(std::function<bool(const uint8_t* record)> callback) {
  const auto lock = Locked();
  FilterRecord = std::move(callback);
  UpdateViewState();
}

void TVODLocalCursor::ApplyRange(const uint8_t* startKey, int startKeyFieldCount,
                                 bool startExclusive, const uint8_t* endKey, int endKeyFieldCount,
                                 bool endExclusive) {
  const auto lock = Locked();
  if (ActiveIndex() == nullptr) RaiseVOD(20258, kNoIndexForKeySearch);
  // Each key pointer must point to KeyBufferSize bytes; the bytes are copied, so the caller's
  // buffers may go afterwards.
  FRangeStartBuffer.assign(startKey, startKey + KeyBufferSize());
  FRangeEndBuffer.assign(endKey, endKey + KeyBufferSize());
  FRangeStartKeyFieldCount = startKeyFieldCount;
  FRangeEndKeyFieldCount = endKeyFieldCount;
  FRangeStartExclusive = startExclusive;
  FRangeEndExclusive = endExclusive;
  FRangeActive = true;
  UpdateViewState();
}

void TVODLocalCursor::ResetRange() {
  const auto lock = Locked();
  FRangeActive = false;
  UpdateViewState();
}

bool TVODLocalCursor::FindKey(const uint8_t* keyBuffer, int keyFieldCount,
                              TVODSearchCondition condition) {
  const auto lock = Locked();
  TVODBTreeRecordIndex* index = ActiveIndex();
  if (index == nullptr) RaiseVOD(20258, kNoIndexForKeySearch);
  const int32_t session = GetSessionID();
  const TVODScanCondition scan{condition, keyBuffer, keyFieldCount, false};
  TVODDiskRecordManager& records = TableData().RecordManager();
  // The cursor stands on the record found, and the index remembers where it is.
  const auto found = [&](const TVODPageItemID& id, const TVODKeyPath& path) {
    StandOnIndexEntry(id, FScratchRecord.data(), path);
    return true;
  };
  // Every record is visible, so the first index entry meeting the condition is taken without
  // building the view.
  if (!IsRestricted()) {
    // Every record is visible: the first entry that satisfies the condition is the answer.
    TVODKeyPath path;
    if (!index->FindByCondition(session, scan, true, path)) return false;
    const TVODPageItemID id = index->RecordIDAt(session, path);
    // An entry whose record cannot be read yields false.
    return records.ReadRecord(session, id, FScratchRecord.data()) && found(id, path);
  }
  BuildView();
  const std::unique_ptr<TVODIndexSearchInfo> search = index->CreateSearchInfo();
  TVODPageItemID id;
  // The same condition is passed as both scan bounds; the first entry whose record the bitmap
  // marks is the answer.
  for (bool restart = true; index->FindRecord(session, restart, *search, id, scan, scan, true);
       restart = false) {
    if (FRecordBitmap.IsMarked(id) && records.ReadRecord(session, id, FScratchRecord.data()))
      return found(id, search->Current);
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// BLOB streams

TVODStream& TVODLocalCursor::InternalCreateBlobStream(uint8_t* buffer, int fieldNo,
                                                      TVODBLOBOpenMode mode) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  const TVODFieldDefs& fields = table.FieldManager().FieldDefs();
  if (fieldNo < 0 || fieldNo >= fields.GetCount())
    RaiseVOD(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
             fields.GetCount());
  // Any stream open on this field is closed first, whichever buffer it was made on, so each field
  // has at most one.
  InternalCloseBLOB(fieldNo);
  FBLOBStreams.push_back(std::make_unique<TVODCursorBLOBStream>(
      table.BlobManager(), GetSessionID(), *fields.GetFieldDef(fieldNo), fieldNo, buffer, mode,
      FOptions.DisableTempFiles));
  return *FBLOBStreams.back();
}

void TVODLocalCursor::InternalCloseBLOB(int fieldNo) {
  const auto lock = Locked();
  for (auto it = FBLOBStreams.begin(); it != FBLOBStreams.end(); ++it) {
    if ((*it)->FieldNo() != fieldNo) continue;
    // The stream leaves the list before Close, so the list no longer holds it even if Close
    // raises.
    const std::unique_ptr<TVODCursorBLOBStream> stream = std::move(*it);
    FBLOBStreams.erase(it);
    stream->Close();
    return;
  }
}

void TVODLocalCursor::ClearBLOBStreams(bool writeOnly) {
  const auto lock = Locked();
  // Streams are collected and closed after erase_if, so Close is never called from inside the
  // predicate.
  std::vector<std::unique_ptr<TVODCursorBLOBStream>> closing;
  std::erase_if(FBLOBStreams, [&](auto& stream) {
    if (writeOnly && !stream->Writable()) return false;
    closing.push_back(std::move(stream));
    return true;
  });
  for (const auto& stream : closing) stream->Close();
}

// ---------------------------------------------------------------------------------------------
// Counters, batches and checks

int64_t TVODLocalCursor::LastAutoincValue(int fieldNo) {
  const auto lock = Locked();
  TVODDiskTableData& table = TableData();
  TVODBaseFieldManager& fieldManager = table.FieldManager();
  if (fieldNo < 0 || fieldNo >= fieldManager.FieldDefs().GetCount())
    RaiseVOD(30402, "Field #%d not found", fieldNo);
  const TVODFieldDef& field = *fieldManager.FieldDefs().GetFieldDef(fieldNo);
  // The session's value comes first. Without one, a multi-user session raises 30012, and any other
  // gets the field manager's counter for autoinc fields and 0 otherwise.
  if (const auto value = FOptions.Session->FindLastAutoincValue(table.TableID(), field.FObjectID))
    return *value;
  if (FOptions.Session->FMultiUser)
    RaiseVOD(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
             field.FName);
  return field.IsAutoinc() ? fieldManager.GetLastAutoinc(fieldNo) : 0;
}

void TVODLocalCursor::BeginBatchUpdate() {
  // The flag reaches each change through Change; EndBatchUpdate applies the gathered changes.
  FBatchUpdate = true;
}

void TVODLocalCursor::EndBatchUpdate() {
  const auto lock = Locked();
  FBatchUpdate = false;
  TableData().ApplyChanges(*this);
}

void TVODLocalCursor::CancelBatchUpdate() {
  const auto lock = Locked();
  FBatchUpdate = false;
  // Inside a transaction only the flag is cleared; nothing is cancelled here.
  if (InTransaction()) return;
  TVODDiskTableData& table = TableData();
  table.CancelChanges(*this);
  // Counters are reloaded for the rolled-back state. Cached positions and the view are invalidated
  // because records changed back.
  ReloadCountersAfterRollback(table, GetSessionID());
  FIndexPositionCache.Invalidate();
  FRecordBitmap.Invalidate();
}

bool TVODLocalCursor::CheckConstraints(const uint8_t* buffer, bool checkUnique, bool raise,
                                       bool insert, const uint8_t* oldBuffer) {
  const auto lock = Locked();
  return CheckTableConstraints(TableData(), GetSessionID(), buffer, checkUnique, raise, insert,
                               oldBuffer);
}

}  // namespace vod
