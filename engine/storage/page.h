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
// Highest state a page read while navigating may carry to be taken as a live page: the written
// states and the one that is never written, not the marks of freed pages.
constexpr int32_t kMaxAcceptedPageState = kMaxWrittenPageState + 1;

// The page header, little-endian and packed, at the start of every page:
//
//   offset  size  field        meaning
//        0     4  Signature    "VODP"
//        4     4  State        change counter of the page (kFreedPageState once freed)
//        8     2  PageType     TVODPageType
//       10     4  NextPageNo   next page of a chain, -1 for none
//       14     4  CRC32        checksum of the plain data (encrypted databases)
//       18     1  CRCType
//       19     1  HashType
//       20     1  Cipherype    cipher of the page data
//       21     1  MACType
//       22     4  ObjectID     owning table or index, -1 for none
//       26     6  RecordID     TVODPageItemID (page number, item number)
//       32     8  Reserved
//       40        page data
struct TVODDiskPageHeader {
  static constexpr int kSignatureOffset = 0;
  static constexpr int kStateOffset = kSignatureOffset + 4;
  static constexpr int kPageTypeOffset = kStateOffset + 4;
  static constexpr int kNextPageNoOffset = kPageTypeOffset + 2;
  static constexpr int kCRC32Offset = kNextPageNoOffset + 4;
  static constexpr int kCRCTypeOffset = kCRC32Offset + 4;
  static constexpr int kHashTypeOffset = kCRCTypeOffset + 1;
  static constexpr int kCipherypeOffset = kHashTypeOffset + 1;
  static constexpr int kMACTypeOffset = kCipherypeOffset + 1;
  static constexpr int kObjectIDOffset = kMACTypeOffset + 1;
  static constexpr int kRecordIDOffset = kObjectIDOffset + 4;
  static constexpr int kReservedOffset = kRecordIDOffset + TVODPageItemID::kStoredSize;
  static constexpr int kSize = kReservedOffset + 8;
  static_assert(kSize == 40);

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

  using H = TVODDiskPageHeader;
  uint16_t PageType() const { return get_u16(Buffer() + H::kPageTypeOffset); }
  void SetPageType(uint16_t v) { put_u16(Buffer() + H::kPageTypeOffset, v); }
  int32_t State() const { return get_i32(Buffer() + H::kStateOffset); }
  void SetState(int32_t v) { put_i32(Buffer() + H::kStateOffset, v); }
  int32_t NextPageNo() const { return get_i32(Buffer() + H::kNextPageNoOffset); }
  void SetNextPageNo(int32_t v) { put_i32(Buffer() + H::kNextPageNoOffset, v); }
  int32_t ObjectID() const { return get_i32(Buffer() + H::kObjectIDOffset); }
  void SetObjectID(int32_t v) { put_i32(Buffer() + H::kObjectIDOffset, v); }
  TVODPageItemID RecordID() const { return TVODPageItemID::Decode(Buffer() + H::kRecordIDOffset); }
  void SetRecordID(const TVODPageItemID& v) { v.Encode(Buffer() + H::kRecordIDOffset); }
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
