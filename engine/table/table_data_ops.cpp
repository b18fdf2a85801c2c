/*
 * Runs each record change as one unit. The lambda given to Guarded does the blob, slot and index
 * work. Finish then writes the MostUpdated block and, outside a batch update, applies the
 * session's changes. Any failure goes to DropFailedChange, which cancels the session's uncommitted
 * pages and reloads the counters through ReloadCountersAfterRollback, but only when the change is
 * not deferred. After a successful change, CountIndexChanges raises every index's change counter.
 */
#include "engine/table/table_data_ops.h"

#include <algorithm>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/scope_guard.h"
#include "engine/table/disk_table_data.h"

namespace vod {
namespace {

// A change is deferred when its pages must outlive it, because a batch update or the client's
// transaction is still open.
bool Deferred(const TVODRecordChange& change) {
  return change.BatchUpdate || change.Client.InTransaction();
}

// Puts the table data back to what the file holds after a change failed half-way.
void DropFailedChange(const TVODRecordChange& change) {
  // Cancelling works on the whole session, so for a deferred change it would also throw away the
  // session's earlier uncommitted changes; those are left in place.
  if (Deferred(change)) return;
  const int32_t session = change.Client.GetSessionID();
  change.Table.PageManager().CancelChanges(session);
  ReloadCountersAfterRollback(change.Table, session);
}

// Raises the change counter of every index definition: cursors see their caches are stale.
void CountIndexChanges(TVODDiskTableData& table) {
  TVODBaseIndexManager& indexes = table.IndexManager();
  for (const auto& index : table.Indexes()) indexes.CountTableChange(index->IndexDef().FObjectID);
}

void Finish(const TVODRecordChange& change) {
  TVODDiskTableData& table = change.Table;
  table.SaveMostUpdated(change.Client.GetSessionID());
  if (!change.BatchUpdate) table.ApplyChanges(change.Client);
}

template <typename Work>
bool Guarded(const TVODRecordChange& change, Work&& work) {
  // The guard covers a raise out of work or Finish. On a false return it is dismissed and the drop
  // is done by hand, so DropFailedChange runs once.
  ScopeFailure drop([&] { DropFailedChange(change); });
  if (!work()) {
    drop.Dismiss();
    DropFailedChange(change);
    return false;
  }
  Finish(change);
  return true;
}

}  // namespace

void ReloadCountersAfterRollback(TVODDiskTableData& table, int32_t sessionID) {
  const int32_t stateBefore = table.RecordManager().TableState();
  table.LoadMostUpdated(sessionID);
  TVODTableCounters counters = table.RecordManager().Counters();
  // Example: state 7 before the rollback and 5 in the file gives 8, while 9 in the file gives 10;
  // either way the result passes every state seen so far.
  counters.TableState = std::max(counters.TableState, stateBefore) + 1;
  table.RecordManager().SetCounters(counters);
}

void InsertTableRecord(const TVODRecordChange& change, uint8_t* record, TVODPageItemID& id) {
  TVODDiskTableData& table = change.Table;
  const int32_t session = change.Client.GetSessionID();
  Guarded(change, [&] {
    table.BlobManager().WriteBlobs(session, record);
    table.RecordManager().AddRecord(session, record, id);
    for (const auto& index : table.Indexes()) index->InsertRecord(session, record, id);
    CountIndexChanges(table);
    return true;
  });
}

bool UpdateTableRecord(const TVODRecordChange& change, const uint8_t* oldRecord, uint8_t* newRecord,
                       const TVODPageItemID& id) {
  TVODDiskTableData& table = change.Table;
  const int32_t session = change.Client.GetSessionID();
  return Guarded(change, [&] {
    for (const auto& index : table.Indexes())
      index->UpdateRecord(session, oldRecord, newRecord, id, true);
    table.BlobManager().WriteBlobs(session, newRecord);
    // A missing record returns false after the first index pass has already run; Guarded then
    // drops those index changes unless the change is deferred.
    if (!table.RecordManager().UpdateRecord(session, newRecord, id)) return false;
    for (const auto& index : table.Indexes())
      index->UpdateRecord(session, oldRecord, newRecord, id, false);
    CountIndexChanges(table);
    return true;
  });
}

bool DeleteTableRecord(const TVODRecordChange& change, uint8_t* storedRecord,
                       const TVODPageItemID& id) {
  TVODDiskTableData& table = change.Table;
  const int32_t session = change.Client.GetSessionID();
  return Guarded(change, [&] {
    for (const auto& index : table.Indexes()) index->DeleteRecord(session, storedRecord, id);
    table.BlobManager().DeleteBlobs(session, storedRecord);
    if (!table.RecordManager().DeleteRecord(session, id)) return false;
    CountIndexChanges(table);
    return true;
  });
}

}  // namespace vod
