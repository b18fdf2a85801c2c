// A cursor: one client's view of a table (its position, its record buffers, its active index,
// its filter and range). TVODCursor holds the view and the record buffer geometry and defines
// the operations a dataset calls; TVODLocalCursor implements them over a database file.
//
// Record buffer of a cursor: the memory record (null bitmap, then the fields), then a 7-byte
// bookmark at FBookmarkOffset: int32 page number and uint16 item number of the record, then a
// flag byte (3 after a successful insert). A key buffer is a record buffer of FKeyBufferSize
// bytes holding key values in the fields of the index columns.
//
// Errors: below the cursor every failure is an EVODException with its native code, and nothing
// else carries one. The operations that change rows (insert, edit, post, cancel, delete) are the
// boundary where a failure becomes a cursor error code instead: the code says which operation
// failed, and when an exception caused it, ErrorMessage and ErrorNativeCode are that
// exception's message and native code (ErrorCause gives the exception itself). Codes with no
// exception behind them (a record changed or deleted by another process, a temporary table)
// have an empty message and native code 0. Every other cursor operation raises.
#pragma once

#include <optional>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/page_item_id.h"
#include "engine/storage/vod_exception.h"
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

// What a cursor is to open, set through Options() before opening.
struct TVODCursorOptions {
  TVODBaseSession* Session = nullptr;
  std::string TableName;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;
  bool DisableTempFiles = false;
  bool IsRepairing = false;
  bool IsDesignMode = false;
  // The visible fields are a projection the caller sets up (not every field of the table).
  bool SettingProjection = false;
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

  // The outcome of the last insert, edit, post, cancel or delete (see the top of this file).
  int32_t ErrorCode() const { return FErrorCode; }
  std::string ErrorMessage() const { return FErrorCause ? FErrorCause->what() : std::string(); }
  int ErrorNativeCode() const { return FErrorCause ? FErrorCause->NativeError() : 0; }
  const EVODException* ErrorCause() const { return FErrorCause ? &*FErrorCause : nullptr; }

  TVODCursorOptions& Options() { return FOptions; }
  const TVODCursorOptions& Options() const { return FOptions; }

  // The active index (SetIndexName): its name as given and its object id (-1: none).
  const std::string& IndexName() const { return FIndexName; }
  int32_t IndexID() const { return FIndexID; }
  bool IsOpen() const { return FIsOpen; }

  // Where the cursor stands: before the first record, after the last, or on CurrentRecordID.
  const TVODPageItemID& CurrentRecordID() const { return FCurrentRecordID; }
  bool IsFirstPosition() const { return FFirstPosition; }
  bool IsLastPosition() const { return FLastPosition; }

  // The dataset that owns the cursor (not used by the cursor itself).
  void* Dataset() const { return FDataset; }
  void SetDataset(void* dataset) { FDataset = dataset; }

  // The cursor's copies of the definitions.
  const TVODFieldDefs& FieldDefs() const { return FFieldDefs; }
  const TVODFieldDefs& VisibleFieldDefs() const { return FVisibleFieldDefs; }
  const TVODIndexDefs& IndexDefs() const { return FIndexDefs; }
  const TVODConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }

  // Record buffer geometry: the memory record, then the bookmark at BookmarkOffset; a key
  // buffer keeps 6 bytes of key flags and column count after the record.
  int32_t BookmarkOffset() const { return FBookmarkOffset; }
  int32_t RecordBufferSize() const { return FBookmarkOffset + kBookmarkSize; }
  int32_t RecordSize() const { return RecordBufferSize(); }
  int32_t KeyBufferSize() const { return FBookmarkOffset + 6; }
  int32_t KeyOffset() const { return FBookmarkOffset; }
  int32_t FieldValuesOffset() const;
  // Calculated fields of a dataset follow the cursor's own buffer.
  int32_t CalculatedFieldsOffset() const { return RecordBufferSize(); }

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

  void ClearError() { SetError(ceNone); }
  // A code with no exception behind it.
  void SetError(int32_t code) {
    FErrorCode = code;
    FErrorCause.reset();
  }
  void SetError(int32_t code, const EVODException& cause) {
    FErrorCode = code;
    FErrorCause = cause;
  }

  TVODCursorOptions FOptions;
  std::string FIndexName;
  int32_t FIndexID = -1;
  bool FIsOpen = false;
  bool FBatchUpdate = false;
  TVODPageItemID FCurrentRecordID{};
  bool FFirstPosition = true;
  bool FLastPosition = false;
  TVODFieldDefs FFieldDefs;
  TVODFieldDefs FVisibleFieldDefs;
  TVODIndexDefs FIndexDefs;
  TVODConstraintDefs FConstraintDefs;
  int32_t FBookmarkOffset = 0;

 private:
  void* FDataset = nullptr;
  int32_t FErrorCode = ceNone;
  std::optional<EVODException> FErrorCause;
};

}  // namespace vod
