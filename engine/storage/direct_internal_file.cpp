/*
 * Keeps a variable-size internal file inside the database as a chain of pages of one page type.
 * The pages are linked through NextPageNo in each page header, and the chain ends at -1. The start
 * page's data area begins with a small file header holding its own size and the stored file size,
 * and the file bytes follow it across the chain. CreateFile or OpenFile must come first: they fill
 * the page list, start page and FFileSize that PlaceOf uses to map a byte number to a page and an
 * in-page offset. Reads, writes and byte locks all go through that mapping.
 */
#include "engine/storage/direct_internal_file.h"

#include <algorithm>
#include <unordered_set>

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// The offset of the stored file size from the start of a page, past the disk page header; only the
// start page holds it.
constexpr uint32_t kSizeOffset = TVODDiskPageHeader::kSize + kInternalFileStoredSizeOffset;

}  // namespace

TVODInternalDBDirectAccessFile::TVODInternalDBDirectAccessFile(TVODDiskPageManager& pageManager,
                                                               uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TVODInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
  if (!IsOpen())
    RaiseVOD(20156, "Cannot perform this operation (%s) on closed internal file", operation);
}

int32_t TVODInternalDBDirectAccessFile::CreateFile(int32_t size) {
  if (IsOpen())
    RaiseVOD(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
             FStartPageNo);
  size = std::max(size, 0);
  const int64_t dataSize = LPageManager.PageDataSize();
  // Ceiling of (size + file header) / data size. For example, with 1000 data bytes per page and an
  // 8-byte file header, size 1992 needs 2 pages and size 1993 needs 3.
  const int64_t pageCount = (int64_t{size} + kInternalFileHeaderSize + dataSize - 1) / dataSize;
  std::vector<int32_t> pages;
  PagePin previous;
  for (int64_t i = 0; i < pageCount; ++i) {
    PagePin page = LPageManager.PinNewPage(kSystemSessionID, FPageTypeID);
    // Other processes read these bytes as they are in the file.
    page->SetEncryptionEnabled(false);
    if (i == 0) {
      put_u8(page->Data() + kInternalFileHeaderSizeOffset, kInternalFileHeaderSize);
      put_i32(page->Data() + kInternalFileStoredSizeOffset, size);
    } else {
      // The previous page stays pinned until the next page exists, because its NextPageNo is only
      // known now; it is marked dirty again after the change.
      previous->SetNextPageNo(page->PageNo());
      previous->MarkDirty();
    }
    page->MarkDirty();
    pages.push_back(page->PageNo());
    previous = std::move(page);
  }
  FStartPageNo = pages.front();
  FFilePages = std::move(pages);
  // A single page exposes its whole data area, beyond the stored size, while a chain exposes the
  // stored size. OpenFile computes FFileSize the same way, so both paths agree.
  FFileSize =
      FFilePages.size() == 1 ? static_cast<int32_t>(dataSize - kInternalFileHeaderSize) : size;
  return FStartPageNo;
}

// The page header is read from the file on each call, so a page whose type no longer matches is
// caught before its bytes are touched.
void TVODInternalDBDirectAccessFile::CheckPageType(int32_t pageNo) {
  uint8_t header[TVODDiskPageHeader::kSize];
  LPageManager.ReadPageRegion(header, pageNo, sizeof header, 0);
  const uint16_t pageType = TVODDiskPageHeader::Decode(header).PageType;
  if (pageType != FPageTypeID)
    RaiseVOD(20155, "Invalid PageType found: %d but expecting: %d", pageType, FPageTypeID);
}

void TVODInternalDBDirectAccessFile::OpenFile(int32_t startPageNo) {
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  int32_t pageNo = startPageNo;
  while (pageNo != -1) {
    // A page number met twice means the chain loops; without this set the walk would never end.
    if (!seen.insert(pageNo).second)
      RaiseVOD(20300,
               "Error getting %d-th table file page. Probably database is corrupted and needs "
               "repair.",
               static_cast<int>(pages.size()));
    uint8_t header[TVODDiskPageHeader::kSize];
    LPageManager.ReadPageRegion(header, pageNo, sizeof header, 0);
    const TVODDiskPageHeader decoded = TVODDiskPageHeader::Decode(header);
    if (decoded.PageType != FPageTypeID)
      RaiseVOD(20155, "Invalid PageType found: %d but expecting: %d", decoded.PageType,
               FPageTypeID);
    pages.push_back(pageNo);
    pageNo = decoded.NextPageNo;
  }
  // Reached only when startPageNo is -1, because the loop then runs zero times.
  if (pages.empty()) RaiseVOD(20301, "Invalid page number");
  uint8_t size[4];
  LPageManager.ReadPageRegion(size, startPageNo, sizeof size, kSizeOffset);
  FStartPageNo = startPageNo;
  FFilePages = std::move(pages);
  FFileSize = FFilePages.size() == 1
                  ? static_cast<int32_t>(LPageManager.PageDataSize() - kInternalFileHeaderSize)
                  : get_i32(size);
}

// Only forgets the chain; no page is written or freed.
void TVODInternalDBDirectAccessFile::CloseFile() {
  FStartPageNo = -1;
  FFilePages.clear();
  FFileSize = 0;
}

void TVODInternalDBDirectAccessFile::DeleteFile(int32_t sessionID) {
  CheckOpen("DeleteFile");
  // Pages are removed under the caller's session, whereas CreateFile allocates under the system
  // session.
  for (int32_t pageNo : FFilePages) LPageManager.RemovePage(sessionID, pageNo);
  CloseFile();
}

int32_t TVODInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  uint8_t size[4];
  // Read from the start page on each call rather than taken from FFileSize, which for a one-page
  // file is the page capacity.
  LPageManager.ReadPageRegion(size, FStartPageNo, sizeof size, kSizeOffset);
  return get_i32(size);
}

TVODInternalDBDirectAccessFile::BytePlace TVODInternalDBDirectAccessFile::PlaceOf(
    int64_t byteNo) const {
  const int64_t dataSize = LPageManager.PageDataSize();
  // Byte numbers count from after the file header. For example, with 1000 data bytes and an 8-byte
  // header, byte 1500 sits at 1508: page index 1, at offset page header + 508.
  const int64_t at = byteNo + kInternalFileHeaderSize;
  const int64_t index = at / dataSize;
  // A damaged size may claim bytes that no page of the chain holds.
  if (byteNo < 0 || index >= static_cast<int64_t>(FFilePages.size()))
    RaiseVOD(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", FFileSize,
             byteNo);
  return {FFilePages[static_cast<std::size_t>(index)],
          static_cast<uint32_t>(TVODDiskPageHeader::kSize + at % dataSize)};
}

template <typename IO>
void TVODInternalDBDirectAccessFile::Transfer(int32_t count, int32_t position, IO&& io) {
  // Only the start position is checked against FFileSize; a count that runs past the last page is
  // stopped by PlaceOf.
  if (position < 0 || position > FFileSize)
    RaiseVOD(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", FFileSize,
             position);
  int64_t done = 0;
  while (done < count) {
    const BytePlace place = PlaceOf(position + done);
    CheckPageType(place.PageNo);
    const int64_t n = std::min<int64_t>(LPageManager.PageSize() - place.Offset, count - done);
    io(place, static_cast<std::size_t>(done), static_cast<uint32_t>(n));
    done += n;
  }
}

void TVODInternalDBDirectAccessFile::ReadBuffer(void* buffer, int32_t count, int32_t position) {
  CheckOpen("ReadBuffer");
  auto* bytes = static_cast<uint8_t*>(buffer);
  Transfer(count, position, [&](const BytePlace& place, std::size_t done, uint32_t n) {
    LPageManager.ReadPageRegion(bytes + done, place.PageNo, n, place.Offset);
  });
}

void TVODInternalDBDirectAccessFile::WriteBuffer(const void* buffer, int32_t count,
                                                 int32_t position) {
  CheckOpen("WriteBuffer");
  const int32_t size = GetSize();
  // Checked against the stored size in 64 bits, so position + count cannot overflow. A one-page
  // file can therefore be read past its stored size but not written there.
  if (int64_t{position} + count > size)
    RaiseVOD(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", size,
             position, count);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  Transfer(count, position, [&](const BytePlace& place, std::size_t done, uint32_t n) {
    LPageManager.WritePageRegion(bytes + done, place.PageNo, n, place.Offset);
  });
}

bool TVODInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  // Offset 0 lies in the page header, which PlaceOf never returns, so the whole-file lock never
  // coincides with a LockByte lock.
  return LPageManager.LockPageByte(FStartPageNo, 0);
}

bool TVODInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo, 0);
}

bool TVODInternalDBDirectAccessFile::LockByte(int32_t byteNo) {
  CheckOpen("LockByte");
  const BytePlace place = PlaceOf(byteNo);
  return LPageManager.LockPageByte(place.PageNo, place.Offset);
}

bool TVODInternalDBDirectAccessFile::UnlockByte(int32_t byteNo) {
  CheckOpen("UnlockByte");
  const BytePlace place = PlaceOf(byteNo);
  return LPageManager.UnlockPageByte(place.PageNo, place.Offset);
}

bool TVODInternalDBDirectAccessFile::IsByteLocked(int32_t byteNo) {
  CheckOpen("IsByteLocked");
  const BytePlace place = PlaceOf(byteNo);
  return LPageManager.IsPageByteLocked(place.PageNo, place.Offset);
}

// Takes (firstByte, count), the reverse of TVODDatabaseFile's order. The range is probed one page
// piece at a time, and the result is true at the first locked piece.
bool TVODInternalDBDirectAccessFile::IsRegionLocked(int32_t firstByte, int32_t count) {
  CheckOpen("IsRegionLocked");
  int64_t done = 0;
  while (done < count) {
    const BytePlace place = PlaceOf(firstByte + done);
    const int64_t n = std::min<int64_t>(LPageManager.PageSize() - place.Offset, count - done);
    if (LPageManager.IsPageRegionLocked(place.PageNo, place.Offset, static_cast<uint32_t>(n)))
      return true;
    done += n;
  }
  return false;
}

}  // namespace vod
