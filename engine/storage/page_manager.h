// The page cache and the per-session change sets. Upper layers borrow pages between GetPage /
// AddPage and PutPage (PagePin does the PutPage for them), record removals with RemovePage, and
// end a unit of work with ApplyChanges or CancelChanges. Where pages come from and go to is left
// to the derived managers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "engine/storage/page.h"
#include "engine/storage/sorted_page_list.h"

namespace vod {

// Session ids: 0 is the single-user session, the engine's structural work runs as -2, and -1
// (no session) is refused.
constexpr int32_t kNoSessionID = -1;
constexpr int32_t kSystemSessionID = -2;

class TVODPageManager;

// Keeps one page pinned and puts it back when it goes out of scope.
class PagePin {
 public:
  PagePin() noexcept = default;
  PagePin(TVODPageManager& manager, TVODPage* page) noexcept : FManager(&manager), FPage(page) {}
  PagePin(PagePin&& other) noexcept;
  PagePin& operator=(PagePin&& other) noexcept;
  PagePin(const PagePin&) = delete;
  PagePin& operator=(const PagePin&) = delete;
  ~PagePin();

  TVODPage* get() const noexcept { return FPage; }
  TVODPage* operator->() const noexcept { return FPage; }
  TVODPage& operator*() const noexcept { return *FPage; }
  explicit operator bool() const noexcept { return FPage != nullptr; }

  // Puts the page back now.
  void Release();

 private:
  void ReleaseQuietly() noexcept;

  TVODPageManager* FManager = nullptr;
  TVODPage* FPage = nullptr;
};

struct TVODSessionPageInfo {
  int32_t SessionID = kNoSessionID;
  TVODSortedPageList DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
  // Pages pinned by the session now, shared or dirty; a commit needs none.
  int32_t PinnedPageCount = 0;

  bool HasChanges() const {
    return !DirtyPages.Empty() || !AddedPageNumbers.empty() || !RemovedPageNumbers.empty();
  }
};

class TVODPageManager {
 public:
  static constexpr std::size_t kMaxCacheCapacity = 1000;

  TVODPageManager();
  virtual ~TVODPageManager();
  TVODPageManager(const TVODPageManager&) = delete;
  TVODPageManager& operator=(const TVODPageManager&) = delete;

  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  virtual int32_t PageCount() = 0;
  // Multi-user mode (page re-validation, table and record locks) is not offered.
  bool MultiUser() const { return false; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  // Also switches off the page type check of GetPage, for the repair of damaged files.
  void SetIgnoreCRCErrors(bool v) { FIgnoreCRCErrors = v; }

  // Clean pages kept at most; set at construction from the memory available.
  std::size_t CacheCapacity() const { return FCacheCapacity; }
  void SetCacheCapacity(std::size_t pages);
  // Clean pages cached now.
  std::size_t CachedPageCount() const { return static_cast<std::size_t>(FSharedPages.ItemCount()); }

  // A pinned page of the given type (kAnyPageType: any type), read from the file unless it is
  // cached. Synchronize asks for a re-check of a shared page in multi-user mode, which this
  // engine does not offer; single-user pages are always current.
  virtual TVODPage* GetPage(int32_t sessionID, int32_t pageNo, bool synchronize, uint16_t pageType);
  // A new pinned and dirty page with a freshly allocated number.
  virtual TVODPage* AddPage(int32_t sessionID, uint16_t pageType);
  // Releases one pin.
  void PutPage(TVODPage* page);
  // Schedules the page for freeing at the session's next commit.
  virtual void RemovePage(int32_t sessionID, int32_t pageNo);
  // Writes the session's changes: removed pages are freed, dirty pages written in page order.
  virtual void ApplyChanges(int32_t sessionID);
  // Drops the session's changes and frees the pages it added.
  virtual void CancelChanges(int32_t sessionID);
  bool HasChanges(int32_t sessionID) const;

  // Moves on whenever the bytes of a page in the store may change (each commit, a discarded
  // cache): what was learnt from a clean page under one generation holds while it lasts.
  uint64_t StoreGeneration() const;
  // Reads bytes of a page's data straight from the store and leaves the cache as it is. Answers
  // false, having read nothing usable, when the session would see a cached copy of the page (the
  // caller pins the page instead), when the generation has moved on, or when the store cannot.
  bool ReadUncachedPageData(int32_t sessionID, int32_t pageNo, uint64_t generation, int32_t offset,
                            std::span<uint8_t> bytes);

  // GetPage and AddPage with the pin held by a guard.
  PagePin PinPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronize = false) {
    return PagePin(*this, GetPage(sessionID, pageNo, synchronize, pageType));
  }
  PagePin PinNewPage(int32_t sessionID, uint16_t pageType) {
    return PagePin(*this, AddPage(sessionID, pageType));
  }

 protected:
  void SetPageSize(uint16_t pageSize);

  // Gives the page a number and a fresh buffer (-1 when no number could be had).
  virtual void InternalAddPage(TVODPage* page) = 0;
  // Frees a page number.
  virtual void InternalRemovePage(int32_t pageNo) = 0;
  // Fills the page's buffer from the store; false when the read failed.
  virtual bool InternalReadPage(TVODPage* page) = 0;
  virtual void InternalWritePage(TVODPage* page) = 0;
  // Writes pages with consecutive numbers, in ascending order; a store that can do it in one
  // transfer does. A failure may leave any of them unwritten.
  virtual void InternalWritePages(std::span<TVODPage* const> pages);
  // Reads bytes of a page's data from the store; false when they could not all be read. The
  // default store cannot.
  virtual bool InternalReadPageData(int32_t pageNo, int32_t offset, std::span<uint8_t> bytes);

  // Bytes of pages in the store were written outside a commit.
  void StoreChanged();
  // Refuses a commit while a page of the session is still pinned, before anything is written.
  void CheckSessionPagesReleased(int32_t sessionID);
  bool HasUncommittedPages() const;
  // Forgets every cached page and change set.
  void DiscardCache();

  mutable std::recursive_mutex FCSect;
  std::size_t FCacheCapacity;
  TVODSortedPageList FSharedPages;
  std::map<int32_t, TVODSessionPageInfo> FSessions;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = TVODDiskPageHeader::kSize;
  uint16_t FPageDataSize = 0;
  bool FIgnoreCRCErrors = false;

 private:
  TVODSessionPageInfo& Session(int32_t sessionID);
  TVODSessionPageInfo* FindSession(int32_t sessionID);
  void CheckPageType(const TVODPage* page, uint16_t pageType) const;
  // One more pin of the page by the session.
  void PinFor(TVODPage* page, TVODSessionPageInfo& session);
  void EvictSharedPages();
  // A written page joins the shared list, replacing an unpinned older copy; a full cache makes
  // room by dropping the page released longest ago.
  void KeepWrittenPage(std::unique_ptr<TVODPage> page);
  // The state a new page starts from: any value a written page can carry, never a freed one.
  int32_t NewPageState();

  uint64_t FStateSeed;  // xorshift state, never 0
  uint64_t FStoreGeneration = 0;
};

}  // namespace vod
