/*
 * Checks how many fixed-size records fit on a page and where a small-record page keeps them: one
 * flag bit per slot in flag bytes at the start of the page data, then the slots, here 100 bytes
 * apart.
 */
#include "engine/storage/record_page.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/page.h"
#include "storage_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

TEST(RecordPageGeometryTest, RecordsPerPage) {
  struct Case {
    int32_t pageDataSize, recordSize, expected;
  };
  // The cases fit a rule that records plus their flag bytes stay below the data size: 4054 + 1 =
  // 4055 fits in 4056, 4055 + 1 = 4056 does not, and 40 × 100 + 5 = 4005 fits while 41 × 100 + 6
  // does not.
  for (const Case& c : {Case{4056, 100, 40}, Case{4056, 4056, 0}, Case{4056, 4055, 0},
                        Case{4056, 4054, 1}, Case{4056, 1, 3604}, Case{984, 10, 97}}) {
    EXPECT_EQ(MaxRecordsOnPage(c.pageDataSize, c.recordSize), c.expected)
        << c.pageDataSize << "/" << c.recordSize;
  }
  EXPECT_EQ(RecordFlagBytes(40), 5);
  EXPECT_EQ(RecordFlagBytes(41), 6);
}

TEST(RecordPageGeometryTest, SlotsFollowTheFlagBytes) {
  TVODPage page(4096, 7);
  page.InitBuffer();
  TVODSmallRecordPage records(page, 100, 40);
  std::vector<uint8_t> record(100, 0xAB);
  records.WriteRecord(3, record.data());
  records.WriteRecord(9, record.data());
  EXPECT_TRUE(page.IsDirty());
  // Slot 3 sets bit 3 of flag byte 0 (0x08), and slot 9 sets bit 1 of flag byte 1 (0x02).
  EXPECT_EQ(page.Data()[0], 0x08);
  EXPECT_EQ(page.Data()[1], 0x02);
  // With 40 slots the flags take 5 bytes, so slot 3 starts at 5 + 300; the zero before it is the
  // end of unused slot 2.
  EXPECT_EQ(page.Data()[5 + 100 * 3], 0xAB);
  EXPECT_EQ(page.Data()[5 + 100 * 3 - 1], 0);
  EXPECT_EQ(records.RecordCount(), 2);
  EXPECT_EQ(records.FindFreeSlot(), 0);
  EXPECT_EQ(records.NthUsedSlot(1), 9);
  EXPECT_EQ(records.UsedSlotsBefore(9), 1);
  EXPECT_FALSE(records.IsUsed(40));  // past the last slot
  // A 4096-byte page leaves 4056 data bytes, where only 40 records of 100 bytes fit, so 41 slots
  // are refused.
  EXPECT_EQ(NativeErrorOf([&] { TVODSmallRecordPage(page, 100, 41); }), 20140);
}

}  // namespace
