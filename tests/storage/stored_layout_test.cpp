// Byte layouts of the stored structures, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/byte_io.h"
#include "engine/storage/database_header.h"
#include "engine/storage/page.h"
#include "storage_test_util.h"

using namespace vod;

// Each value is written at an odd offset and checked byte by byte: least significant byte first,
// with no alignment needed.
TEST(ByteIo, LittleEndianAtAnyAlignment) {
  uint8_t buf[12] = {};
  put_i32(buf + 1, -2);
  EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 5), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(get_i32(buf + 1), -2);
  put_u16(buf + 5, 0x1234);
  EXPECT_EQ(buf[5], 0x34);
  EXPECT_EQ(buf[6], 0x12);
  // 7.3 as a double has the bits 0x401D333333333333; written at buf + 3 it spans bytes 3 to 10,
  // with the low byte 0x33 first and the high byte 0x40 last.
  put_f64(buf + 3, 7.3);
  EXPECT_EQ(get_u64(buf + 3), 0x401D333333333333ull);
  EXPECT_EQ(buf[3], 0x33);
  EXPECT_EQ(buf[10], 0x40);
  EXPECT_DOUBLE_EQ(get_f64(buf + 3), 7.3);
  put_i64(buf, INT64_MIN + 5);
  EXPECT_EQ(get_i64(buf), INT64_MIN + 5);
  // true is stored as 0xFF, not 1.
  put_bool(buf, true);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_TRUE(get_bool(buf));
}

TEST(DatabaseHeader, EncodesFieldsAtTheirOffsets) {
  TVODDBHeader h = TVODDBHeader::Defaults();
  h.PageSize = 4096;
  h.PageCountInExtent = 8;
  h.TotalPageCount = 0x01020304;
  h.LastUsedPageNo = -1;
  h.State = 7;
  h.WriteChangesState = kChangesWriting;
  h.Encrypted = true;
  uint8_t bytes[TVODDBHeader::kSize];
  // Filling with 0xAA first exposes any byte Encode leaves unwritten, and the checks below cover
  // every byte up to 76.
  std::memset(bytes, 0xAA, sizeof bytes);
  h.Encode(bytes);

  EXPECT_EQ(std::memcmp(bytes, "ZIREZADUDATABASE", 16), 0);
  // The field at 16 holds 76, the end of the checked range, and at 18 come the same eight bytes
  // that 7.3 gave in the ByteIo test.
  EXPECT_EQ(get_i16(bytes + 16), 76);
  EXPECT_EQ(get_u64(bytes + 18), 0x401D333333333333ull);
  EXPECT_EQ(get_u16(bytes + 26), 4096);
  EXPECT_EQ(get_u16(bytes + 28), 8);
  // TotalPageCount 0x01020304 lies at 30 to 33, low byte first.
  EXPECT_EQ(bytes[30], 0x04);
  EXPECT_EQ(bytes[33], 0x01);
  EXPECT_EQ(get_i32(bytes + 34), -1);
  EXPECT_EQ(get_i32(bytes + 38), 7);
  // kChangesWriting encodes as the single byte 1, and Encrypted as the 0xFF of put_bool.
  EXPECT_EQ(bytes[42], 1);
  EXPECT_EQ(bytes[43], 0xFF);
  for (int i = 44; i < 76; ++i) EXPECT_EQ(bytes[i], 0) << i;

  const TVODDBHeader back = TVODDBHeader::Decode(bytes);
  EXPECT_TRUE(back.HasSignature());
  EXPECT_EQ(back.TotalPageCount, h.TotalPageCount);
  EXPECT_EQ(back.WriteChangesState, kChangesWriting);
  EXPECT_TRUE(back.Encrypted);

  // The signature shown in messages stops at the first NUL byte.
  std::memcpy(bytes, "MZ\x90\0junk", 8);
  EXPECT_EQ(TVODDBHeader::Decode(bytes).SignatureText(), "MZ\x90");
}

TEST(DatabaseHeader, CryptoHeaderAndLockedBytes) {
  TVODCryptoHeader c;
  c.ControlBlock[255] = 9;
  c.ControlBlockCRC = 0xA1B2C3D4;
  uint8_t crypto[TVODCryptoHeader::kSize] = {};
  c.Encode(crypto);
  // The crypto header starts with 280 in its first two bytes; the control block begins at offset
  // 4, so its byte 255 is at 259, and the CRC follows at 260.
  EXPECT_EQ(get_i16(crypto), 280);
  EXPECT_EQ(crypto[4 + 255], 9);
  EXPECT_EQ(get_u32(crypto + 260), 0xA1B2C3D4u);
  EXPECT_EQ(TVODCryptoHeader::Decode(crypto).ControlBlockCRC, 0xA1B2C3D4u);

  uint8_t locked[TVODLockedBytes::kSize] = {};
  TVODLockedBytes{}.Encode(locked);
  // A default locked-bytes record encodes 20 in its first two bytes and decodes it back as
  // LockedByteSize.
  EXPECT_EQ(get_i16(locked), 20);
  EXPECT_EQ(TVODLockedBytes::Decode(locked).LockedByteSize, 20);
}

TEST(PageHeader, NewBuffersCarryTheInitialHeader) {
  TVODPage page(64);
  const uint8_t* b = page.Buffer();
  // A new 64-byte page has a 40-byte header, leaving DataSize 24: the magic, zeros at 4, 8 and 14,
  // -1 at 10, 22 and 26, and zeros after.
  EXPECT_EQ(std::memcmp(b, "VODP", 4), 0);
  EXPECT_EQ(get_i32(b + 4), 0);
  EXPECT_EQ(get_u16(b + 8), 0);
  EXPECT_EQ(get_i32(b + 10), -1);
  EXPECT_EQ(get_u32(b + 14), 0u);
  EXPECT_EQ(get_i32(b + 22), -1);
  EXPECT_EQ(get_i32(b + 26), -1);
  EXPECT_EQ(get_u16(b + 30), 0);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(page.DataSize(), 24);

  page.SetPageType(ptTableRecord);
  page.SetNextPageNo(77);
  page.SetObjectID(5);
  page.SetRecordID({12, 3});
  const TVODDiskPageHeader h = page.Header();
  EXPECT_EQ(h.PageType, ptTableRecord);
  EXPECT_EQ(h.NextPageNo, 77);
  EXPECT_EQ(h.ObjectID, 5);
  EXPECT_EQ(h.RecordID, (TVODPageItemID{12, 3}));
  uint8_t again[TVODDiskPageHeader::kSize];
  h.Encode(again);
  // The setters write into the buffer itself, so encoding the header read back reproduces the
  // buffer's first bytes exactly.
  EXPECT_EQ(std::memcmp(again, b, sizeof again), 0);
}

TEST(PageHeader, TypeNames) {
  EXPECT_EQ(PageTypeName(ptUnknown), "Unknown Page");
  EXPECT_EQ(PageTypeName(ptEAM), "EAM Page");
  EXPECT_EQ(PageTypeName(ptPFS), "PFS Page");
  EXPECT_EQ(PageTypeName(ptFileSystemDirectory), "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeName(ptTableIndex), "TableIndex Page");
  std::string message;
  // A type value outside the known ones raises, and the message names the value.
  EXPECT_EQ(storage_test::NativeErrorOf([] { PageTypeName(13); }, &message), 30382);
  EXPECT_EQ(message, "Unknown Page Type: (13)");
}

TEST(PageItemId, OrdersByPageThenItem) {
  EXPECT_LT((TVODPageItemID{1, 9}), (TVODPageItemID{2, 0}));
  EXPECT_LT((TVODPageItemID{2, 0}), (TVODPageItemID{2, 1}));
  // Page numbers compare as signed, so -1 sorts before 0.
  EXPECT_LT((TVODPageItemID{-1, 0}), (TVODPageItemID{0, 0}));
  uint8_t b[6];
  // Six bytes: the page number as 4 little-endian bytes, then the item as 2.
  TVODPageItemID{0x01020304, 0xBEEF}.Encode(b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE}));
}
