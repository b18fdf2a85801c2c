// The records of a disk table: fixed-size disk records in the slots of record pages, found
// through the record page index (page -> records on it), with the table's record count and
// change counter. Physical order is ascending page number, then ascending slot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/page_item_id.h"
#include "engine/table/btree_page_index.h"
#include "engine/table/index_record_source.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/navigation_info.h"

namespace vod {

class TVODDiskPageManager;
class TVODFieldDefs;
class TVODPage;
class TVODSmallRecordPage;

class TVODBaseRecordManager : public TVODIndexRecordSource {
 public:
  int64_t RecordCount() const { return FRecordCount; }
  int32_t TableState() const { return FTableState; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  // The counters as the MostUpdated block keeps them.
  TVODTableCounters Counters() const { return {FTableState, FRecordCount}; }
  void SetCounters(const TVODTableCounters& counters) {
    FTableState = counters.TableState;
    FRecordCount = counters.RecordCount;
  }

  virtual void Empty(int32_t sessionID) = 0;
  virtual void AddRecord(int32_t sessionID, const uint8_t* memoryRecord, TVODPageItemID& id) = 0;
  virtual bool UpdateRecord(int32_t sessionID, const uint8_t* memoryRecord,
                            const TVODPageItemID& id) = 0;
  virtual bool DeleteRecord(int32_t sessionID, const TVODPageItemID& id) = 0;
  virtual TVODGetRecordResult GetRecordBuffer(int32_t sessionID, TVODNavigationInfo& info) = 0;
  // Addresses order by page, then slot: -1, 0 or 1.
  virtual int CompareRecordID(const TVODPageItemID& a, const TVODPageItemID& b) const;
  virtual int64_t GetApproximateRecNo(const TVODPageItemID& id) const;

 protected:
  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;
};

class TVODDiskRecordManager : public TVODBaseRecordManager {
 public:
  TVODDiskRecordManager(TVODDiskPageManager& pageManager, const TVODFieldDefs& fields,
                        int32_t tableID);
  ~TVODDiskRecordManager() override;

  // The record geometry; a disk record too large for a page is refused ("Cannot create table.
  // Record is too large ...", 20174).
  void Init(int32_t memoryRecordSize, int32_t diskRecordSize, int32_t fieldCount);
  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  int32_t TableID() const { return FTableID; }

  // The root of the record page index, as the table metadata stream keeps it.
  void LoadMetadata(int32_t rootPageNo);
  int32_t SaveMetadata() const;
  void CreateRecordPageIndex(int32_t sessionID);
  TVODBTreeRecordPageIndex& RecordPageIndex() { return Index(); }

  // Stores a memory record in a free slot; the record count and the table state each grow by
  // one. A failure raises and leaves the counters unchanged (the pages are dropped by the caller).
  void AddRecord(int32_t sessionID, const uint8_t* memoryRecord, TVODPageItemID& id) override;
  // Overwrites the record at id; false when no record is there.
  bool UpdateRecord(int32_t sessionID, const uint8_t* memoryRecord,
                    const TVODPageItemID& id) override;
  // Frees the slot; a page left without records is removed at the next commit. False when no
  // record was there.
  bool DeleteRecord(int32_t sessionID, const TVODPageItemID& id) override;
  // Moves in physical order (or reads the current record) into info.RecordBuffer.
  TVODGetRecordResult GetRecordBuffer(int32_t sessionID, TVODNavigationInfo& info) override;
  // 1-based record numbers in physical order.
  TVODPageItemID SetRecNo(int32_t sessionID, int64_t recNo);
  int64_t GetRecNo(int32_t sessionID, const TVODPageItemID& id);

  // Removes every record page; the index keeps its root. Delete also drops the index.
  void Empty(int32_t sessionID) override;
  void Delete(int32_t sessionID);

  // The index's counts must add up to the record count (20292 otherwise).
  void ValidateRecordPageIndex(int32_t sessionID);
  // Repair: a new index of every page of the file that belongs to the table.
  void RebuildRecordPageIndex(int32_t sessionID, const std::string& tableName);

  // Whether a page read while navigating may be taken as one of this table's record pages.
  bool AcceptPage(const TVODPage& page) const;

  bool ReadRecord(int32_t sessionID, const TVODPageItemID& id, uint8_t* record) override;
  void ForEachRecord(
      int32_t sessionID,
      const std::function<void(const TVODPageItemID& id, const uint8_t* record)>& visit) override;

 private:
  TVODSmallRecordPage View(TVODPage& page) const;
  TVODGetRecordResult ReadSlot(const TVODSmallRecordPage& page, int32_t slot,
                               TVODNavigationInfo& info);
  TVODGetRecordResult Next(int32_t sessionID, TVODNavigationInfo& info);
  TVODGetRecordResult Prior(int32_t sessionID, TVODNavigationInfo& info);
  TVODGetRecordResult FirstOfPage(int32_t sessionID, int32_t pageNo, TVODNavigationInfo& info,
                                  int notFoundError);
  TVODGetRecordResult LastOfPage(int32_t sessionID, int32_t pageNo, TVODNavigationInfo& info,
                                 int notFoundError);
  TVODBTreeRecordPageIndex& Index();

  TVODDiskPageManager& LPageManager;
  const TVODFieldDefs& LFieldDefs;
  int32_t FTableID;
  // Made by Init, when the records per page are known.
  std::unique_ptr<TVODBTreeRecordPageIndex> FRecordPageIndex;
  int32_t FRecordPageIndexRoot = -1;
  int32_t FMaxRecordsOnPage = 0;
  int32_t FDiskRecordBufferSize = 0;
  std::vector<uint8_t> FTempDiskRecordBuffer;
};

}  // namespace vod
