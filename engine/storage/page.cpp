/*
 * Holds the page-level pieces shared by the storage code: names for page types, the fixed-layout
 * page header with its encoding, and the setup of fresh page buffers. Encode and Decode use the
 * same offset constants field by field, so the two must change together. A fresh buffer is all
 * zeros except the encoded initial header, which carries only the signature.
 */
#include "engine/storage/page.h"

#include <array>
#include <cstring>

#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// "VODP" as the four stored characters.
constexpr uint32_t kPageSignature =
    'V' | ('O' << 8) | ('D' << 16) | (static_cast<uint32_t>('P') << 24);

}  // namespace

std::string PageTypeName(uint16_t pageType) {
  // Indexed by page type number, so the order must follow the type constants; for example, type 2
  // is EAM, 3 is PFS and 11 is TableBlob.
  static constexpr std::array<const char*, 13> kNames = {"Unknown Page",
                                                         "Empty Page",
                                                         "EAM Page",
                                                         "PFS Page",
                                                         "FileSystemDirectory Page",
                                                         "ActiveSessionList Page",
                                                         "TableList Page",
                                                         "TableLocks Page",
                                                         "TableMetaData Page",
                                                         "TableMostUpdated Page",
                                                         "TableRecord Page",
                                                         "TableBlob Page",
                                                         "TableIndex Page"};
  // An out-of-range type raises error 30382 instead of reading past the table.
  if (pageType >= kNames.size()) RaiseVOD(30382, "Unknown Page Type: (%d)", pageType);
  return kNames[pageType];
}

TVODDiskPageHeader TVODDiskPageHeader::Initial() {
  TVODDiskPageHeader h;
  // All other header fields keep their defaults.
  h.Signature = kPageSignature;
  return h;
}

void TVODDiskPageHeader::Encode(uint8_t* out) const {
  put_u32(out + kSignatureOffset, Signature);
  put_i32(out + kStateOffset, State);
  put_u16(out + kPageTypeOffset, PageType);
  put_i32(out + kNextPageNoOffset, NextPageNo);
  put_u32(out + kCRC32Offset, CRC32);
  put_u8(out + kCRCTypeOffset, CRCType);
  put_u8(out + kHashTypeOffset, HashType);
  put_u8(out + kCipherypeOffset, Cipherype);
  put_u8(out + kMACTypeOffset, MACType);
  put_i32(out + kObjectIDOffset, ObjectID);
  RecordID.Encode(out + kRecordIDOffset);
  // The reserved field is written as well, so a decode followed by an encode preserves it.
  put_u64(out + kReservedOffset, Reserved);
}

TVODDiskPageHeader TVODDiskPageHeader::Decode(const uint8_t* in) {
  TVODDiskPageHeader h;
  h.Signature = get_u32(in + kSignatureOffset);
  h.State = get_i32(in + kStateOffset);
  h.PageType = get_u16(in + kPageTypeOffset);
  h.NextPageNo = get_i32(in + kNextPageNoOffset);
  h.CRC32 = get_u32(in + kCRC32Offset);
  h.CRCType = get_u8(in + kCRCTypeOffset);
  h.HashType = get_u8(in + kHashTypeOffset);
  h.Cipherype = get_u8(in + kCipherypeOffset);
  h.MACType = get_u8(in + kMACTypeOffset);
  h.ObjectID = get_i32(in + kObjectIDOffset);
  h.RecordID = TVODPageItemID::Decode(in + kRecordIDOffset);
  h.Reserved = get_u64(in + kReservedOffset);
  return h;
}

void InitPageBuffer(uint8_t* buffer, std::size_t pageSize) {
  // Zeroing first leaves every byte outside the header at 0, including the data area that map
  // pages rely on.
  std::memset(buffer, 0, pageSize);
  TVODDiskPageHeader::Initial().Encode(buffer);
}

TVODPage::TVODPage(uint16_t pageSize, int32_t pageNo)
    : FPageNo(pageNo), FPageSize(pageSize), FPageBuffer(std::make_unique<uint8_t[]>(pageSize)) {
  InitBuffer();
}

}  // namespace vod
