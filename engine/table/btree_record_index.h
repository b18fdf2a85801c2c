// Record indexes: one B-tree per index definition, keyed by the index columns of each record
// and referencing the record's address. TVODIndex is the interface the table data and the
// cursors use; TVODBTreeRecordIndex keeps it in index pages of the page manager.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page_manager.h"
#include "engine/table/btree.h"
#include "engine/table/btree_key.h"
#include "engine/table/index_def.h"
#include "engine/table/index_record_source.h"
#include "engine/table/key_path.h"
#include "engine/table/navigation_info.h"
#include "engine/table/vod_variant.h"

namespace vod {

class TVODFieldDefs;

// A condition of a search or scan: entries that satisfy "entry <condition> key" where the key
// is made of the first KeyFieldCount index columns of KeyRecord (a record or key buffer). With
// Partial, every non-NULL string column compares only as many characters as the key value has.
struct TVODScanCondition {
  TVODSearchCondition Condition = scNone;
  const uint8_t* KeyRecord = nullptr;
  int KeyFieldCount = 0;
  bool Partial = false;
};

// The state of one ranged scan (FindRecord).
struct TVODIndexSearchInfo {
  bool Started = false;
  bool Finished = false;
  TVODKeyPath Current;
  TVODKeyPath End;
};

// Which records a cursor's record bitmap shows; positions are numbered as IndexPositionNumber.
class TVODRecordVisibility {
 public:
  virtual ~TVODRecordVisibility() = default;
  virtual bool IsVisible(const TVODPageItemID& id, int64_t indexPosition) = 0;
  virtual void Hide(const TVODPageItemID& id, int64_t indexPosition) = 0;
};

class TVODIndex {
 public:
  virtual ~TVODIndex() = default;

  const TVODIndexDef& IndexDef() const { return *FIndexDef; }

  virtual void CreateIndex(int32_t sessionID, bool fillFromRecords) = 0;
  virtual void DropIndex(int32_t sessionID) = 0;
  virtual void EmptyIndex(int32_t sessionID) = 0;
  virtual void OpenIndex(const TVODIndexDef& indexDef) = 0;
  virtual void RebuildTemporaryIndex(int32_t sessionID) = 0;
  virtual void GetRecordBuffer(int32_t sessionID, TVODNavigationInfo& info, int32_t tableState,
                               TVODIndexPositionCache& cache) = 0;
  virtual void GetClosestRecordBuffer(int32_t sessionID, TVODNavigationInfo& info,
                                      int32_t tableState, TVODIndexPositionCache& cache) = 0;
  virtual std::unique_ptr<TVODKeyPath> CreateIndexPosition() { return std::make_unique<TVODKeyPath>(); }
  virtual void FreeIndexPosition(std::unique_ptr<TVODKeyPath> position) { position.reset(); }
  virtual bool GetIndexPosition(int32_t sessionID, const TVODPageItemID& id, TVODKeyPath& path,
                                const uint8_t* record) = 0;
  virtual int CompareRecordPositionsInIndex(const uint8_t* recordA, const TVODPageItemID& idA,
                                            const uint8_t* recordB, const TVODPageItemID& idB) = 0;
  virtual int64_t GetRecNoByRecordID(int32_t sessionID, const TVODPageItemID& id,
                                     const uint8_t* record) = 0;
  virtual TVODPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) = 0;
  virtual void ApplyDistinctToRecordBitmap(int32_t sessionID, TVODRecordVisibility& bitmap,
                                           int fieldCount) = 0;
  virtual std::unique_ptr<TVODIndexSearchInfo> CreateSearchInfo() {
    return std::make_unique<TVODIndexSearchInfo>();
  }
  virtual void FreeSearchInfo(std::unique_ptr<TVODIndexSearchInfo> info) { info.reset(); }
  virtual bool FindRecord(int32_t sessionID, bool restart, TVODIndexSearchInfo& info,
                          TVODPageItemID& id, const TVODScanCondition& endCondition,
                          const TVODScanCondition& startCondition, bool forward) = 0;
  virtual int CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b, int fieldCount) = 0;
  virtual int CompareConditions(const TVODScanCondition& a, const TVODScanCondition& b) = 0;
  virtual int64_t GetApproxRangeRecordCount(int32_t sessionID, const TVODScanCondition& start,
                                            const TVODScanCondition& end, int64_t totalCount) = 0;
  virtual bool CanInsertRecord(int32_t sessionID, const uint8_t* record) = 0;
  virtual bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                               const uint8_t* newRecord) = 0;
  virtual void InsertRecord(int32_t sessionID, const uint8_t* record, const TVODPageItemID& id) = 0;
  virtual void DeleteRecord(int32_t sessionID, const uint8_t* record, const TVODPageItemID& id) = 0;
  virtual void UpdateRecord(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord,
                            const TVODPageItemID& id, bool beforeStore) = 0;
  virtual int32_t GetMaxEntriesPerPage() const = 0;
  virtual TVODPageItemID GetRecordIDByIndexPosition(int32_t sessionID, const TVODKeyPath& path) = 0;

 protected:
  std::unique_ptr<TVODIndexDef> FIndexDef = std::make_unique<TVODIndexDef>();
};

class TVODBTreeRecordIndex : public TVODIndex, private TVODFullKeySource, private TVODBTreeKeyOrder {
 public:
  // An index over the table's fields whose records come from records. Nothing is read until
  // OpenIndex or CreateIndex.
  TVODBTreeRecordIndex(TVODPageManager& pageManager, const TVODFieldDefs& fields,
                       TVODIndexRecordSource& records);

  // Takes a copy of the definition and builds the key description; no page is touched.
  void OpenIndex(const TVODIndexDef& indexDef) override;
  // A new empty root leaf, whose number goes into the private definition (RootPageNo); then,
  // when asked, an entry for every record of the table.
  void CreateIndex(int32_t sessionID, bool fillFromRecords) override;
  void DropIndex(int32_t sessionID) override;
  void EmptyIndex(int32_t sessionID) override;
  void RebuildTemporaryIndex(int32_t sessionID) override;
  int32_t RootPageNo() const { return FTree.RootPageNo(); }
  const TVODRecordKeyRef& KeyRef() const { return FKeyRef; }

  // Steps next / prior in index order from the navigation request's position and reads that
  // record into info.RecordBuffer.
  void GetRecordBuffer(int32_t sessionID, TVODNavigationInfo& info, int32_t tableState,
                       TVODIndexPositionCache& cache) override;
  // The same when the current record no longer exists: the next or prior entry around its key.
  void GetClosestRecordBuffer(int32_t sessionID, TVODNavigationInfo& info, int32_t tableState,
                              TVODIndexPositionCache& cache) override;
  bool GetIndexPosition(int32_t sessionID, const TVODPageItemID& id, TVODKeyPath& path,
                        const uint8_t* record) override;
  int CompareRecordPositionsInIndex(const uint8_t* recordA, const TVODPageItemID& idA,
                                    const uint8_t* recordB, const TVODPageItemID& idB) override;
  // 1-based; -1 when the record has no entry.
  int64_t GetRecNoByRecordID(int32_t sessionID, const TVODPageItemID& id,
                             const uint8_t* record) override;
  TVODPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) override;
  void ApplyDistinctToRecordBitmap(int32_t sessionID, TVODRecordVisibility& bitmap,
                                   int fieldCount) override;
  bool FindRecord(int32_t sessionID, bool restart, TVODIndexSearchInfo& info, TVODPageItemID& id,
                  const TVODScanCondition& endCondition, const TVODScanCondition& startCondition,
                  bool forward) override;
  int CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b, int fieldCount) override;
  int CompareConditions(const TVODScanCondition& a, const TVODScanCondition& b) override;
  int64_t GetApproxRangeRecordCount(int32_t sessionID, const TVODScanCondition& start,
                                    const TVODScanCondition& end, int64_t totalCount) override;
  bool CanInsertRecord(int32_t sessionID, const uint8_t* record) override;
  bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                       const uint8_t* newRecord) override;
  void InsertRecord(int32_t sessionID, const uint8_t* record, const TVODPageItemID& id) override;
  void DeleteRecord(int32_t sessionID, const uint8_t* record, const TVODPageItemID& id) override;
  void UpdateRecord(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord,
                    const TVODPageItemID& id, bool beforeStore) override;
  int32_t GetMaxEntriesPerPage() const override;
  TVODPageItemID GetRecordIDByIndexPosition(int32_t sessionID, const TVODKeyPath& path) override;

  // The first (forward) or last (backward) entry that satisfies the condition; false when
  // none does.
  bool FindByCondition(int32_t sessionID, const TVODScanCondition& condition, bool first,
                       TVODKeyPath& path);
  // The record id in a key path's leaf entry.
  TVODPageItemID RecordIDAt(int32_t sessionID, const TVODKeyPath& path);
  // Number of entries, counted through the leaves.
  int64_t EntryCount(int32_t sessionID) { return FTree.EntryCount(sessionID); }
  // Raises an index integrity error when the tree is damaged (order, links, depth).
  void CheckIntegrity(int32_t sessionID);
  // Position of a key path in a record bitmap numbered by index position.
  int64_t IndexPositionNumber(const TVODKeyPath& path) const;

 private:
  void ReadFullKey(const uint8_t* leafReference, uint8_t* fullKey) override;
  int CompareKeys(const uint8_t* a, const uint8_t* b) override;
  int CompareEntries(const uint8_t* keyA, const uint8_t* refA, const uint8_t* keyB,
                     const uint8_t* refB) override;

  void Begin(int32_t sessionID);
  void RequireRoot(int nativeError) const;
  void SetProbe(TVODRecordKeyProbe& probe, const TVODScanCondition& condition) const;
  bool Satisfies(int32_t sessionID, const TVODRecordKeyProbe& probe, TVODSearchCondition condition,
                 const TVODKeyPath& path);
  void ReadCurrent(int32_t sessionID, TVODKeyPath& path, TVODNavigationInfo& info,
                   int32_t tableState, TVODIndexPositionCache& cache);
  static double PathFraction(const TVODKeyPath& path);

  const TVODFieldDefs& LFields;
  TVODIndexRecordSource& LRecords;
  TVODBTree FTree;
  TVODRecordKeyRef FKeyRef;
  int32_t FSessionID = 0;  // the session of the operation under way, for full-key reads
  std::vector<uint8_t> FRecordScratch;
  std::vector<uint8_t> FFullScratchA, FFullScratchB;
};

}  // namespace vod
