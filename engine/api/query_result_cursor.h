// The rows of a query's SELECT as a cursor, so that a query dataset shows them as a table
// dataset shows its table: the result's columns become the cursor's fields and its rows are read
// into record buffers. The rows are held in memory; the cursor is read-only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/api/sql/result_cursor.h"
#include "engine/table/cursor.h"

namespace vod {

class TVODResultDataCursor : public TVODCursor {
 public:
  // Reads every row of result.
  explicit TVODResultDataCursor(sql::TVODResultCursor& result);

  void CreateTable(const TVODFieldDefs& fields, const TVODIndexDefs& indexes,
                   const TVODConstraintDefs& constraints) override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(std::string_view newName) override;
  void InternalInitFieldDefs() override {}
  void OpenTableByFieldDefs() override {}
  void CloseTable() override {}
  void LockTableData() override {}
  void UnlockTableData() override {}

  void InternalInitRecord(uint8_t* buffer, bool insert) override;
  void FreeRecordBuffer(uint8_t* /*buffer*/) override {}
  int64_t GetRecordCount() override { return static_cast<int64_t>(FRows.size()); }
  TVODGetRecordResult GetRecordBuffer(uint8_t* buffer, TVODGetRecordMode mode) override;
  void SetRecNo(int64_t recNo) override;
  int64_t GetRecNo() override;
  void InternalFirst() override { FPosition = -1; }
  void InternalLast() override { FPosition = static_cast<int64_t>(FRows.size()); }
  // Changes are refused: the rows are a snapshot.
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalCancel(uint8_t* /*buffer*/, bool /*insert*/) override { FErrorCode = ceNone; }
  void InternalPost(uint8_t* buffer, bool insert, const uint8_t* editCopy) override;
  void InternalDelete(const uint8_t* buffer) override;

  void ApplyDistinct(int fieldCount) override;
  void ActivateFilters(std::unique_ptr<TVODRecordFilter> filter) override;
  void DeactivateFilters() override {}
  bool FindKey(const uint8_t* keyBuffer, int keyFieldCount,
               TVODSearchCondition condition) override;

  TVODStream& InternalCreateBlobStream(uint8_t* buffer, int fieldNo,
                                       TVODBLOBOpenMode mode) override;
  void InternalCloseBLOB(int /*fieldNo*/) override {}
  void ClearBLOBStreams(bool /*writeOnly*/) override {}

  int64_t LastAutoincValue(int /*fieldNo*/) override { return 0; }
  void BeginBatchUpdate() override {}
  void EndBatchUpdate() override {}
  void CancelBatchUpdate() override {}
  bool CheckConstraints(const uint8_t* /*buffer*/, bool /*checkUnique*/, bool /*raise*/,
                        bool /*insert*/, const uint8_t* /*oldBuffer*/) override {
    return true;
  }

 private:
  [[noreturn]] void RaiseReadOnly() const;
  void FillBuffer(uint8_t* buffer) const;

  std::vector<std::vector<TVODVariant>> FRows;
  // -1 before the first row, the row count after the last.
  int64_t FPosition = -1;
};

}  // namespace vod
