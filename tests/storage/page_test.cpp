// Page headers and item ids, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/byte_io.h"
#include "engine/storage/page.h"
#include "storage_test_util.h"

using namespace vod;

// A 64-byte page keeps 40 bytes ahead of its data, leaving a DataSize() of 24. A new buffer holds
// "VODP", page type 0 at byte 8, -1 in the 32-bit fields at bytes 10, 22 and 26, and zero in the
// other fields checked and from byte 32 on.
TEST(PageHeader, NewBuffersCarryTheInitialHeader) {
  TVODPage page(64);
  const uint8_t* b = page.Buffer();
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

  // After the setters, Header() must return the values set, and encoding it must reproduce the
  // buffer's first kSize bytes exactly.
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
  EXPECT_EQ(std::memcmp(again, b, sizeof again), 0);
}

TEST(PageHeader, TypeNames) {
  EXPECT_EQ(PageTypeName(ptUnknown), "Unknown Page");
  EXPECT_EQ(PageTypeName(ptEAM), "EAM Page");
  EXPECT_EQ(PageTypeName(ptPFS), "PFS Page");
  EXPECT_EQ(PageTypeName(ptFileSystemDirectory), "FileSystemDirectory Page");
  EXPECT_EQ(PageTypeName(ptTableIndex), "TableIndex Page");
  std::string message;
  // 13 is not a page type, so naming it raises error 30382.
  EXPECT_EQ(storage_test::NativeErrorOf([] { PageTypeName(13); }, &message), 30382);
  EXPECT_EQ(message, "Unknown Page Type: (13)");
}

TEST(PageItemId, OrdersByPageThenItem) {
  EXPECT_LT((TVODPageItemID{1, 9}), (TVODPageItemID{2, 0}));
  EXPECT_LT((TVODPageItemID{2, 0}), (TVODPageItemID{2, 1}));
  // The page number compares as signed, so -1 comes before 0.
  EXPECT_LT((TVODPageItemID{-1, 0}), (TVODPageItemID{0, 0}));
  uint8_t b[6];
  // Encoding is little-endian: the 32-bit page number first, then the 16-bit item.
  TVODPageItemID{0x01020304, 0xBEEF}.Encode(b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE}));
}
