// A large blob: a value stored on pages of its own (page type 11). The first page holds the
// entry header, a locator of the page list and the first data bytes; further data pages
// follow, unchained; the list of all data page numbers comes after the last data byte and
// goes on over pages linked through NextPageNo.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blob_entry.h"

namespace vod {

class TVODDiskPageManager;

// Where the page list of a large blob is, stored on its first page right after the entry
// header (data offset 22):
//
//   offset  size  field       meaning
//        0     4  ListPageNo  page holding the list of data pages
//        4     2  ListOffset  where the list starts on that page
//        6     4  ListCount   data pages in the list
//       10        end
struct TVODLargeBlobLocator {
  static constexpr int32_t kOffset = TVODBlobEntryHeader::kSize;
  static constexpr int32_t kListPageNoOffset = 0;
  static constexpr int32_t kListOffsetOffset = kListPageNoOffset + 4;
  static constexpr int32_t kListCountOffset = kListOffsetOffset + 2;
  static constexpr int32_t kSize = kListCountOffset + 4;

  int32_t ListPageNo = -1;
  uint16_t ListOffset = 0;
  int32_t ListCount = 0;
};

// Data offset of the first value byte on the first page.
constexpr int32_t kLargeBlobDataOffset =
    TVODLargeBlobLocator::kOffset + TVODLargeBlobLocator::kSize;

// The header and locator of a large blob's first page, as stored.
struct TVODLargeBlobHead {
  TVODBlobEntryHeader Header;
  TVODLargeBlobLocator Locator;
};

// Data pages a large value of dataSize stored bytes takes.
int64_t LargeBlobDataPages(int64_t dataSize, int32_t pageDataSize);

// Stores a value on new pages of the session; answers the first page.
int32_t WriteLargeBlob(TVODDiskPageManager& pageManager, int32_t sessionID,
                       const TVODStoredBlob& value);
TVODLargeBlobHead ReadLargeBlobHead(TVODDiskPageManager& pageManager, int32_t sessionID,
                                    int32_t firstPageNo);
// Reads the value; a head or page list that does not describe such a value is refused.
TVODStoredBlob ReadLargeBlob(TVODDiskPageManager& pageManager, int32_t sessionID,
                             int32_t firstPageNo);
// Schedules the value's data and list pages for removal.
void DeleteLargeBlob(TVODDiskPageManager& pageManager, int32_t sessionID, int32_t firstPageNo);
// Every page the value occupies: its data pages in order, then the list pages that are not
// data pages; a head or page list that does not describe such a value is refused.
std::vector<int32_t> LargeBlobPageNumbers(TVODDiskPageManager& pageManager, int32_t sessionID,
                                          int32_t firstPageNo);

}  // namespace vod
