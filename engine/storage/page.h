// Pages: the 40-byte header every page starts with, the page types, and the in-memory page
// that the page manager hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/byte_io.h"
#include "engine/storage/page_item_id.h"

namespace vod {

class TVODSortedPageList;

// Values of the page header's PageType.
enum TVODPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};
// Asked for as the expected type, accepts a page of any type.
constexpr uint16_t kAnyPageType = 255;

// The name of a page type in messages; above the last type raises "Unknown Page Type".
std::string PageTypeName(uint16_t pageType);

// Page state of a freed page.
constexpr int32_t kFreedPageState = 0x7FFFFFFF;
// Highest state a written page carries; the next write starts again from 0.
constexpr int32_t kMaxWrittenPageState = 0x7FFFFFFC;

struct TVODDiskPageHeader {
  static constexpr int kSize = 40;
  static constexpr int kStateOffset = 4;

  uint32_t Signature = 0;
  int32_t State = 0;
  uint16_t PageType = ptUnknown;
  int32_t NextPageNo = -1;
  uint32_t CRC32 = 0;
  uint8_t CRCType = 0;
  uint8_t HashType = 0;
  uint8_t Cipherype = 0;
  uint8_t MACType = 0;
  int32_t ObjectID = -1;
  TVODPageItemID RecordID{};
  uint64_t Reserved = 0;

  // The header of a new page buffer: "VODP", State 0, type 0, no next page, no owner.
  static TVODDiskPageHeader Initial();

  void Encode(uint8_t* out) const;
  static TVODDiskPageHeader Decode(const uint8_t* in);
};

// Zeroes a page buffer and gives it the initial page header.
void InitPageBuffer(uint8_t* buffer, std::size_t pageSize);

// A page in memory. The buffer holds the page as stored; header fields are read and written in
// place. Changing a page's bytes requires MarkDirty, or the change is never written.
class TVODPage {
 public:
  // A page outside any list, with a new buffer; its number is the one it is read from or
  // written to.
  explicit TVODPage(uint16_t pageSize, int32_t pageNo = -1);

  int32_t PageNo() const { return FPageNo; }
  uint16_t PageSize() const { return FPageSize; }

  uint8_t* Buffer() { return FPageBuffer.get(); }
  const uint8_t* Buffer() const { return FPageBuffer.get(); }
  // The page data after the 40-byte header, PageSize - 40 bytes.
  uint8_t* Data() { return Buffer() + TVODDiskPageHeader::kSize; }
  const uint8_t* Data() const { return Buffer() + TVODDiskPageHeader::kSize; }
  uint16_t DataSize() const { return static_cast<uint16_t>(FPageSize - TVODDiskPageHeader::kSize); }

  uint16_t PageType() const { return get_u16(Buffer() + 8); }
  void SetPageType(uint16_t v) { put_u16(Buffer() + 8, v); }
  int32_t State() const { return get_i32(Buffer() + TVODDiskPageHeader::kStateOffset); }
  void SetState(int32_t v) { put_i32(Buffer() + TVODDiskPageHeader::kStateOffset, v); }
  int32_t NextPageNo() const { return get_i32(Buffer() + 10); }
  void SetNextPageNo(int32_t v) { put_i32(Buffer() + 10, v); }
  int32_t ObjectID() const { return get_i32(Buffer() + 22); }
  void SetObjectID(int32_t v) { put_i32(Buffer() + 22, v); }
  TVODPageItemID RecordID() const { return TVODPageItemID::Decode(Buffer() + 26); }
  void SetRecordID(const TVODPageItemID& v) { v.Encode(Buffer() + 26); }
  TVODDiskPageHeader Header() const { return TVODDiskPageHeader::Decode(Buffer()); }

  bool IsDirty() const { return FIsDirty; }
  void MarkDirty() { FIsDirty = true; }
  int UseCount() const { return FUseCount; }
  int32_t SessionID() const { return FSessionID; }
  // Set when the page was read from the file, until its last pin is released.
  bool Reloaded() const { return FReloaded; }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool v) { FEncryptionEnabled = v; }

  // Gives the buffer the state of a new page buffer.
  void InitBuffer() { InitPageBuffer(Buffer(), FPageSize); }

 private:
  friend class TVODPageManager;
  friend class TVODDiskPageManager;
  friend class TVODDatabaseFreeSpaceManager;
  friend class TVODSortedPageList;

  int32_t FPageNo = -1;
  uint16_t FPageSize;
  std::unique_ptr<uint8_t[]> FPageBuffer;
  bool FIsDirty = false;
  int FUseCount = 0;
  TVODSortedPageList* FParentList = nullptr;
  // Release order in the parent list: pages not pinned, linked from the oldest release on.
  TVODPage* FOlder = nullptr;
  TVODPage* FNewer = nullptr;
  bool FStamped = false;
  int32_t FSessionID = -1;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
};

}  // namespace vod
