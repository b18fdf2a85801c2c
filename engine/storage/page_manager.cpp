#include "engine/storage/page_manager.h"

#include <algorithm>
#include <utility>

#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "platform/memory_status.h"
#include "platform/random.h"

namespace vod {
namespace {

// Neighbouring dirty pages written by one transfer at most.
constexpr std::size_t kMaxPagesPerWrite = 32;

void CheckSessionID(int32_t sessionID) {
  if (sessionID == kNoSessionID) RaiseVOD(20186, "Invalid Session ID");
}

}  // namespace

PagePin::PagePin(PagePin&& other) noexcept
    : FManager(std::exchange(other.FManager, nullptr)),
      FPage(std::exchange(other.FPage, nullptr)) {}

PagePin& PagePin::operator=(PagePin&& other) noexcept {
  if (this != &other) {
    ReleaseQuietly();
    FManager = std::exchange(other.FManager, nullptr);
    FPage = std::exchange(other.FPage, nullptr);
  }
  return *this;
}

PagePin::~PagePin() {
  ReleaseQuietly();
}

void PagePin::ReleaseQuietly() noexcept {
  try {
    Release();
  } catch (...) {
    // Called where nothing may throw; a pin left counted only keeps its page in the cache.
  }
}

void PagePin::Release() {
  if (FPage == nullptr) return;
  TVODPage* page = std::exchange(FPage, nullptr);
  FManager->PutPage(page);
}

TVODPageManager::TVODPageManager()
    : FCacheCapacity(static_cast<std::size_t>(
          std::min<uint64_t>(platform::available_physical_memory() / 65536, kMaxCacheCapacity))) {
  platform::random_bytes(&FStateSeed, sizeof FStateSeed);
  FStateSeed |= 1;
}

TVODPageManager::~TVODPageManager() = default;

void TVODPageManager::SetPageSize(uint16_t pageSize) {
  FPageSize = pageSize;
  FPageDataSize = static_cast<uint16_t>(pageSize - FPageHeaderSize);
}

void TVODPageManager::SetCacheCapacity(std::size_t pages) {
  std::lock_guard lock(FCSect);
  FCacheCapacity = pages;
  EvictSharedPages();
}

TVODSessionPageInfo& TVODPageManager::Session(int32_t sessionID) {
  auto [it, added] = FSessions.try_emplace(sessionID);
  if (added) it->second.SessionID = sessionID;
  return it->second;
}

TVODSessionPageInfo* TVODPageManager::FindSession(int32_t sessionID) {
  auto it = FSessions.find(sessionID);
  return it == FSessions.end() ? nullptr : &it->second;
}

bool TVODPageManager::HasChanges(int32_t sessionID) const {
  auto it = FSessions.find(sessionID);
  return it != FSessions.end() && it->second.HasChanges();
}

bool TVODPageManager::HasUncommittedPages() const {
  return std::any_of(FSessions.begin(), FSessions.end(),
                     [](const auto& s) { return !s.second.DirtyPages.Empty(); });
}

void TVODPageManager::DiscardCache() {
  ++FStoreGeneration;
  FSessions.clear();
  FSharedPages.Clear();
}

// Cached pages are checked as well as pages read from the file: a caller that reaches a page of
// the wrong type through a damaged link must hear of it either way.
void TVODPageManager::CheckPageType(const TVODPage* page, uint16_t pageType) const {
  if (FIgnoreCRCErrors || pageType == kAnyPageType || page->PageType() == pageType) return;
  RaiseVOD(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
           pageType, page->PageType());
}

void TVODPageManager::PinFor(TVODPage* page, TVODSessionPageInfo& session) {
  if (page->FUseCount++ == 0) ++session.PinnedPageCount;
  page->FSessionID = session.SessionID;
}

// New pages are made often; a private generator spares them the process-wide lock.
int32_t TVODPageManager::NewPageState() {
  FStateSeed ^= FStateSeed << 13;
  FStateSeed ^= FStateSeed >> 7;
  FStateSeed ^= FStateSeed << 17;
  return static_cast<int32_t>(FStateSeed % 0x3FFFFFFF);
}

TVODPage* TVODPageManager::GetPage(int32_t sessionID, int32_t pageNo, bool /*synchronize*/,
                                   uint16_t pageType) {
  std::lock_guard lock(FCSect);
  CheckSessionID(sessionID);
  TVODSessionPageInfo& session = Session(sessionID);
  if (TVODPage* page = session.DirtyPages.Find(pageNo)) {
    CheckPageType(page, pageType);
    PinFor(page, session);
    return page;
  }
  if (TVODPage* page = FSharedPages.Find(pageNo)) {
    if (page->FUseCount > 0 && page->FSessionID != sessionID)
      RaiseVOD(20090, "Page is used by other session");
    CheckPageType(page, pageType);
    if (page->FUseCount == 0) FSharedPages.Unstamp(page);
    PinFor(page, session);
    return page;
  }

  // A miss in a full cache takes over the page released longest ago, which would be evicted at
  // the next release anyway: nothing is allocated, and no buffer cleared only to be read over.
  TVODPage* page = FSharedPages.Oldest();
  if (page != nullptr && static_cast<std::size_t>(FSharedPages.ItemCount()) >= FCacheCapacity) {
    FSharedPages.Renumber(page, pageNo);
    page->FIsDirty = false;
    page->FSessionID = kNoSessionID;
    page->FReloaded = false;
    page->FEncryptionEnabled = true;
  } else {
    page = FSharedPages.Add(std::make_unique<TVODPage>(FPageSize, pageNo));
  }
  {
    ScopeFailure forget([&] { FSharedPages.Delete(pageNo); });
    if (!InternalReadPage(page))
      RaiseVOD(20299, "Error reading database file page. Page No: %d, type %d", pageNo, pageType);
    CheckPageType(page, pageType);
  }
  PinFor(page, session);
  return page;
}

TVODPage* TVODPageManager::AddPage(int32_t sessionID, uint16_t pageType) {
  std::lock_guard lock(FCSect);
  CheckSessionID(sessionID);
  TVODSessionPageInfo& session = Session(sessionID);
  auto fresh = std::make_unique<TVODPage>(FPageSize);
  InternalAddPage(fresh.get());
  const int32_t pageNo = fresh->FPageNo;
  if (pageNo == -1) RaiseVOD(20064, "Invalid page number");
  ScopeFailure giveBack([&] {
    if (!session.AddedPageNumbers.empty() && session.AddedPageNumbers.back() == pageNo)
      session.AddedPageNumbers.pop_back();
    InternalRemovePage(pageNo);
  });
  if (TVODPage* stale = FSharedPages.Find(pageNo)) {
    if (stale->FUseCount > 0) RaiseVOD(20090, "Page is used by other session");
    FSharedPages.Delete(pageNo);
  }
  fresh->SetPageType(pageType);
  fresh->SetState(NewPageState());
  fresh->FIsDirty = true;
  session.AddedPageNumbers.push_back(pageNo);
  TVODPage* page = session.DirtyPages.Add(std::move(fresh));
  PinFor(page, session);
  return page;
}

void TVODPageManager::PutPage(TVODPage* page) {
  std::lock_guard lock(FCSect);
  if (page == nullptr || page->FUseCount <= 0) return;
  if (--page->FUseCount == 0) {
    page->FReloaded = false;
    if (TVODSessionPageInfo* owner = FindSession(page->FSessionID)) --owner->PinnedPageCount;
  }
  if (page->FParentList == &FSharedPages) {
    if (page->FIsDirty) {
      const int32_t sessionID = page->FSessionID;
      Session(sessionID).DirtyPages.Add(FSharedPages.Extract(page->FPageNo));
    } else if (page->FUseCount == 0) {
      // A blob page holds values read one at a time; kept in front of the record and index
      // pages it would push out the pages every other read goes through.
      if (page->PageType() == ptTableBlob)
        FSharedPages.StampOldest(page);
      else
        FSharedPages.Stamp(page);
    }
  }
  EvictSharedPages();
}

void TVODPageManager::EvictSharedPages() {
  while (static_cast<std::size_t>(FSharedPages.ItemCount()) > FCacheCapacity) {
    TVODPage* oldest = FSharedPages.Oldest();
    if (oldest == nullptr) break;  // the rest is pinned
    FSharedPages.Delete(oldest->FPageNo);
  }
}

void TVODPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  std::lock_guard lock(FCSect);
  CheckSessionID(sessionID);
  Session(sessionID).RemovedPageNumbers.push_back(pageNo);
}

void TVODPageManager::CheckSessionPagesReleased(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  const TVODSessionPageInfo* session = FindSession(sessionID);
  if (session != nullptr && session->PinnedPageCount > 0)
    RaiseVOD(20152, "Some session pages not released");
}

void TVODPageManager::KeepWrittenPage(std::unique_ptr<TVODPage> page) {
  const int32_t pageNo = page->FPageNo;
  if (TVODPage* older = FSharedPages.Find(pageNo)) {
    if (older->FUseCount > 0) return;  // another session reads its own copy; drop ours
    FSharedPages.Delete(pageNo);
  }
  // A page just written is likely to be wanted again soon (counters, page indexes, the last
  // leaf): in a full cache it takes the place of the page released longest ago.
  if (static_cast<std::size_t>(FSharedPages.ItemCount()) >= FCacheCapacity) {
    const TVODPage* oldest = FSharedPages.Oldest();
    if (oldest == nullptr || FCacheCapacity == 0) return;
    FSharedPages.Delete(oldest->FPageNo);
  }
  FSharedPages.Stamp(FSharedPages.Add(std::move(page)));
}

void TVODPageManager::ApplyChanges(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  CheckSessionPagesReleased(sessionID);
  TVODSessionPageInfo* session = FindSession(sessionID);
  if (session == nullptr) return;
  ++FStoreGeneration;

  // Freed pages first, so that their cached copies are gone before anything else is written.
  const std::vector<int32_t> removed = std::move(session->RemovedPageNumbers);
  session->RemovedPageNumbers.clear();
  session->AddedPageNumbers.clear();
  for (const int32_t pageNo : removed) {
    InternalRemovePage(pageNo);
    if (session->DirtyPages.Find(pageNo)) session->DirtyPages.Delete(pageNo);
    if (const TVODPage* cached = FSharedPages.Find(pageNo); cached && cached->FUseCount == 0)
      FSharedPages.Delete(pageNo);
  }

  // Every page is checked before the first is written, so that a refused commit writes nothing.
  const int32_t count = session->DirtyPages.ItemCount();
  std::vector<TVODPage*> pages;
  pages.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TVODPage* page = session->DirtyPages.At(i);
    if (!page->FIsDirty) RaiseVOD(20085, "Invalid page");
    if (page->FUseCount > 0) RaiseVOD(20086, "Cannot write used page");
    pages.push_back(page);
  }
  // Ascending page order, neighbours in one transfer. Written pages leave the dirty list
  // together, also when a write fails, so that exactly the unwritten pages stay there.
  std::size_t written = 0;
  ScopeExit keepWritten([&] {
    for (auto& page : session->DirtyPages.ExtractFirst(static_cast<int32_t>(written)))
      KeepWrittenPage(std::move(page));
  });
  while (written < pages.size()) {
    std::size_t end = written + 1;
    while (end < pages.size() && end - written < kMaxPagesPerWrite &&
           pages[end]->FPageNo == pages[end - 1]->FPageNo + 1)
      ++end;
    InternalWritePages(std::span(pages).subspan(written, end - written));
    for (; written < end; ++written) pages[written]->FIsDirty = false;
  }
}

void TVODPageManager::InternalWritePages(std::span<TVODPage* const> pages) {
  for (TVODPage* page : pages) InternalWritePage(page);
}

uint64_t TVODPageManager::StoreGeneration() const {
  std::lock_guard lock(FCSect);
  return FStoreGeneration;
}

void TVODPageManager::StoreChanged() {
  std::lock_guard lock(FCSect);
  ++FStoreGeneration;
}

bool TVODPageManager::ReadUncachedPageData(int32_t sessionID, int32_t pageNo, uint64_t generation,
                                           int32_t offset, std::span<uint8_t> bytes) {
  std::lock_guard lock(FCSect);
  if (generation != FStoreGeneration || offset < 0 || bytes.size() > FPageDataSize ||
      static_cast<std::size_t>(offset) > FPageDataSize - bytes.size())
    return false;
  if (const TVODSessionPageInfo* session = FindSession(sessionID);
      session != nullptr && session->DirtyPages.Find(pageNo) != nullptr)
    return false;
  if (FSharedPages.Find(pageNo) != nullptr) return false;
  return InternalReadPageData(pageNo, offset, bytes);
}

bool TVODPageManager::InternalReadPageData(int32_t, int32_t, std::span<uint8_t>) {
  return false;
}

void TVODPageManager::CancelChanges(int32_t sessionID) {
  std::lock_guard lock(FCSect);
  TVODSessionPageInfo* session = FindSession(sessionID);
  if (session == nullptr) return;
  // All checks before anything is dropped, so that a refused cancel changes nothing.
  for (int32_t i = 0; i < session->DirtyPages.ItemCount(); ++i) {
    const TVODPage* page = session->DirtyPages.At(i);
    if (page->FUseCount > 0) RaiseVOD(20088, "Cannot remove used page");
    if (!page->FIsDirty) RaiseVOD(20087, "Invalid index page");
  }
  session->DirtyPages.Clear();
  const std::vector<int32_t> added = std::move(session->AddedPageNumbers);
  session->AddedPageNumbers.clear();
  session->RemovedPageNumbers.clear();
  for (const int32_t pageNo : added) InternalRemovePage(pageNo);
}

}  // namespace vod
