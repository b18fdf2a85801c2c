// Page indexes: B-trees keyed by a page number whose leaf reference is a 16-bit figure. The
// record page index lists a table's record pages with the records each holds; the BLOB page
// index lists its small-blob pages with the bytes allocated on each.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/page_manager.h"
#include "engine/table/btree.h"

namespace vod {

class TVODBTreePageIndex : private TVODBTreeKeyOrder {
 public:
  explicit TVODBTreePageIndex(TVODPageManager& pageManager);
  virtual ~TVODBTreePageIndex() = default;

  // A new empty root leaf; answers its page number.
  int32_t CreateIndex(int32_t sessionID);
  // Works on an existing tree; no page is touched.
  void OpenIndex(int32_t rootPageNo) { FTree.SetRootPageNo(rootPageNo); }
  void DropIndex(int32_t sessionID);
  // Every page but the root is freed; the root page number never changes.
  void EmptyIndex(int32_t sessionID);
  int32_t RootPageNo() const { return FTree.RootPageNo(); }

  // The figure of a listed page, -1 when the page is not listed.
  int32_t GetPageReference(int32_t sessionID, int32_t pageNo);
  // Pages and figures in page order.
  void ForEachPage(int32_t sessionID, const std::function<bool(int32_t pageNo, uint16_t figure)>& visit);
  int64_t EntryCount(int32_t sessionID);
  // Raises an index integrity error when the tree is damaged.
  void CheckIntegrity(int32_t sessionID);

 protected:
  // Positions on the page's entry; false when it is not listed.
  bool FindPage(int32_t sessionID, int32_t pageNo, TVODKeyPath& path);
  uint16_t FigureAt(int32_t sessionID, const TVODKeyPath& path);
  void SetFigure(int32_t sessionID, const TVODKeyPath& path, uint16_t figure);
  void InsertPage(int32_t sessionID, int32_t pageNo, uint16_t figure);
  // Raises "Index error: invalid page number" when the index has no root.
  void RequireRoot(int nativeError) const;
  // The first listed page whose figure passes accepts, looking backwards over the entries of
  // the last leaf, then forwards over those of the first leaf.
  bool FindPageWithRoom(int32_t sessionID, const std::function<bool(uint16_t)>& accepts,
                        int32_t& pageNo);

  TVODBTree FTree;

 private:
  int CompareKeys(const uint8_t* a, const uint8_t* b) override;
  int CompareEntries(const uint8_t* keyA, const uint8_t* refA, const uint8_t* keyB,
                     const uint8_t* refB) override;
};

class TVODBTreeRecordPageIndex : public TVODBTreePageIndex {
 public:
  TVODBTreeRecordPageIndex(TVODPageManager& pageManager, uint16_t maxRecordsOnPage)
      : TVODBTreePageIndex(pageManager), FMaxRecordsOnPage(maxRecordsOnPage) {}

  uint16_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }

  // Lists a new page with count records, or raises a listed page's count by count, refused
  // with "Cannot add data item to page. Page is full" (20106) unless it was below the maximum.
  void AddRecord(int32_t sessionID, int32_t pageNo, uint16_t count);
  // Sets the page's count; a count of 0 removes the page from the index.
  void DeleteRecord(int32_t sessionID, int32_t pageNo, uint16_t newCount);
  // A listed page with room for one more record; false when none is found.
  bool FindPageForNewRecord(int32_t sessionID, int32_t& pageNo);
  bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo);
  bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo);
  // The listed page after / before a listed page; false at the end. An unlisted current page
  // raises "Invalid page number" (20104 / 20105).
  bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo);
  bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& pageNo);
  // Record number (1-based) -> page and the record's 1-based number on that page.
  void GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& numberOnPage);
  // Page and 1-based number on it -> record number.
  int64_t GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t numberOnPage);
  // The sum of all counts.
  int64_t GetRecordCount(int32_t sessionID);
  // The sum of all counts must be the stored record count (20292 otherwise).
  void Validate(int32_t sessionID, int64_t recordCount);

 private:
  uint16_t FMaxRecordsOnPage;
};

class TVODBTreeBlobPageIndex : public TVODBTreePageIndex {
 public:
  using TVODBTreePageIndex::TVODBTreePageIndex;

  // Lists a new page with size bytes, or adds size to a listed page's bytes when the result
  // stays below PageDataSize - 2 (20106 otherwise).
  void AddBlob(int32_t sessionID, int32_t pageNo, uint16_t size);
  // Lowers the page's bytes by size ("Index error: page is empty", 20112, when there are
  // none); the page leaves the index at 0.
  void DeleteBlob(int32_t sessionID, int32_t pageNo, uint16_t size);
  // A listed page that can take size more bytes; false when none is found.
  bool FindPageForNewBlob(int32_t sessionID, uint16_t size, int32_t& pageNo);
  // The bytes allocated on a listed page, -1 when unlisted.
  int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) {
    return GetPageReference(sessionID, pageNo);
  }

 private:
  bool Fits(uint16_t allocated, uint16_t size) const;
};

}  // namespace vod
