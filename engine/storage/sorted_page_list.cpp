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
  for (const auto& [pageNo, element] : FItems) FSortedKeys.push_back(pageNo);
  std::sort(FSortedKeys.begin(), FSortedKeys.end());
  FSorted = true;
}

TVODPage* TVODSortedPageList::At(int32_t index) const {
  SortKeys();
  return FItems.find(FSortedKeys[static_cast<std::size_t>(index)])->second.Page.get();
}

TVODPage* TVODSortedPageList::Find(int32_t pageNo) const {
  const auto it = FItems.find(pageNo);
  return it == FItems.end() ? nullptr : it->second.Page.get();
}

TVODPage* TVODSortedPageList::Add(std::unique_ptr<TVODPage> page) {
  const int32_t pageNo = page->FPageNo;
  const auto [it, added] = FItems.try_emplace(pageNo);
  if (!added) throw std::logic_error("page " + std::to_string(pageNo) + " is already in the list");
  page->FParentList = this;
  it->second.Page = std::move(page);
  FSorted = false;
  return it->second.Page.get();
}

std::unique_ptr<TVODPage> TVODSortedPageList::Extract(int32_t pageNo) {
  if (FItems.empty()) RaiseVOD(20165, "TSortedPageList.Delete - no elements in array!");
  const auto it = FItems.find(pageNo);
  if (it == FItems.end())
    RaiseVOD(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
             ItemCount());
  Unlink(it->second);
  std::unique_ptr<TVODPage> page = std::move(it->second.Page);
  page->FParentList = nullptr;
  FItems.erase(it);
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
    Unlink(it->second);
    it->second.Page->FParentList = nullptr;
    pages.push_back(std::move(it->second.Page));
    FItems.erase(it);
  }
  FSortedKeys.erase(FSortedKeys.begin(), FSortedKeys.begin() + static_cast<std::ptrdiff_t>(n));
  return pages;
}

void TVODSortedPageList::Clear() {
  FItems.clear();
  FOldest = FNewest = nullptr;
  FSortedKeys.clear();
  FSorted = true;
}

TVODSortedPageList::TVODPageElement& TVODSortedPageList::ElementOf(int32_t pageNo) {
  const auto it = FItems.find(pageNo);
  if (it == FItems.end()) RaiseVOD(20167, "Page not found");
  return it->second;
}

void TVODSortedPageList::Unlink(TVODPageElement& element) {
  if (!element.Stamped) return;
  (element.Older ? element.Older->Newer : FOldest) = element.Newer;
  (element.Newer ? element.Newer->Older : FNewest) = element.Older;
  element.Older = element.Newer = nullptr;
  element.Stamped = false;
}

void TVODSortedPageList::Stamp(int32_t pageNo) {
  TVODPageElement& element = ElementOf(pageNo);
  Unlink(element);
  element.Stamped = true;
  element.Older = FNewest;
  (FNewest ? FNewest->Newer : FOldest) = &element;
  FNewest = &element;
}

void TVODSortedPageList::Unstamp(int32_t pageNo) {
  Unlink(ElementOf(pageNo));
}

}  // namespace vod
