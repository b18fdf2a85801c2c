/*
 * Stores a table's records in the slots of record pages and walks them in physical order.
 * TVODDiskRecordManager converts each memory record to disk form in a scratch buffer and writes it
 * to a slot on a page chosen by the B-tree record page index. Every add, update and delete keeps
 * the index's per-page counts, the record count and the table state in step. Navigation runs
 * through ReadSlot, which fills a TVODNavigationInfo. GetRecordBuffer picks between FirstOfPage,
 * LastOfPage, Next and Prior from the mode and the before-first and after-last flags. Init must
 * run before any call that uses the index, and record numbers are mapped through the per-page
 * counts to the nth used slot of a page.
 */
#include "engine/table/record_manager.h"

#include "engine/storage/database_header.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/record_page.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/field_def.h"
#include "engine/table/record_buffer.h"

namespace vod {

int TVODBaseRecordManager::CompareRecordID(const TVODPageItemID& a, const TVODPageItemID& b) const {
  // Physical order is the order of the page-item ids themselves.
  return a < b ? -1 : (a == b ? 0 : 1);
}

int64_t TVODBaseRecordManager::GetApproximateRecNo(const TVODPageItemID& /*id*/) const {
  // The base class ignores the id and estimates the middle of the table.
  return FRecordCount / 2;
}

TVODDiskRecordManager::TVODDiskRecordManager(TVODDiskPageManager& pageManager,
                                             const TVODFieldDefs& fields, int32_t tableID)
    : LPageManager(pageManager), LFieldDefs(fields), FTableID(tableID) {}

TVODDiskRecordManager::~TVODDiskRecordManager() = default;

void TVODDiskRecordManager::Init(int32_t memoryRecordSize, int32_t diskRecordSize,
                                 int32_t /*fieldCount*/) {
  // A result of zero or less means one disk record does not fit in a page's data area.
  const int32_t maxRecords = vod::MaxRecordsOnPage(LPageManager.PageDataSize(), diskRecordSize);
  // The page index keeps per-page counts in 16 bits.
  if (maxRecords <= 0 || maxRecords > 0xFFFF)
    RaiseVOD(20174,
             "Cannot create table. Record is too large to fit in current database page. Please "
             "increase page size of database file or decrease record size");
  FRecordBufferSize = memoryRecordSize;
  FDiskRecordBufferSize = diskRecordSize;
  FMaxRecordsOnPage = maxRecords;
  FTempDiskRecordBuffer.assign(static_cast<std::size_t>(diskRecordSize), 0);
  FRecordPageIndex =
      std::make_unique<TVODBTreeRecordPageIndex>(LPageManager, static_cast<uint16_t>(maxRecords));
  // The index opens at whatever root LoadMetadata stored before Init.
  FRecordPageIndex->OpenIndex(FRecordPageIndexRoot);
}

TVODBTreeRecordPageIndex& TVODDiskRecordManager::Index() {
  // Raises 20135 when the index is used before Init has created it.
  if (!FRecordPageIndex) RaiseVOD(20135, "Nil pointer occured");
  return *FRecordPageIndex;
}

void TVODDiskRecordManager::LoadMetadata(int32_t rootPageNo) {
  FRecordPageIndexRoot = rootPageNo;
  // Before Init only the root is stored. Init then opens the index there.
  if (FRecordPageIndex) FRecordPageIndex->OpenIndex(rootPageNo);
}

int32_t TVODDiskRecordManager::SaveMetadata() const {
  // The live index is asked for its root once it exists.
  return FRecordPageIndex ? FRecordPageIndex->RootPageNo() : FRecordPageIndexRoot;
}

void TVODDiskRecordManager::CreateRecordPageIndex(int32_t sessionID) {
  FRecordPageIndexRoot = Index().CreateIndex(sessionID);
}

TVODSmallRecordPage TVODDiskRecordManager::View(TVODPage& page) const {
  return TVODSmallRecordPage(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
}

bool TVODDiskRecordManager::AcceptPage(const TVODPage& page) const {
  // When header errors are suppressed, or the database is older than the current format, every
  // page is accepted without checking its header fields.
  if (LPageManager.FreeSpaceManager()->SuppressDBHeaderErrors() ||
      LPageManager.DBHeader().Version < kFirstCurrentFormatVersion)
    return true;
  // Otherwise a page is accepted only if its state is within the accepted limit, its type is
  // ptTableRecord and it belongs to this table.
  return page.State() <= kMaxAcceptedPageState && page.PageType() == ptTableRecord &&
         page.ObjectID() == FTableID;
}

void TVODDiskRecordManager::AddRecord(int32_t sessionID, const uint8_t* memoryRecord,
                                      TVODPageItemID& id) {
  TVODBTreeRecordPageIndex& index = Index();
  int32_t pageNo = -1;
  // The index returns a page number when some page has a free slot; otherwise a new page is
  // pinned.
  PagePin page = index.FindPageForNewRecord(sessionID, pageNo)
                     ? LPageManager.PinPage(sessionID, pageNo, ptTableRecord)
                     : LPageManager.PinNewPage(sessionID, ptTableRecord);
  // A new page is stamped with the table id and marked dirty so AcceptPage accepts it afterwards.
  if (page->ObjectID() != FTableID) {
    page->SetObjectID(FTableID);
    page->MarkDirty();
  }
  TVODSmallRecordPage records = View(*page);
  const int32_t slot = records.FindFreeSlot();
  if (slot < 0) RaiseVOD(20141, "Cannot add record to page. Page is full");
  MemoryRecordToDisk(LFieldDefs, memoryRecord, FTempDiskRecordBuffer.data());
  records.WriteRecord(slot, FTempDiskRecordBuffer.data());
  // The page's count in the index goes up by one.
  index.AddRecord(sessionID, page->PageNo(), 1);
  id = {page->PageNo(), static_cast<uint16_t>(slot)};
  ++FRecordCount;
  // Each change bumps the table state, so a record bitmap built at the old state reports itself
  // outdated.
  ++FTableState;
}

bool TVODDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* memoryRecord,
                                         const TVODPageItemID& id) {
  PagePin page = LPageManager.PinPage(sessionID, id.PageNo, ptTableRecord);
  TVODSmallRecordPage records = View(*page);
  // An empty slot is reported as false with nothing written and no state change. The index needs
  // no change because the page's record count stays the same.
  if (!records.IsUsed(id.PageItemNo)) return false;
  MemoryRecordToDisk(LFieldDefs, memoryRecord, FTempDiskRecordBuffer.data());
  records.WriteRecord(id.PageItemNo, FTempDiskRecordBuffer.data());
  ++FTableState;
  return true;
}

bool TVODDiskRecordManager::DeleteRecord(int32_t sessionID, const TVODPageItemID& id) {
  PagePin page = LPageManager.PinPage(sessionID, id.PageNo, ptTableRecord);
  TVODSmallRecordPage records = View(*page);
  if (!records.IsUsed(id.PageItemNo)) return false;
  records.ClearSlot(id.PageItemNo);
  const int32_t left = records.RecordCount();
  // The pin is released before the page may be removed.
  page.Release();
  if (left == 0) LPageManager.RemovePage(sessionID, id.PageNo);
  // The index receives the page's new record count, which is zero when the page was just removed.
  Index().DeleteRecord(sessionID, id.PageNo, static_cast<uint16_t>(left));
  --FRecordCount;
  ++FTableState;
  return true;
}

TVODGetRecordResult TVODDiskRecordManager::ReadSlot(const TVODSmallRecordPage& page, int32_t slot,
                                                    TVODNavigationInfo& info) {
  if (!page.IsUsed(slot)) return grrError;
  // With no record buffer, only the position is updated.
  if (info.RecordBuffer) DiskRecordToMemory(LFieldDefs, page.Record(slot), info.RecordBuffer);
  info.RecordID = {page.Page().PageNo(), static_cast<uint16_t>(slot)};
  info.FirstPosition = false;
  info.LastPosition = false;
  return grrOK;
}

TVODGetRecordResult TVODDiskRecordManager::FirstOfPage(int32_t sessionID, int32_t pageNo,
                                                       TVODNavigationInfo& info,
                                                       int notFoundError) {
  // Any page type is pinned so that AcceptPage, not the pin, decides about a foreign page.
  PagePin page = LPageManager.PinPage(sessionID, pageNo, kAnyPageType);
  if (!AcceptPage(*page)) return grrError;
  TVODSmallRecordPage records = View(*page);
  const int32_t slot = records.FirstUsedSlot();
  // The index listed this page as holding records, so an empty page raises the caller's error
  // code.
  if (slot < 0)
    RaiseVOD(notFoundError, "Record not found. PageNo=%d, PageRecordCount=%d", pageNo,
             records.RecordCount());
  return ReadSlot(records, slot, info);
}

TVODGetRecordResult TVODDiskRecordManager::LastOfPage(int32_t sessionID, int32_t pageNo,
                                                      TVODNavigationInfo& info, int notFoundError) {
  PagePin page = LPageManager.PinPage(sessionID, pageNo, kAnyPageType);
  if (!AcceptPage(*page)) return grrError;
  TVODSmallRecordPage records = View(*page);
  const int32_t slot = records.LastUsedSlot();
  if (slot < 0) RaiseVOD(notFoundError, "Record not found");
  return ReadSlot(records, slot, info);
}

TVODGetRecordResult TVODDiskRecordManager::Next(int32_t sessionID, TVODNavigationInfo& info) {
  TVODBTreeRecordPageIndex& index = Index();
  const TVODPageItemID at = info.RecordID;
  {
    PagePin page = LPageManager.PinPage(sessionID, at.PageNo, kAnyPageType);
    // A rejected current page ends the walk as EOF.
    if (!AcceptPage(*page)) return grrEOF;
    TVODSmallRecordPage records = View(*page);
    const int32_t slot = records.NextUsedSlot(at.PageItemNo);
    if (slot >= 0) return ReadSlot(records, slot, info);
  }
  int32_t nextPage = -1;
  if (!index.GetNextRecordPage(sessionID, at.PageNo, nextPage)) return grrEOF;
  const TVODGetRecordResult result = FirstOfPage(sessionID, nextPage, info, 20145);
  // A rejected next page also counts as EOF.
  return result == grrError ? grrEOF : result;
}

TVODGetRecordResult TVODDiskRecordManager::Prior(int32_t sessionID, TVODNavigationInfo& info) {
  TVODBTreeRecordPageIndex& index = Index();
  const TVODPageItemID at = info.RecordID;
  {
    PagePin page = LPageManager.PinPage(sessionID, at.PageNo, kAnyPageType);
    // A rejected current page makes Prior start again from the last record of the last page, as if
    // the cursor stood after the end.
    if (!AcceptPage(*page)) {
      int32_t lastPage = -1;
      if (!index.GetLastRecordPage(sessionID, lastPage)) return grrBOF;
      return LastOfPage(sessionID, lastPage, info, 20144);
    }
    TVODSmallRecordPage records = View(*page);
    const int32_t slot = records.PriorUsedSlot(at.PageItemNo);
    if (slot >= 0) return ReadSlot(records, slot, info);
  }
  int32_t priorPage = -1;
  if (!index.GetPriorRecordPage(sessionID, at.PageNo, priorPage)) return grrBOF;
  return LastOfPage(sessionID, priorPage, info, 20147);
}

TVODGetRecordResult TVODDiskRecordManager::GetRecordBuffer(int32_t sessionID,
                                                           TVODNavigationInfo& info) {
  TVODGetRecordResult result = grrEOF;
  int32_t pageNo = -1;
  // An empty table gives EOF for every mode, grmCurrent included.
  if (FRecordCount == 0) {
    result = grrEOF;
  } else if (info.GetRecordMode == grmCurrent) {
    PagePin page = LPageManager.PinPage(sessionID, info.RecordID.PageNo, kAnyPageType);
    result = AcceptPage(*page) ? ReadSlot(View(*page), info.RecordID.PageItemNo, info) : grrError;
  } else if (info.FirstPosition) {
    // Before the first record, grmNext reads the first page's first record and grmPrior stays at
    // BOF.
    if (info.GetRecordMode == grmPrior)
      result = grrBOF;
    else
      result = Index().GetFirstRecordPage(sessionID, pageNo)
                   ? FirstOfPage(sessionID, pageNo, info, 20143)
                   : grrEOF;
  } else if (info.LastPosition) {
    if (info.GetRecordMode == grmNext)
      result = grrEOF;
    else
      result = Index().GetLastRecordPage(sessionID, pageNo)
                   ? LastOfPage(sessionID, pageNo, info, 20144)
                   : grrBOF;
  } else {
    result = info.GetRecordMode == grmNext ? Next(sessionID, info) : Prior(sessionID, info);
  }
  // EOF and BOF set the matching flag. grrOK has already cleared both flags in ReadSlot, and
  // grrError leaves them unchanged.
  if (result == grrEOF) {
    info.LastPosition = true;
    info.FirstPosition = false;
  } else if (result == grrBOF) {
    info.FirstPosition = true;
    info.LastPosition = false;
  }
  info.GetRecordResult = result;
  return result;
}

TVODPageItemID TVODDiskRecordManager::SetRecNo(int32_t sessionID, int64_t recNo) {
  // Record numbers are 1-based.
  if (recNo < 1 || recNo > FRecordCount)
    RaiseVOD(20113, "Cannot set RecNo greater than RecordCount");
  int32_t pageNo = -1;
  int32_t numberOnPage = 0;
  Index().GetRecordByRecNo(sessionID, recNo, pageNo, numberOnPage);
  PagePin page = LPageManager.PinPage(sessionID, pageNo, ptTableRecord);
  // The index gives a 1-based number on the page, while NthUsedSlot counts from 0.
  const int32_t slot = View(*page).NthUsedSlot(numberOnPage - 1);
  if (slot < 0) RaiseVOD(20146, "Record not found");
  return {pageNo, static_cast<uint16_t>(slot)};
}

int64_t TVODDiskRecordManager::GetRecNo(int32_t sessionID, const TVODPageItemID& id) {
  PagePin page = LPageManager.PinPage(sessionID, id.PageNo, ptTableRecord);
  // Used slots before the item, plus one, give the record's 1-based number on its page; the pin is
  // released before the index walk.
  const int32_t before = View(*page).UsedSlotsBefore(id.PageItemNo);
  page.Release();
  return Index().GetRecNoByRecord(sessionID, id.PageNo, before + 1);
}

void TVODDiskRecordManager::Empty(int32_t sessionID) {
  TVODBTreeRecordPageIndex& index = Index();
  std::vector<int32_t> pages;
  // Page numbers are gathered first so that no page is removed while the index is being walked.
  index.ForEachPage(sessionID, [&](int32_t pageNo, uint16_t) {
    pages.push_back(pageNo);
    return true;
  });
  for (int32_t pageNo : pages) LPageManager.RemovePage(sessionID, pageNo);
  index.EmptyIndex(sessionID);
  // The table state is reset to 0 rather than bumped.
  FTableState = 0;
  FRecordCount = 0;
}

void TVODDiskRecordManager::Delete(int32_t sessionID) {
  Empty(sessionID);
  Index().DropIndex(sessionID);
  FRecordPageIndexRoot = -1;
}

void TVODDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID) {
  Index().Validate(sessionID, FRecordCount);
}

void TVODDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID,
                                                   const std::string& tableName) {
  // A disk record as large as a page's data area is refused.
  if (FDiskRecordBufferSize >= LPageManager.PageDataSize())
    RaiseVOD(10512, "Cannot repair page index for large table. Table name: \"%s\"", tableName);
  TVODBTreeRecordPageIndex& index = Index();
  FRecordPageIndexRoot = index.CreateIndex(sessionID);
  TVODDatabaseFreeSpaceManager& freeSpace = *LPageManager.FreeSpaceManager();
  int64_t total = 0;
  const int32_t pageCount = LPageManager.PageCount();
  // The scan starts at page 1 and looks at every page the database holds.
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    int32_t count = 0;
    try {
      // System pages, and pages the PFS marks as unused, are skipped before anything is pinned.
      if (freeSpace.IsSystemPage(pageNo) || !freeSpace.GetPageUsageFromPFS(pageNo)) continue;
      PagePin page = LPageManager.PinPage(sessionID, pageNo, ptTableRecord);
      // When AcceptPage accepts everything, the object id is still compared, so only this table's
      // pages are counted.
      if (page->ObjectID() != FTableID || !AcceptPage(*page)) continue;
      count = View(*page).RecordCount();
    } catch (const EVODException&) {
      continue;  // not a readable record page
    }
    if (count == 0) continue;
    index.AddRecord(sessionID, pageNo, static_cast<uint16_t>(count));
    total += count;
  }
  // The record count is recomputed from the pages found. The table state is left as it was.
  FRecordCount = total;
}

bool TVODDiskRecordManager::ReadRecord(int32_t sessionID, const TVODPageItemID& id,
                                       uint8_t* record) {
  PagePin page = LPageManager.PinPage(sessionID, id.PageNo, kAnyPageType);
  // Returns false for a rejected page or an empty slot.
  if (!AcceptPage(*page)) return false;
  TVODNavigationInfo info;
  info.RecordBuffer = record;
  return ReadSlot(View(*page), id.PageItemNo, info) == grrOK;
}

void TVODDiskRecordManager::ForEachRecord(
    int32_t sessionID,
    const std::function<void(const TVODPageItemID& id, const uint8_t* record)>& visit) {
  std::vector<int32_t> pages;
  Index().ForEachPage(sessionID, [&](int32_t pageNo, uint16_t) {
    pages.push_back(pageNo);
    return true;
  });
  // One buffer is reused for every record, so the visitor sees each record's data overwritten when
  // the next record is read.
  std::vector<uint8_t> record(static_cast<std::size_t>(FRecordBufferSize));
  for (int32_t pageNo : pages) {
    PagePin page = LPageManager.PinPage(sessionID, pageNo, ptTableRecord);
    TVODSmallRecordPage records = View(*page);
    for (int32_t slot = records.FirstUsedSlot(); slot >= 0; slot = records.NextUsedSlot(slot)) {
      DiskRecordToMemory(LFieldDefs, records.Record(slot), record.data());
      visit({pageNo, static_cast<uint16_t>(slot)}, record.data());
    }
  }
}

}  // namespace vod
