/*
 * Stores a value too large for a record on pages of its own, reads it back, and lists or removes
 * its pages. WriteLargeBlob fills the first page after its header and locator, then whole pages.
 * It appends the list of data page numbers after the last byte, spilling onto chained pages, and
 * writes the locator into the first page last. The readers decode the head with ReadLargeBlobHead,
 * and CheckedPageList validates it against the page list before any data is copied or any page is
 * removed. Only the first list page can coincide with a data page, the last one, and readers
 * exclude it from the list pages.
 */
#include "engine/storage/large_blob.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// Each page list entry is a 4-byte page number.
constexpr int32_t kPageNoSize = 4;

[[noreturn]] void RaiseDamaged(int32_t firstPageNo) {
  RaiseVOD(20162, "Cannot read BLOB field value. Damaged large blob. PageNo=%d", firstPageNo);
}

struct PageList {
  std::vector<int32_t> DataPages;
  std::vector<int32_t> ListPages;
};

// Reads the list of data pages from its locator, following the list pages.
PageList ReadPageList(TVODDiskPageManager& pm, int32_t sessionID, int32_t firstPageNo,
                      const TVODLargeBlobLocator& locator) {
  const int32_t dataSize = pm.PageDataSize();
  PageList list;
  int32_t pageNo = locator.ListPageNo;
  int32_t offset = locator.ListOffset;
  while (static_cast<int32_t>(list.DataPages.size()) < locator.ListCount) {
    // The chain ending early, or more list pages than entries, marks the value as damaged; the
    // second check stops a looping chain.
    if (pageNo == -1 || list.ListPages.size() > static_cast<std::size_t>(locator.ListCount))
      RaiseDamaged(firstPageNo);
    PagePin page = pm.PinPage(sessionID, pageNo, ptTableBlob);
    list.ListPages.push_back(pageNo);
    // An entry never straddles pages; fewer than 4 bytes left at a page's end are skipped, as the
    // writer does.
    for (; offset + kPageNoSize <= dataSize &&
           static_cast<int32_t>(list.DataPages.size()) < locator.ListCount;
         offset += kPageNoSize)
      list.DataPages.push_back(get_i32(page->Data() + offset));
    // Only the first list page starts mid-page; later ones start at offset 0.
    pageNo = page->NextPageNo();
    offset = 0;
  }
  return list;
}

}  // namespace

int64_t LargeBlobDataPages(int64_t dataSize, int32_t pageDataSize) {
  const int64_t onFirst = pageDataSize - kLargeBlobDataOffset;
  // Example with a page data size of 8000 and a first-page offset of 32: 7968 bytes fit on page
  // one. 20000 bytes take 1 + (12032 + 7999) / 8000 = 3 pages. An empty value takes 1.
  if (dataSize <= onFirst) return 1;
  return 1 + (dataSize - onFirst + pageDataSize - 1) / pageDataSize;
}

int32_t WriteLargeBlob(TVODDiskPageManager& pm, int32_t sessionID, const TVODStoredBlob& value) {
  const int32_t dataSize = pm.PageDataSize();
  const int64_t total = static_cast<int64_t>(value.Data.size());
  std::vector<int32_t> dataPages;

  PagePin first = pm.PinNewPage(sessionID, ptTableBlob);
  first->MarkDirty();
  TVODBlobEntryHeader{0, value.NumBlocks, total, value.UncompressedSize}.Encode(first->Data());
  dataPages.push_back(first->PageNo());

  // Data: from offset 32 of the first page, then whole pages.
  PagePin current;
  int64_t done = 0;
  int32_t offset = kLargeBlobDataOffset;
  uint8_t* target = first->Data();
  // A new data page is pinned only when the current one is full and bytes remain, so no empty data
  // page is made.
  while (done < total) {
    if (offset == dataSize) {
      current = pm.PinNewPage(sessionID, ptTableBlob);
      current->MarkDirty();
      dataPages.push_back(current->PageNo());
      target = current->Data();
      offset = 0;
    }
    const int64_t n = std::min<int64_t>(dataSize - offset, total - done);
    std::memcpy(target + offset, value.Data.data() + done, static_cast<std::size_t>(n));
    done += n;
    offset += static_cast<int32_t>(n);
  }

  // The page list starts after the last data byte; a full page leaves it to a new page that
  // only the locator names.
  TVODLargeBlobLocator locator;
  locator.ListCount = static_cast<int32_t>(dataPages.size());
  PagePin listPage;
  // With the last data page exactly full, the list starts on a fresh page.
  if (offset == dataSize) {
    listPage = pm.PinNewPage(sessionID, ptTableBlob);
    offset = 0;
  } else {
    // With no second data page, current is empty and the first page is pinned again to hold the
    // list.
    listPage = current ? std::move(current) : pm.PinPage(sessionID, first->PageNo(), ptTableBlob);
  }
  listPage->MarkDirty();
  locator.ListPageNo = listPage->PageNo();
  // Stored as 16 bits, so the page data size must fit in uint16.
  locator.ListOffset = static_cast<uint16_t>(offset);
  for (int32_t pageNo : dataPages) {
    // A list page that cannot take 4 more bytes is chained to a new one through NextPageNo.
    if (offset + kPageNoSize > dataSize) {
      PagePin next = pm.PinNewPage(sessionID, ptTableBlob);
      next->MarkDirty();
      listPage->SetNextPageNo(next->PageNo());
      listPage = std::move(next);
      offset = 0;
    }
    put_i32(listPage->Data() + offset, pageNo);
    offset += kPageNoSize;
  }
  listPage.Release();

  // The locator is written last, once the list page and offset are known, into the still-pinned
  // first page.
  uint8_t* at = first->Data() + TVODLargeBlobLocator::kOffset;
  put_i32(at + TVODLargeBlobLocator::kListPageNoOffset, locator.ListPageNo);
  put_u16(at + TVODLargeBlobLocator::kListOffsetOffset, locator.ListOffset);
  put_i32(at + TVODLargeBlobLocator::kListCountOffset, locator.ListCount);
  return first->PageNo();
}

TVODLargeBlobHead ReadLargeBlobHead(TVODDiskPageManager& pm, int32_t sessionID,
                                    int32_t firstPageNo) {
  // Returns the head as stored, without any checks; callers that go further use CheckedPageList.
  PagePin first = pm.PinPage(sessionID, firstPageNo, ptTableBlob);
  const uint8_t* data = first->Data();
  const uint8_t* locator = data + TVODLargeBlobLocator::kOffset;
  return {TVODBlobEntryHeader::Decode(data),
          {get_i32(locator + TVODLargeBlobLocator::kListPageNoOffset),
           get_u16(locator + TVODLargeBlobLocator::kListOffsetOffset),
           get_i32(locator + TVODLargeBlobLocator::kListCountOffset)}};
}

namespace {

// The head and page list of a large blob, checked against each other and the file.
PageList CheckedPageList(TVODDiskPageManager& pm, int32_t sessionID, int32_t firstPageNo,
                         const TVODLargeBlobHead& head) {
  const int32_t dataSize = pm.PageDataSize();
  const int64_t size = head.Header.DataSize;
  // A size is believed only when the file could hold it.
  if (size < 0 || size > int64_t{pm.PageCount()} * dataSize ||
      head.Locator.ListCount != LargeBlobDataPages(size, dataSize) ||
      head.Locator.ListOffset > dataSize)
    RaiseDamaged(firstPageNo);
  PageList list = ReadPageList(pm, sessionID, firstPageNo, head.Locator);
  // The list must begin with the value's own first page.
  if (list.DataPages.front() != firstPageNo) RaiseDamaged(firstPageNo);
  // Every page belongs to the value once (the list may begin on the last data page); a page
  // named twice would be freed twice.
  std::unordered_set<int32_t> pages(list.DataPages.begin(), list.DataPages.end());
  if (pages.size() != list.DataPages.size()) RaiseDamaged(firstPageNo);
  for (std::size_t i = 0; i < list.ListPages.size(); ++i)
    if (!(i == 0 && list.ListPages[i] == list.DataPages.back()) &&
        !pages.insert(list.ListPages[i]).second)
      RaiseDamaged(firstPageNo);
  return list;
}

}  // namespace

TVODStoredBlob ReadLargeBlob(TVODDiskPageManager& pm, int32_t sessionID, int32_t firstPageNo) {
  const int32_t dataSize = pm.PageDataSize();
  const TVODLargeBlobHead head = ReadLargeBlobHead(pm, sessionID, firstPageNo);
  const PageList list = CheckedPageList(pm, sessionID, firstPageNo, head);
  TVODStoredBlob value{head.Header.NumBlocks, head.Header.UncompressedSize, {}};
  const int64_t total = head.Header.DataSize;
  // The reservation is bounded, because CheckedPageList limited the size to what the file can
  // hold.
  value.Data.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < list.DataPages.size(); ++i) {
    PagePin page = pm.PinPage(sessionID, list.DataPages[i], ptTableBlob);
    // Only the first page carries the header and locator before its data.
    const int32_t offset = i == 0 ? kLargeBlobDataOffset : 0;
    // The last page yields just the bytes still missing from the value.
    const int64_t n =
        std::min<int64_t>(dataSize - offset, total - static_cast<int64_t>(value.Data.size()));
    value.Data.insert(value.Data.end(), page->Data() + offset, page->Data() + offset + n);
  }
  return value;
}

void DeleteLargeBlob(TVODDiskPageManager& pm, int32_t sessionID, int32_t firstPageNo) {
  const TVODLargeBlobHead head = ReadLargeBlobHead(pm, sessionID, firstPageNo);
  const PageList list = CheckedPageList(pm, sessionID, firstPageNo, head);
  // The first list page is skipped when it is the last data page, which was already removed above.
  for (int32_t pageNo : list.DataPages) pm.RemovePage(sessionID, pageNo);
  for (std::size_t i = 0; i < list.ListPages.size(); ++i)
    if (i != 0 || list.ListPages[i] != list.DataPages.back())
      pm.RemovePage(sessionID, list.ListPages[i]);
}

std::vector<int32_t> LargeBlobPageNumbers(TVODDiskPageManager& pm, int32_t sessionID,
                                          int32_t firstPageNo) {
  const TVODLargeBlobHead head = ReadLargeBlobHead(pm, sessionID, firstPageNo);
  const PageList list = CheckedPageList(pm, sessionID, firstPageNo, head);
  std::vector<int32_t> pages = list.DataPages;
  for (std::size_t i = 0; i < list.ListPages.size(); ++i)
    if (i != 0 || list.ListPages[i] != list.DataPages.back()) pages.push_back(list.ListPages[i]);
  return pages;
}

}  // namespace vod
