#include "engine/storage/sorted_page_list.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/storage/vod_exception.h"

namespace vod {

std::ptrdiff_t TVODSortedPageList::IndexOf(int32_t pageNo) const {
  const auto it = std::lower_bound(FKeyItems.begin(), FKeyItems.end(), pageNo);
  if (it == FKeyItems.end() || *it != pageNo) return -1;
  return it - FKeyItems.begin();
}

TVODPage* TVODSortedPageList::Find(int32_t pageNo) const {
  const auto i = IndexOf(pageNo);
  return i < 0 ? nullptr : FValueItems[static_cast<std::size_t>(i)].Page.get();
}

// Capacity grows in steps that double up to a ceiling, so large lists do not reallocate often.
void TVODSortedPageList::Reserve() {
  if (FKeyItems.size() < FKeyItems.capacity()) return;
  const std::size_t capacity = FKeyItems.capacity() + FAllocBy;
  FKeyItems.reserve(capacity);
  FValueItems.reserve(capacity);
  FAllocBy = std::min(FAllocBy * 2, kMaxAllocBy);
}

void TVODSortedPageList::Shrink() {
  if (FKeyItems.capacity() - FKeyItems.size() <= FDeAllocBy) return;
  std::vector<int32_t> keys;
  std::vector<TVODPageElement> values;
  keys.reserve(FKeyItems.size() + kAllocBy);
  values.reserve(FKeyItems.size() + kAllocBy);
  keys.assign(FKeyItems.begin(), FKeyItems.end());
  std::move(FValueItems.begin(), FValueItems.end(), std::back_inserter(values));
  FKeyItems.swap(keys);
  FValueItems.swap(values);
  FDeAllocBy = std::min(FDeAllocBy * 2, kMaxAllocBy);
}

TVODPage* TVODSortedPageList::Add(std::unique_ptr<TVODPage> page) {
  const int32_t pageNo = page->FPageNo;
  const auto it = std::lower_bound(FKeyItems.begin(), FKeyItems.end(), pageNo);
  if (it != FKeyItems.end() && *it == pageNo)
    throw std::logic_error("page " + std::to_string(pageNo) + " is already in the list");
  const auto index = it - FKeyItems.begin();
  Reserve();
  page->FParentList = this;
  TVODPage* raw = page.get();
  FKeyItems.insert(FKeyItems.begin() + index, pageNo);
  FValueItems.insert(FValueItems.begin() + index, TVODPageElement{std::move(page), 0});
  return raw;
}

std::unique_ptr<TVODPage> TVODSortedPageList::Extract(int32_t pageNo) {
  if (FKeyItems.empty()) RaiseVOD(20165, "TSortedPageList.Delete - no elements in array!");
  const auto i = IndexOf(pageNo);
  if (i < 0)
    RaiseVOD(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
             ItemCount());
  auto& element = FValueItems[static_cast<std::size_t>(i)];
  if (element.LRUCount != 0) FStamped.erase(element.LRUCount);
  std::unique_ptr<TVODPage> page = std::move(element.Page);
  page->FParentList = nullptr;
  FKeyItems.erase(FKeyItems.begin() + i);
  FValueItems.erase(FValueItems.begin() + i);
  Shrink();
  return page;
}

std::vector<std::unique_ptr<TVODPage>> TVODSortedPageList::ExtractFirst(int32_t count) {
  const auto n = static_cast<std::size_t>(std::clamp<int32_t>(count, 0, ItemCount()));
  std::vector<std::unique_ptr<TVODPage>> pages;
  pages.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& element = FValueItems[i];
    if (element.LRUCount != 0) FStamped.erase(element.LRUCount);
    element.Page->FParentList = nullptr;
    pages.push_back(std::move(element.Page));
  }
  FKeyItems.erase(FKeyItems.begin(), FKeyItems.begin() + static_cast<std::ptrdiff_t>(n));
  FValueItems.erase(FValueItems.begin(), FValueItems.begin() + static_cast<std::ptrdiff_t>(n));
  Shrink();
  return pages;
}

void TVODSortedPageList::Clear() {
  FKeyItems.clear();
  FValueItems.clear();
  FStamped.clear();
}

void TVODSortedPageList::Stamp(int32_t pageNo) {
  const auto i = IndexOf(pageNo);
  if (i < 0) RaiseVOD(20167, "Page not found");
  auto& element = FValueItems[static_cast<std::size_t>(i)];
  if (element.LRUCount != 0) FStamped.erase(element.LRUCount);
  element.LRUCount = ++FLRUCount;
  FStamped.emplace(element.LRUCount, pageNo);
}

void TVODSortedPageList::Unstamp(int32_t pageNo) {
  const auto i = IndexOf(pageNo);
  if (i < 0) RaiseVOD(20167, "Page not found");
  auto& element = FValueItems[static_cast<std::size_t>(i)];
  if (element.LRUCount != 0) FStamped.erase(element.LRUCount);
  element.LRUCount = 0;
}

TVODPage* TVODSortedPageList::Oldest() const {
  return FStamped.empty() ? nullptr : Find(FStamped.begin()->second);
}

}  // namespace vod
