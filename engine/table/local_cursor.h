// The cursor over a table of a database file. All cursors of a table share its table data; every
// operation that touches it runs under the database's re-entrant lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/cursor.h"
#include "engine/table/cursor_blob_stream.h"
#include "engine/table/field_manager.h"
#include "engine/table/key_path.h"
#include "engine/table/record_bitmap.h"
#include "engine/table/table_data_client.h"
#include "engine/table/table_data_ops.h"

namespace vod {

class TVODDiskDatabaseData;
class TVODDiskTableData;
class TVODBTreeRecordIndex;

class TVODLocalCursor : public TVODCursor, public TVODTableDataClient {
 public:
  TVODLocalCursor(TVODDiskDatabaseData& database, TVODBaseSession& session);
  ~TVODLocalCursor() override;

  // TVODTableDataClient
  int32_t GetSessionID() const override { return FSession->FSessionID; }
  bool IsExclusive() const override { return FExclusive; }
  bool InTransaction() const override { return FSession->FInTransaction; }

  // Makes FTableName from the definitions (the cursor stays closed).
  void CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                   const TVODConstraintDefs& constraints) override;
  // "Table '%s' not found": 20132 (delete), 20133 (empty), 20134 (rename). Each closes the
  // cursor's table first; emptying needs the table open by no other cursor.
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(std::string_view newName) override;
  void InternalInitFieldDefs() override;
  void OpenTableByFieldDefs() override;
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;

  void InternalInitRecord(uint8_t* buffer, bool insert) override;
  void FreeRecordBuffer(uint8_t* buffer) override;
  int64_t GetRecordCount() override;
  TVODGetRecordResult GetRecordBuffer(uint8_t* buffer, TVODGetRecordMode mode) override;
  void SetRecNo(int64_t recNo) override;
  int64_t GetRecNo() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalCancel(uint8_t* buffer, bool insert) override;
  void InternalPost(uint8_t* buffer, bool insert, const uint8_t* editCopy) override;
  void InternalDelete(const uint8_t* buffer) override;

  // DISTINCT over the first fieldCount columns of the active index (0 ends it).
  void ApplyDistinct(int fieldCount) override;
  void ActivateFilters(std::unique_ptr<TVODRecordFilter> filter) override;
  void DeactivateFilters() override;
  // A query's WHERE clause (null removes it).
  void SetSQLFilter(std::unique_ptr<TVODRecordFilter> filter);
  // The dataset's record callback (empty removes it).
  void SetFilterRecord(std::function<bool(const uint8_t* record)> callback);
  // Records between two keys of the active index, each bound over its own number of key
  // columns and inclusive unless exclusive is set.
  void ApplyRange(const uint8_t* startKey, int startKeyFieldCount, bool startExclusive,
                  const uint8_t* endKey, int endKeyFieldCount, bool endExclusive);
  void ResetRange();
  bool IsRestricted() const { return FRecordBitmap.Active(); }

  // "No active index is set for Key search. Set Table.IndexName to the index on search
  // fields." (20258) without an active index. Not found: the position is kept.
  bool FindKey(const uint8_t* keyBuffer, int keyFieldCount,
               TVODSearchCondition condition = scEqual) override;

  TVODStream& InternalCreateBlobStream(uint8_t* buffer, int fieldNo,
                                       TVODBLOBOpenMode mode) override;
  void InternalCloseBLOB(int fieldNo) override;
  void ClearBLOBStreams(bool writeOnly) override;

  // The value this session last received for the field; without one the field's last value
  // (0 for a field that is not autoinc), or in multi-user mode "No SequenceLastValue in session
  // for sequence '%s'. Call GetNextVal first" (30012).
  int64_t LastAutoincValue(int fieldNo) override;
  void BeginBatchUpdate() override;
  // Writes the changes of the batch / drops them.
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  bool CheckConstraints(const uint8_t* buffer, bool checkUnique, bool raise, bool insert,
                        const uint8_t* oldBuffer) override;

  TVODDiskTableData& TableData() const;
  TVODDiskDatabaseData& DatabaseData() const { return FDatabaseData; }

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  Lock Locked() const;
  TVODBTreeRecordIndex* ActiveIndex() const;
  int32_t TableState() const;
  TVODRecordChange Change();

  // The cursor now stands on the record in buffer (or before the first / after the last).
  void StandOn(const TVODPageItemID& id, const uint8_t* record);
  void StandAtEnd(bool last);
  // One step in the cursor's order ignoring the restrictions of the view.
  TVODGetRecordResult Step(uint8_t* buffer, TVODGetRecordMode mode);
  // One step to the next record the view shows.
  TVODGetRecordResult StepInView(uint8_t* buffer, TVODGetRecordMode mode);
  // Whether a record lies in the range and passes the filters.
  bool PassesView(const uint8_t* record);
  bool InRange(const uint8_t* record);
  void UpdateViewState();
  // Builds the record bitmap when the view is restricted and it is outdated.
  void BuildView();
  // The range of the active index a filter confines the view to, null when there is none.
  const TVODKeyRange* ServedRange();
  // Index order inside the served range: the first (next) or last (prior) visible record.
  TVODGetRecordResult StepInServedRange(uint8_t* buffer, TVODGetRecordMode mode,
                                        const TVODKeyRange& range);
  // The cursor stands on the record at an index entry, and the index remembers the entry.
  void StandOnIndexEntry(const TVODPageItemID& id, const uint8_t* record, const TVODKeyPath& path);
  // Visits the records of the view in the cursor's order; visit answers whether to go on.
  void WalkView(const std::function<bool(const TVODPageItemID& id, const uint8_t* record)>& visit);
  void RecordAutoincAssignments(const std::vector<TVODAutoincAssignment>& assigned);
  void RefreshViewMark(const TVODPageItemID& id, const uint8_t* record, int32_t stateBefore,
                       bool present);
  void ReleaseTable() noexcept;
  void IndexChanged() override;
  // "Table '%s' not found" with that code when the table list lacks the table.
  void RequireTableInList(int nativeError);

  TVODDiskDatabaseData& FDatabaseData;
  TVODDiskTableData* FTableData = nullptr;
  TVODIndexPositionCache FIndexPositionCache;
  TVODRecordBitmap FRecordBitmap;
  std::vector<std::unique_ptr<TVODCursorBLOBStream>> FBLOBStreams;

  // The served range, computed once per filter and active index.
  std::optional<TVODKeyRange> FServedRange;
  bool FServedRangeKnown = false;
  std::unique_ptr<TVODRecordFilter> FFilterExpression;
  std::unique_ptr<TVODRecordFilter> FSQLFilterExpression;
  std::function<bool(const uint8_t* record)> FilterRecord;
  bool FRangeActive = false;
  std::vector<uint8_t> FRangeStartBuffer;
  std::vector<uint8_t> FRangeEndBuffer;
  int FRangeStartKeyFieldCount = 0;
  int FRangeEndKeyFieldCount = 0;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int FDistinctFieldCount = 0;
  // Scratch copy of a stored record (edit and delete compare with it).
  std::vector<uint8_t> FScratchRecord;
  // After a delete in physical order the cursor stands on an address that is gone (its page
  // may even be freed): its neighbours, taken before the delete, continue the walk.
  struct VanishedRecord {
    TVODPageItemID ID;
    bool HasNext = false, HasPrior = false;
    TVODPageItemID Next, Prior;
  };
  std::optional<VanishedRecord> FVanished;
};

}  // namespace vod
