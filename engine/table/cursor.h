// A cursor: one client's view of a table (its position, its record buffers, its active index,
// its filter and range). TVODCursor holds the view and the record buffer geometry and defines
// the operations a dataset calls; TVODLocalCursor implements them over a database file.
//
// Record buffer of a cursor: the memory record (null bitmap, then the fields), then a 7-byte
// bookmark at FBookmarkOffset: int32 page number and uint16 item number of the record, then a
// flag byte (3 after a successful insert). A key buffer is a record buffer of FKeyBufferSize
// bytes holding key values in the fields of the index columns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/page_item_id.h"
#include "engine/table/base_session.h"
#include "engine/table/constraint_def.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/navigation_info.h"
#include "engine/table/vod_variant.h"

namespace vod {

class TVODStream;

// Cursor error codes: the result of the last insert, edit, post, cancel or delete.
enum TVODCursorError : int32_t {
  ceNone = 0,
  ceInsertFailed = -1,
  ceUpdateFailed = -2,
  ceDeleteFailed = -3,
  ceUpdateChangedByOther = -4,
  ceDeleteChangedByOther = -5,
  ceUpdateDeletedByOther = -6,
  ceDeleteDeletedByOther = -7,
  ceCheckFailed = -8,
  ceUpdateTemporary = -9,
  ceDeleteTemporary = -10,
  ceCancelTemporary = -11,
  ceRecordLocked = -12,
  ceTableLocked = -13,
};

enum TVODBLOBOpenMode : uint8_t { bomRead = 0, bomWrite = 1, bomReadWrite = 2 };

// Bookmark flags as the dataset layer uses them.
constexpr uint8_t kBookmarkCurrent = 0;
constexpr uint8_t kBookmarkInserted = 3;
constexpr int32_t kBookmarkSize = 7;

struct TVODBookmark {
  TVODPageItemID RecordID{-1, 0xFFFF};
  uint8_t Flag = kBookmarkInserted;
};

// A part of an index in index order, bounded over leading columns: from the first entry at or
// after Start (over StartFieldCount columns) to the last entry at or before End (over
// EndFieldCount columns). A bound over no columns is open. Start and End are key buffers.
struct TVODKeyRange {
  std::vector<uint8_t> Start, End;
  int StartFieldCount = 0;
  int EndFieldCount = 0;
};

// A restriction of the view that the expression layer provides (a parsed filter text or a
// query's WHERE clause): a record of the table's layout passes when Matches says so.
class TVODRecordFilter {
 public:
  virtual ~TVODRecordFilter() = default;
  virtual bool Matches(const uint8_t* record) = 0;
  // A range of the index (by object id) outside which no record passes, so that the cursor
  // visits only that range; false when the filter cannot name one.
  virtual bool KeyRange(int32_t /*indexID*/, TVODKeyRange& /*range*/) { return false; }
};

// Where a cursor stood: SavePosition makes one, RestorePosition puts it back.
struct TVODCursorPosition {
  bool FirstPosition = true;
  bool LastPosition = false;
  TVODPageItemID RecordID{};
  // The record's values there: index order finds the position again by key.
  std::vector<uint8_t> Record;
};

class TVODCursor {
 public:
  virtual ~TVODCursor() = default;
  TVODCursor(const TVODCursor&) = delete;
  TVODCursor& operator=(const TVODCursor&) = delete;

  // Tables.
  virtual void CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                           const TVODConstraintDefs& constraints) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(std::string_view newName) = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Opens FTableName (the definitions are those of the table; the arguments matter only to
  // cursors that make their table).
  virtual void OpenTableByFieldDefs() = 0;
  virtual void CloseTable() = 0;
  // The database's lock, held across several operations (re-entrant).
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;

  // Records.
  virtual void InternalInitRecord(uint8_t* buffer, bool insert) = 0;
  // Releases what a record buffer holds besides its bytes (blob values being read or changed).
  virtual void FreeRecordBuffer(uint8_t* buffer) = 0;
  virtual int64_t GetRecordCount() = 0;
  virtual TVODGetRecordResult GetRecordBuffer(uint8_t* buffer, TVODGetRecordMode mode) = 0;
  // 1-based; the cursor then stands on that record.
  virtual void SetRecNo(int64_t recNo) = 0;
  // 0 when the cursor stands on no record.
  virtual int64_t GetRecNo() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(uint8_t* buffer, bool insert) = 0;
  // Stores buffer as a new record (insert) or as the new values of the record named by its
  // bookmark; editCopy is the record as it was read before the edit.
  virtual void InternalPost(uint8_t* buffer, bool insert, const uint8_t* editCopy) = 0;
  virtual void InternalDelete(const uint8_t* buffer) = 0;

  // Restricted views.
  virtual void ApplyDistinct(int fieldCount) = 0;
  virtual void ActivateFilters(std::unique_ptr<TVODRecordFilter> filter) = 0;
  virtual void DeactivateFilters() = 0;
  // Positions on the first record of the active index that satisfies "entry <condition> key"
  // over the first keyFieldCount columns of keyBuffer (all columns when 0) and passes the view.
  virtual bool FindKey(const uint8_t* keyBuffer, int keyFieldCount,
                       TVODSearchCondition condition) = 0;

  // BLOB streams on a record buffer's blob field (a field number of FFieldDefs).
  virtual TVODStream& InternalCreateBlobStream(uint8_t* buffer, int fieldNo,
                                               TVODBLOBOpenMode mode) = 0;
  virtual void InternalCloseBLOB(int fieldNo) = 0;
  // Closes every open stream (only those opened for writing with writeOnly).
  virtual void ClearBLOBStreams(bool writeOnly) = 0;

  virtual int64_t LastAutoincValue(int fieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  virtual bool CheckConstraints(const uint8_t* buffer, bool checkUnique, bool raise, bool insert,
                                const uint8_t* oldBuffer) = 0;

  // The active index by name: FIndexID is its object id, -1 when the table has none of that
  // name (the name is kept; physical order is then used).
  void SetIndexName(std::string_view name);
  bool HasActiveIndex() const { return FIndexID >= 0; }

  // Buffers of the cursor's geometry, zero-filled.
  std::vector<uint8_t> AllocateRecordBuffer() const;
  std::vector<uint8_t> AllocateKeyRecordBuffer() const;
  // A key buffer: zeros, every field NULL, no defaults.
  void InternalInitKeyBuffer(uint8_t* keyBuffer) const;

  TVODBookmark GetBookmark(const uint8_t* buffer) const;
  void SetBookmark(uint8_t* buffer, const TVODBookmark& bookmark) const;

  // Field values through the visible fields (numbers as in FVisibleFieldDefs).
  bool GetFieldData(int fieldNo, void* dest, const uint8_t* buffer) const;
  void SetFieldData(int fieldNo, const void* src, uint8_t* buffer) const;
  TVODVariant GetFieldValue(int fieldNo, const uint8_t* buffer) const;
  void SetFieldValue(int fieldNo, const TVODVariant& value, uint8_t* buffer) const;
  // The visible field of that name ("Field '%s' not found", 30115).
  int FieldNoByName(std::string_view name) const;
  TVODVariant FieldByName(std::string_view name, const uint8_t* buffer) const {
    return GetFieldValue(FieldNoByName(name), buffer);
  }
  void SetFieldByName(std::string_view name, const TVODVariant& value, uint8_t* buffer) const {
    SetFieldValue(FieldNoByName(name), value, buffer);
  }

  TVODCursorPosition SavePosition() const;
  void RestorePosition(const TVODCursorPosition& position);

  // Open options, given before opening.
  TVODBaseSession* FSession = nullptr;
  bool FSettingProjection = false;
  std::string FTableName;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  bool FIsDesignMode = false;

  // State.
  std::string FIndexName;
  int32_t FIndexID = -1;
  bool FIsOpen = false;
  bool FBatchUpdate = false;
  int32_t FErrorCode = ceNone;
  std::string FErrorMessage;
  TVODPageItemID CurrentRecordID{};
  bool FirstPosition = true;
  bool LastPosition = false;
  // The dataset that owns the cursor (not used by the cursor itself).
  void* Dataset = nullptr;

  // The cursor's copies of the definitions.
  TVODFieldDefs FFieldDefs;
  TVODFieldDefs FVisibleFieldDefs;
  TVODIndexDefs FIndexDefs;
  TVODConstraintDefs FConstraintDefs;

  // Record buffer geometry.
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;

 protected:
  TVODCursor() = default;
  // Called when SetIndexName changed the active index.
  virtual void IndexChanged() {}
  // Lays out the record buffer for FFieldDefs and numbers the visible fields.
  void ComputeRecordGeometry();
  // The memory record part of a buffer.
  int32_t MemoryRecordSize() const { return FBookmarkOffset; }
  // The values of the record the cursor stands on, blob handles cleared.
  std::vector<uint8_t> FPositionRecord;
};

}  // namespace vod
