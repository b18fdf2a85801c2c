#include "engine/storage/sorted_page_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/storage/vod_exception.h"

namespace vod {

void TVODSortedPageList::SortKeys() const {
  if (FSorted) return;
  FSortedKeys.clear();
  FSortedKeys.reserve(FItems.size());
  for (const auto& [pageNo, page] : FItems) FSortedKeys.push_back(pageNo);
  std::sort(FSortedKeys.begin(), FSortedKeys.end());
  FSorted = true;
}

TVODPage* TVODSortedPageList::At(int32_t index) const {
  SortKeys();
  return FItems.find(FSortedKeys[static_cast<std::size_t>(index)])->second.get();
}

TVODPage* TVODSortedPageList::Find(int32_t pageNo) const {
  const auto it = FItems.find(pageNo);
  return it == FItems.end() ? nullptr : it->second.get();
}

TVODPage* TVODSortedPageList::Add(std::unique_ptr<TVODPage> page) {
  const int32_t pageNo = page->FPageNo;
  const auto [it, added] = FItems.try_emplace(pageNo);
  if (!added) throw std::logic_error("page " + std::to_string(pageNo) + " is already in the list");
  page->FParentList = this;
  it->second = std::move(page);
  FSorted = false;
  return it->second.get();
}

std::unique_ptr<TVODPage> TVODSortedPageList::Extract(int32_t pageNo) {
  if (FItems.empty()) RaiseVOD(20165, "TSortedPageList.Delete - no elements in array!");
  const auto it = FItems.find(pageNo);
  if (it == FItems.end())
    RaiseVOD(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
             ItemCount());
  std::unique_ptr<TVODPage> page = std::move(it->second);
  FItems.erase(it);
  Unlinked(page.get())->FParentList = nullptr;
  FSorted = false;
  return page;
}

std::vector<std::unique_ptr<TVODPage>> TVODSortedPageList::ExtractFirst(int32_t count) {
  SortKeys();
  const auto n = static_cast<std::size_t>(std::clamp<int32_t>(count, 0, ItemCount()));
  std::vector<std::unique_ptr<TVODPage>> pages;
  pages.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = FItems.find(FSortedKeys[i]);
    Unlinked(it->second.get())->FParentList = nullptr;
    pages.push_back(std::move(it->second));
    FItems.erase(it);
  }
  FSortedKeys.erase(FSortedKeys.begin(), FSortedKeys.begin() + static_cast<std::ptrdiff_t>(n));
  return pages;
}

void TVODSortedPageList::Renumber(TVODPage* page, int32_t newPageNo) {
  if (page->FParentList != this) throw std::logic_error("the page is not in the list");
  if (FItems.count(newPageNo) != 0)
    throw std::logic_error("page " + std::to_string(newPageNo) + " is already in the list");
  auto node = FItems.extract(page->FPageNo);
  Unlinked(page)->FPageNo = newPageNo;
  node.key() = newPageNo;
  FItems.insert(std::move(node));
  FSorted = false;
}

void TVODSortedPageList::Clear() {
  FItems.clear();
  FOldest = FNewest = nullptr;
  FSortedKeys.clear();
  FSorted = true;
}

TVODPage* TVODSortedPageList::Unlinked(TVODPage* page) {
  if (!page->FStamped) return page;
  (page->FOlder ? page->FOlder->FNewer : FOldest) = page->FNewer;
  (page->FNewer ? page->FNewer->FOlder : FNewest) = page->FOlder;
  page->FOlder = page->FNewer = nullptr;
  page->FStamped = false;
  return page;
}

void TVODSortedPageList::Stamp(TVODPage* page) {
  Unlinked(page)->FStamped = true;
  page->FOlder = FNewest;
  (FNewest ? FNewest->FNewer : FOldest) = page;
  FNewest = page;
}

void TVODSortedPageList::StampOldest(TVODPage* page) {
  Unlinked(page)->FStamped = true;
  page->FNewer = FOldest;
  (FOldest ? FOldest->FOlder : FNewest) = page;
  FOldest = page;
}

void TVODSortedPageList::Unstamp(TVODPage* page) {
  Unlinked(page);
}

}  // namespace vod
