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
  if (pageType >= kNames.size()) RaiseVOD(30382, "Unknown Page Type: (%d)", pageType);
  return kNames[pageType];
}

TVODDiskPageHeader TVODDiskPageHeader::Initial() {
  TVODDiskPageHeader h;
  h.Signature = kPageSignature;
  return h;
}

void TVODDiskPageHeader::Encode(uint8_t* out) const {
  put_u32(out, Signature);
  put_i32(out + 4, State);
  put_u16(out + 8, PageType);
  put_i32(out + 10, NextPageNo);
  put_u32(out + 14, CRC32);
  put_u8(out + 18, CRCType);
  put_u8(out + 19, HashType);
  put_u8(out + 20, Cipherype);
  put_u8(out + 21, MACType);
  put_i32(out + 22, ObjectID);
  RecordID.Encode(out + 26);
  put_u64(out + 32, Reserved);
}

TVODDiskPageHeader TVODDiskPageHeader::Decode(const uint8_t* in) {
  TVODDiskPageHeader h;
  h.Signature = get_u32(in);
  h.State = get_i32(in + 4);
  h.PageType = get_u16(in + 8);
  h.NextPageNo = get_i32(in + 10);
  h.CRC32 = get_u32(in + 14);
  h.CRCType = get_u8(in + 18);
  h.HashType = get_u8(in + 19);
  h.Cipherype = get_u8(in + 20);
  h.MACType = get_u8(in + 21);
  h.ObjectID = get_i32(in + 22);
  h.RecordID = TVODPageItemID::Decode(in + 26);
  h.Reserved = get_u64(in + 32);
  return h;
}

void InitPageBuffer(uint8_t* buffer, std::size_t pageSize) {
  std::memset(buffer, 0, pageSize);
  TVODDiskPageHeader::Initial().Encode(buffer);
}

TVODPage::TVODPage(uint16_t pageSize, int32_t pageNo)
    : FPageNo(pageNo), FPageSize(pageSize), FPageBuffer(std::make_unique<uint8_t[]>(pageSize)) {
  InitBuffer();
}

}  // namespace vod
