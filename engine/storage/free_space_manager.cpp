/*
 * Tracks which pages of the database file are in use through map pages kept inside the file. A PFS
 * page sits at every multiple of FPFSPage_PagesAddressed and holds one bit per page. An EAM page
 * per group of FEAMPage_PagesAddressed pages holds a two-bit state per extent, which is 3 when the
 * extent is full and 1 otherwise. GetPage searches the EAM and then the PFS pages for a free page,
 * and grows the file when none is found. FreePage clears a bit and cuts a long free tail. Both run
 * inside WithCounters, which loads the header counters under the header lock and writes back any
 * that changed.
 */
#include "engine/storage/free_space_manager.h"

#include <algorithm>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// PFS bit i: byte i div 8, bit i mod 8, least significant first.
bool GetBit(const uint8_t* data, int64_t i) {
  // Example: i = 11 reads byte 1, bit 3.
  return (data[i / 8] >> (i % 8)) & 1;
}

void FlipBit(uint8_t* data, int64_t i) {
  // A flip sets or clears the bit only because SetPFSUsage first checks that the bit is in the
  // opposite state.
  data[i / 8] ^= static_cast<uint8_t>(1u << (i % 8));
}

// EAM pair of extent x: bits 2 (x mod 4) and 2 (x mod 4) + 1 of byte x div 4.
int GetPair(const uint8_t* data, int64_t x) {
  // Example: x = 5 reads bits 2 and 3 of byte 1.
  return (data[x / 4] >> (2 * (x % 4))) & 3;
}

// Answers whether the byte changed.
bool SetPair(uint8_t* data, int64_t x, int value) {
  const int shift = static_cast<int>(2 * (x % 4));
  // Clears the two bits and then ORs in value, so value must be 0..3; callers pass 0, 1 or 3.
  const auto updated = static_cast<uint8_t>((data[x / 4] & ~(3 << shift)) | (value << shift));
  // An unchanged byte lets UpdateEAM skip the page write.
  if (updated == data[x / 4]) return false;
  data[x / 4] = updated;
  return true;
}

// The lowest clear bit of the first byte that is not 0xFF, or -1.
int64_t FirstClearBit(const uint8_t* data, int64_t size) {
  // The result may fall past the file's last page in the final PFS page; SearchEAMPage
  // range-checks it.
  for (int64_t b = 0; b < size; ++b) {
    if (data[b] == 0xFF) continue;
    for (int bit = 0; bit < 8; ++bit)
      if (!((data[b] >> bit) & 1)) return b * 8 + bit;
  }
  return -1;
}

}  // namespace

// Example with a page data size of 8000 and 8 pages per extent: a PFS page covers 64000 pages, and
// an EAM page covers 32000 extents, which is 256000 pages.
TVODDatabaseFreeSpaceManager::TVODDatabaseFreeSpaceManager(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager),
      FPageCountInExtent(pageManager.DBHeader().PageCountInExtent),
      FPFSPage_PagesAddressed(int64_t{pageManager.PageDataSize()} * 8),
      FEAMPage_ExtentsAddressed(int64_t{pageManager.PageDataSize()} * 4),
      FEAMPage_PagesAddressed(int64_t{pageManager.PageDataSize()} * 4 * FPageCountInExtent),
      FLastUsedPageNo(pageManager.DBHeader().LastUsedPageNo),
      FTotalPageCount(pageManager.DBHeader().TotalPageCount) {}

int32_t TVODDatabaseFreeSpaceManager::AddPagesStep() const {
  // A file with no pages grows by 6.
  if (FTotalPageCount == 0) return 6;
  // Example: 300 pages with 8-page extents gives 30; 50 pages gives max(5, 8) = 8.
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

bool TVODDatabaseFreeSpaceManager::IsSystemPage(int64_t pageNo) const {
  const int64_t pfs = FPFSPage_PagesAddressed;
  const int64_t eam = FEAMPage_PagesAddressed;
  // Negative numbers are never map pages; callers such as AllocatePageAtEnd probe freely.
  if (pageNo < 0) return false;
  // Below the second map page of either kind only pages 0 and 1 are map pages.
  if (pageNo < std::min(pfs, eam)) return pageNo <= 1;
  // A page is a PFS page at any multiple of pfs, or an EAM page at any multiple of eam. It is also
  // an EAM page one page after a number that is a multiple of both, matching EAMPageOfGroup.
  return pageNo % pfs == 0 || pageNo % eam == 0 ||
         (pageNo >= 1 && (pageNo - 1) % pfs == 0 && (pageNo - 1) % eam == 0);
}

void TVODDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t pageNo) const {
  // Error 30434.
  if (IsSystemPage(pageNo)) RaiseVOD(30434, "Cannot delete PFS or EAM page. PageNo=%d", pageNo);
}

int64_t TVODDatabaseFreeSpaceManager::PFSPageOf(int64_t pageNo) const {
  // Rounds down to the covering PFS page; example with pfs = 64000: page 130000 maps to 128000, as
  // bit 2000.
  return pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
}

int64_t TVODDatabaseFreeSpaceManager::EAMPageOfGroup(int64_t group) const {
  const int64_t first = group * FEAMPage_PagesAddressed;
  // Group 0 starts at page 0, which is a PFS page, so its EAM page is page 1.
  return first % FPFSPage_PagesAddressed == 0 ? first + 1 : first;
}

TVODPage TVODDatabaseFreeSpaceManager::ReadMapPage(int64_t pageNo, uint16_t pageType,
                                                   int wrongTypeError) {
  // Map pages are read under the system session and without encryption, so a session's uncommitted
  // changes never apply to them.
  TVODPage page(LPageManager.PageSize(), static_cast<int32_t>(pageNo));
  page.FSessionID = kSystemSessionID;
  page.FEncryptionEnabled = false;
  LPageManager.InternalReadPage(&page);  // a failed read leaves a page of type 0
  // The caller's error code is raised for a wrong or unreadable page.
  if (page.PageType() != pageType)
    RaiseVOD(wrongTypeError, "Wrong page type. Found '%s', but expecting: '%s'",
             PageTypeName(page.PageType()), PageTypeName(pageType));
  return page;
}

void TVODDatabaseFreeSpaceManager::MakeMapPage(int64_t pageNo, uint16_t pageType) {
  TVODPage page(LPageManager.PageSize(), static_cast<int32_t>(pageNo));
  page.FEncryptionEnabled = false;
  page.SetPageType(pageType);
  // Sets bit 0: on a PFS page this marks the page itself in use, and on an EAM page it gives
  // extent 0 the state 1.
  page.Data()[0] = 1;
  LPageManager.InternalWritePage(&page);
}

void TVODDatabaseFreeSpaceManager::SetPFSUsage(int64_t pageNo, bool used) {
  // Writes are checked against the current total, so the counters must be loaded first.
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    RaiseVOD(30430, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, FTotalPageCount);
  const int64_t pfsPageNo = PFSPageOf(pageNo);
  TVODPage pfs = ReadMapPage(pfsPageNo, ptPFS, 30424);
  const int64_t bit = pageNo - pfsPageNo;
  const bool isUsed = GetBit(pfs.Data(), bit);
  // Allocating a used page or freeing a free one raises instead of flipping, which catches double
  // use and double frees.
  if (used && isUsed) RaiseVOD(30425, "Page: %d already used", pageNo);
  if (!used && !isUsed) RaiseVOD(30427, "Page: %d already free", pageNo);
  FlipBit(pfs.Data(), bit);
  // The PFS page is written at once, outside any session.
  LPageManager.InternalWritePage(&pfs);
}

// Recomputes the pair of the extent holding pageNo: 3 when all its pages are in use, else 1.
void TVODDatabaseFreeSpaceManager::UpdateEAM(int64_t pageNo) {
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    RaiseVOD(30431, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, FTotalPageCount);
  const int64_t extent = pageNo / FPageCountInExtent;
  bool seenUsed = false;
  bool seenFree = false;
  int64_t loadedPFS = -1;
  // An empty buffer that the first ReadMapPage replaces; loadedPFS keeps one PFS page cached
  // across the loop.
  TVODPage pfs(LPageManager.PageSize());
  for (int64_t p = extent * FPageCountInExtent;
       p < (extent + 1) * FPageCountInExtent && !(seenUsed && seenFree); ++p) {
    const int64_t pfsPageNo = PFSPageOf(p);
    bool used = false;
    // A map page above the last used page holds nothing in use that matters here.
    if (pfsPageNo <= FLastUsedPageNo) {
      if (pfsPageNo != loadedPFS) {
        pfs = ReadMapPage(pfsPageNo, ptPFS, 30430);
        loadedPFS = pfsPageNo;
      }
      used = GetBit(pfs.Data(), p - pfsPageNo);
    }
    (used ? seenUsed : seenFree) = true;
  }
  // The value 0 needs a loop that saw no pages at all.
  const int pair = seenUsed && !seenFree ? 3 : (seenUsed || seenFree ? 1 : 0);
  const int64_t group = pageNo / FEAMPage_PagesAddressed;
  TVODPage eam = ReadMapPage(EAMPageOfGroup(group), ptEAM, 30428);
  // Example with 32000 extents per EAM page: extent 40000 is pair 8000 of group 1's map.
  if (SetPair(eam.Data(), extent - group * FEAMPage_ExtentsAddressed, pair))
    LPageManager.InternalWritePage(&eam);
}

void TVODDatabaseFreeSpaceManager::SetPageUsage(int64_t pageNo, bool used) {
  // The PFS bit must change first, because UpdateEAM recomputes the extent state from it.
  SetPFSUsage(pageNo, used);
  UpdateEAM(pageNo);
}

// Reads with the counters as they stand, without the header lock or a reload.
bool TVODDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo) {
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    RaiseVOD(30430, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, FTotalPageCount);
  const int64_t pfsPageNo = PFSPageOf(pageNo);
  TVODPage pfs = ReadMapPage(pfsPageNo, ptPFS, 30430);
  return GetBit(pfs.Data(), pageNo - pfsPageNo);
}

// Only the first EAM byte that is not 0xFF is examined, and its first extent with a state below 2
// is taken.
int64_t TVODDatabaseFreeSpaceManager::SearchEAMPage(int64_t group) {
  const int64_t dataSize = LPageManager.PageDataSize();
  TVODPage eam = ReadMapPage(EAMPageOfGroup(group), ptEAM, 30423);
  int64_t x = -1;
  for (int64_t b = 0; b < dataSize; ++b) {
    if (eam.Data()[b] == 0xFF) continue;
    for (int j = 0; j < 4 && x < 0; ++j)
      if (GetPair(eam.Data(), b * 4 + j) < 2) x = b * 4 + j;
    break;
  }
  if (x < 0) return -1;
  const int64_t extent = group * FEAMPage_ExtentsAddressed + x;
  // Example: extent 10 with 8 pages per extent covers pages 80..87, both in PFS group 0.
  const int64_t first = extent * FPageCountInExtent / FPFSPage_PagesAddressed;
  int64_t last = ((extent + 1) * FPageCountInExtent - 1) / FPFSPage_PagesAddressed;
  // An extent that starts past the file's end yields nothing.
  if (first * FPFSPage_PagesAddressed >= FTotalPageCount) return -1;
  while (last * FPFSPage_PagesAddressed >= FTotalPageCount) --last;
  int64_t candidate = -1;
  for (int64_t g = first; g <= last; ++g) {
    TVODPage pfs = ReadMapPage(g * FPFSPage_PagesAddressed, ptPFS, 30423);
    const int64_t bit = FirstClearBit(pfs.Data(), dataSize);
    // The lowest clear bit of the whole PFS page is taken, not only of the extent's pages; with
    // several PFS pages, a hit in a later one replaces an earlier one.
    if (bit >= 0) candidate = g * FPFSPage_PagesAddressed + bit;
  }
  // Tail bits of the last PFS page stand for pages beyond the file and are refused.
  return candidate >= 0 && candidate < FTotalPageCount ? candidate : -1;
}

int64_t TVODDatabaseFreeSpaceManager::FindFreePage() {
  // With no page in use yet, the file is grown instead, which also creates the first map pages.
  if (FLastUsedPageNo == -1) return -1;
  const int64_t lastGroup = std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
  int64_t found = SearchEAMPage(lastGroup);
  // The last group is tried first, then groups from 0 upward.
  for (int64_t group = 0; found < 0 && group < lastGroup; ++group) found = SearchEAMPage(group);
  // The found page is marked in use here, so GetPage returns it already taken.
  if (found >= 0) SetPageUsage(found, true);
  return found;
}

int64_t TVODDatabaseFreeSpaceManager::AllocatePageAtEnd() {
  const bool noPageInUse = FLastUsedPageNo == -1;
  const int64_t lastPage = std::max(FTotalPageCount - 1, 0);
  // -1 makes the loops below create map pages from group 0, that is pages 0 and 1.
  const int64_t lastPFSGroup = noPageInUse ? -1 : lastPage / FPFSPage_PagesAddressed;
  const int64_t lastEAMGroup = noPageInUse ? -1 : lastPage / FEAMPage_PagesAddressed;

  // 64-bit so that FLastUsedPageNo = INT32_MAX cannot overflow.
  int64_t candidate = int64_t{FLastUsedPageNo} + 1;
  while (IsSystemPage(candidate)) ++candidate;
  int64_t grow = AddPagesStep();
  // Example: 100 pages, step 10, candidate 120 gives grow = 21 and 121 pages.
  if (candidate >= FTotalPageCount + grow) grow = candidate - FTotalPageCount + 1;
  // The file never ends on a map page.
  while (IsSystemPage(FTotalPageCount + grow - 1)) ++grow;
  // Page numbers are stored as int32.
  if (FTotalPageCount + grow > INT32_MAX) RaiseVOD(20064, "Invalid page number");

  LPageManager.ExtendFile(static_cast<int32_t>(grow));
  // The count is re-read from the header as ExtendFile left it.
  FTotalPageCount = LPageManager.DBHeader().TotalPageCount;
  const int64_t newLastPage = FTotalPageCount - 1;

  // Order matters. PFS pages come first; MakeMapPage marks each one in use through its own bit 0.
  // EAM pages come next and are then marked in the now existing PFS pages. Extent states are
  // refreshed last, once both kinds exist.
  for (int64_t g = lastPFSGroup + 1; g <= newLastPage / FPFSPage_PagesAddressed; ++g)
    MakeMapPage(g * FPFSPage_PagesAddressed, ptPFS);
  for (int64_t k = lastEAMGroup + 1; k <= newLastPage / FEAMPage_PagesAddressed; ++k)
    MakeMapPage(EAMPageOfGroup(k), ptEAM);
  for (int64_t k = lastEAMGroup + 1; k <= newLastPage / FEAMPage_PagesAddressed; ++k)
    SetPFSUsage(EAMPageOfGroup(k), true);
  for (int64_t g = lastPFSGroup + 1; g <= newLastPage / FPFSPage_PagesAddressed; ++g)
    UpdateEAM(g * FPFSPage_PagesAddressed);

  // Set before marking so that UpdateEAM reads the candidate's PFS page even when that page lies
  // above the old last used page.
  FLastUsedPageNo = static_cast<int32_t>(candidate);
  SetPageUsage(candidate, true);
  return candidate;
}

// Scans PFS pages, bytes and bits from the end backwards. Map pages and bits past the file end are
// skipped; -1 when only map pages are in use.
int64_t TVODDatabaseFreeSpaceManager::FindLastUsedPage() {
  if (FTotalPageCount <= 0) return -1;
  const int64_t dataSize = LPageManager.PageDataSize();
  for (int64_t g = (FTotalPageCount - 1) / FPFSPage_PagesAddressed; g >= 0; --g) {
    const int64_t first = g * FPFSPage_PagesAddressed;
    TVODPage pfs = ReadMapPage(first, ptPFS, 30432);
    for (int64_t b = dataSize - 1; b >= 0; --b) {
      if (pfs.Data()[b] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        const int64_t pageNo = first + b * 8 + bit;
        if (((pfs.Data()[b] >> bit) & 1) && pageNo < FTotalPageCount && !IsSystemPage(pageNo))
          return pageNo;
      }
    }
  }
  return -1;
}

void TVODDatabaseFreeSpaceManager::LoadCounters() {
  LPageManager.RefreshDBHeader();
  FTotalPageCount = LPageManager.DBHeader().TotalPageCount;
  FLastUsedPageNo = LPageManager.DBHeader().LastUsedPageNo;
  // The snapshot lets StoreCounters tell whether anything changed.
  FStoredTotalPageCount = FTotalPageCount;
  FStoredLastUsedPageNo = FLastUsedPageNo;
}

void TVODDatabaseFreeSpaceManager::StoreCounters() {
  // Nothing changed, so the header is not rewritten.
  if (FTotalPageCount == FStoredTotalPageCount && FLastUsedPageNo == FStoredLastUsedPageNo) return;
  LPageManager.DBHeader().TotalPageCount = FTotalPageCount;
  LPageManager.DBHeader().LastUsedPageNo = FLastUsedPageNo;
  LPageManager.WriteDBHeader();
  FStoredTotalPageCount = FTotalPageCount;
  FStoredLastUsedPageNo = FLastUsedPageNo;
}

// Runs body under the header lock with fresh counters, and writes changed counters back even
// when body fails half-way (the map pages it wrote stay written).
template <typename F>
auto TVODDatabaseFreeSpaceManager::WithCounters(int lockError, F&& body) {
  // Counters are loaded only after the lock is taken, so the body sees what other processes last
  // stored.
  DBHeaderLock headerLock(LPageManager, lockError);
  LoadCounters();
  ScopeExit store([&] { StoreCounters(); });
  return body();
}

int32_t TVODDatabaseFreeSpaceManager::GetPage(int32_t /*desiredStartPage*/) {
  return WithCounters(20231, [&] {
    int64_t pageNo = FindFreePage();
    // AllocatePageAtEnd also raises FLastUsedPageNo itself.
    if (pageNo < 0) pageNo = AllocatePageAtEnd();
    // A reused page can lie above the last used page, so the counter keeps the maximum.
    if (pageNo > FLastUsedPageNo) FLastUsedPageNo = static_cast<int32_t>(pageNo);
    return static_cast<int32_t>(pageNo);
  });
}

void TVODDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  WithCounters(20232, [&] {
    SetPageUsage(pageNo, false);
    // May become -1 when only map pages remain in use.
    FLastUsedPageNo = static_cast<int32_t>(FindLastUsedPage());
    const int32_t step = DelPagesStep();
    const int32_t freeTail = FTotalPageCount - FLastUsedPageNo - 1;
    if (freeTail >= step) {
      // The tail is cut in whole steps. Example: 200 pages, last used 150, step 20 gives a free
      // tail of 49, a cut of 40 and 160 pages.
      const int32_t cut = freeTail / step * step;
      // An EAM page that is cut off while the PFS page holding its bit stays would still be
      // marked in use, and growing the file again would fail to mark the remade one.
      const int64_t newTotal = FTotalPageCount - cut;
      for (int64_t group = newTotal / FEAMPage_PagesAddressed;
           EAMPageOfGroup(group) < FTotalPageCount; ++group) {
        const int64_t eamPageNo = EAMPageOfGroup(group);
        if (eamPageNo >= newTotal && PFSPageOf(eamPageNo) < newTotal) SetPFSUsage(eamPageNo, false);
      }
      // The header written by the truncation must carry the new last used page as well.
      LPageManager.DBHeader().LastUsedPageNo = FLastUsedPageNo;
      LPageManager.TruncateFile(cut);
      FTotalPageCount = LPageManager.DBHeader().TotalPageCount;
      // The truncation already wrote the header, so the snapshot is matched to it and
      // StoreCounters writes nothing more.
      FStoredTotalPageCount = FTotalPageCount;
      FStoredLastUsedPageNo = FLastUsedPageNo;
    }
    return 0;
  });
}

}  // namespace vod
