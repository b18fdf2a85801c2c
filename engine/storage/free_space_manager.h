// Which pages of a database file are in use: PFS pages (one bit per page) and EAM pages (two
// bits per extent) inside the file. Hands out page numbers, takes them back, grows the file when
// nothing is free and cuts a long free tail. Map pages and the header counters are written at
// once, outside any session's changes, under the header byte lock.
#pragma once

#include <cstdint>

#include "engine/storage/page.h"

namespace vod {

class TVODDiskPageManager;

class TVODDatabaseFreeSpaceManager {
 public:
  // Takes the extent size and the counters from the page manager's header.
  explicit TVODDatabaseFreeSpaceManager(TVODDiskPageManager& pageManager);

  // A page number now marked in use (desiredStartPage is not used; -1).
  int32_t GetPage(int32_t desiredStartPage = -1);
  void FreePage(int32_t pageNo);
  // Raises "Cannot delete PFS or EAM page" for a map page.
  void CheckPageNoForSystemPages(int32_t pageNo) const;
  bool IsSystemPage(int64_t pageNo) const;
  bool GetPageUsageFromPFS(int32_t pageNo);

  // Growth and shrink step: 6 for an empty file, else a tenth of it, at least one extent.
  int32_t AddPagesStep() const;
  int32_t DelPagesStep() const { return AddPagesStep(); }
  bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool v) { FSuppressDBHeaderErrors = v; }

  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  int64_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
  int64_t EAMExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
  int64_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
  int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
  int32_t TotalPageCount() const { return FTotalPageCount; }

  // Where the maps are.
  int64_t PFSPageOf(int64_t pageNo) const;
  int64_t EAMPageOfGroup(int64_t group) const;

 private:
  // Re-reads the counters from the file header / writes them back when they changed.
  void LoadCounters();
  void StoreCounters();
  template <typename F>
  auto WithCounters(int lockError, F&& body);

  void SetPageUsage(int64_t pageNo, bool used);
  void SetPFSUsage(int64_t pageNo, bool used);
  void UpdateEAM(int64_t pageNo);
  int64_t SearchEAMPage(int64_t group);
  int64_t FindFreePage();
  int64_t AllocatePageAtEnd();
  int64_t FindLastUsedPage();
  void MakeMapPage(int64_t pageNo, uint16_t pageType);
  TVODPage ReadMapPage(int64_t pageNo, uint16_t pageType, int wrongTypeError);

  TVODDiskPageManager& LPageManager;
  int32_t FPageCountInExtent;
  int64_t FPFSPage_PagesAddressed;
  int64_t FEAMPage_ExtentsAddressed;
  int64_t FEAMPage_PagesAddressed;
  int32_t FLastUsedPageNo;
  int32_t FTotalPageCount;
  bool FSuppressDBHeaderErrors = false;
  // The counters as the header held them when the operation began.
  int32_t FStoredLastUsedPageNo = -1;
  int32_t FStoredTotalPageCount = 0;
};

}  // namespace vod
