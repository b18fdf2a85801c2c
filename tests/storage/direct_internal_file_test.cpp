/*
 * Tests files stored as a chain of pages of one page type, whose reads and writes go straight to
 * the database file and not through session changes. The fixture commits a new file under the
 * system session and returns its first page number, which later handles open. A second page
 * manager from OpenOther checks what actually reached the file. The tests cover the file header
 * and size, transfers across a page boundary, errors, loop detection in the chain, byte locks
 * mapped onto page bytes, and deletion. They also cover the table-locks and active-sessions files
 * built on the same handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/storage/active_sessions_file.h"
#include "engine/storage/byte_io.h"
#include "engine/storage/direct_internal_file.h"
#include "engine/storage/page.h"
#include "engine/storage/table_locks_file.h"
#include "internal_file_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

class DirectFileTest : public storage_test::PageManagerFixture {
 protected:
  // A committed direct file of size bytes, opened from the file.
  int32_t Make(int32_t size, uint16_t type = ptTableLocks) {
    TVODInternalDBDirectAccessFile file(*pm_, type);
    // CreateFile returns the first page number of the new chain, and ApplyChanges below commits
    // the new pages so that handles opened later can find them.
    const int32_t first = file.CreateFile(size);
    pm_->ApplyChanges(kSystemSessionID);
    return first;
  }
};

TEST_F(DirectFileTest, CreatedChainAndHeaderAsOpenSeesThem) {
  const int32_t first = Make(6000);
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  file.OpenFile(first);
  // Each page gives 4056 data bytes, and the first page loses 10 more to the file header. So 6000
  // bytes are split 4046 + 1954 and take two pages.
  ASSERT_EQ(file.FilePages().size(), 2u);
  EXPECT_EQ(Chain(first, ptTableLocks), file.FilePages());
  EXPECT_EQ(file.GetSize(), 6000);
  EXPECT_EQ(file.FileSize(), 6000);
  uint8_t header[10];
  pm_->ReadPageRegion(header, first, 10, 40);
  // These are the ten file-header bytes at data offset 40 of the first page: a leading 10, then
  // 6000 as 0x1770 little-endian, then zeros.
  const uint8_t expected[10] = {10, 0x70, 0x17, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, expected, 10), 0);

  // A one-page file reaches to the end of its page.
  TVODInternalDBDirectAccessFile small(*pm_, ptTableLocks);
  small.OpenFile(Make(500));
  EXPECT_EQ(small.GetSize(), 500);
  // 4046 is all the room on the first page: 4096, less the 40-byte page header, less the 10-byte
  // file header.
  EXPECT_EQ(small.FileSize(), 4046);
}

TEST_F(DirectFileTest, TransfersGoStraightToTheFileAcrossPages) {
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  file.OpenFile(Make(6000));
  std::vector<uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  file.WriteBuffer(bytes.data(), 100, 4000);  // crosses from the first to the second page
  // Direct writes leave session 0 with no pending changes.
  EXPECT_FALSE(pm_->HasChanges(0));

  auto other = OpenOther();
  TVODInternalDBDirectAccessFile seen(*other, ptTableLocks);
  seen.OpenFile(file.StartPageNo());
  std::vector<uint8_t> back(100);
  seen.ReadBuffer(back.data(), 100, 4000);
  EXPECT_EQ(back, bytes);
  uint8_t onSecond = 0;
  other->ReadPageRegion(&onSecond, file.FilePages()[1], 1, 40);
  // The second page's first data byte holds file offset 4046, which is bytes[46], so 46 of the 100
  // bytes went on the first page.
  EXPECT_EQ(onSecond, bytes[4046 - 4000]);
}

TEST_F(DirectFileTest, ErrorsOfTheDirectFile) {
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  uint8_t byte = 0;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { file.ReadBuffer(&byte, 1, 0); }, &message), 20156);
  EXPECT_EQ(message, "Cannot perform this operation (ReadBuffer) on closed internal file");

  file.OpenFile(Make(6000));
  EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(10); }), 20157);
  // Position 6001 lies past the end of a 6000-byte file. Writing 2 bytes at 5999 would end at 6001
  // and is refused as well.
  EXPECT_EQ(NativeErrorOf([&] { file.ReadBuffer(&byte, 1, 6001); }, &message), 20159);
  EXPECT_EQ(message, "Seek position bigger then file size. FileSize=6000. Position=6001");
  EXPECT_EQ(NativeErrorOf([&] { file.WriteBuffer(&byte, 2, 5999); }, &message), 20158);
  EXPECT_EQ(message, "Cannot write after end of file. FileSize=6000. Position=5999, Count=2");
  EXPECT_EQ(NativeErrorOf([&] { file.LockByte(9000); }), 20159);

  TVODInternalDBDirectAccessFile wrong(*pm_, ptActiveSessionList);
  EXPECT_EQ(NativeErrorOf([&] { wrong.OpenFile(file.StartPageNo()); }, &message), 20155);
  // The message names the type found on disk, 7 for this table-locks file, against the 5 the
  // handle was made for.
  EXPECT_EQ(message, "Invalid PageType found: 7 but expecting: 5");
}

TEST_F(DirectFileTest, ALinkBackIntoTheChainIsRefused) {
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  // 9000 bytes need three pages, because 4046 + 4056 = 8102 is not enough.
  file.OpenFile(Make(9000));
  uint8_t link[4];
  put_i32(link, file.StartPageNo());
  // Writing the start page number at page offset 10 of the last page makes the chain lead back to
  // its start, and opening it fails with 20300.
  pm_->WritePageRegion(link, file.FilePages().back(), 4, 10);
  TVODInternalDBDirectAccessFile again(*pm_, ptTableLocks);
  EXPECT_EQ(NativeErrorOf([&] { again.OpenFile(file.StartPageNo()); }), 20300);
}

TEST_F(DirectFileTest, ByteLocksStandOnContentBytesOfTheRightPage) {
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  file.OpenFile(Make(6000));
  auto other = OpenOther();
  TVODInternalDBDirectAccessFile seen(*other, ptTableLocks);
  seen.OpenFile(file.StartPageNo());

  // File offset 4046 maps to page byte 40 of the second page, the first byte after its page
  // header.
  ASSERT_TRUE(file.LockByte(4046));  // first byte of the second page
  EXPECT_TRUE(other->IsPageByteLocked(file.FilePages()[1], 40));
  EXPECT_TRUE(seen.IsByteLocked(4046));
  EXPECT_FALSE(seen.IsByteLocked(4045));
  EXPECT_FALSE(seen.LockByte(4046));
  // The region 4000..4099 covers the locked byte 4046, while the region 0..4045 stops one byte
  // short of it.
  EXPECT_TRUE(seen.IsRegionLocked(4000, 100));
  EXPECT_FALSE(seen.IsRegionLocked(0, 4046));
  EXPECT_TRUE(file.UnlockByte(4046));
  EXPECT_TRUE(seen.LockByte(4046));
  EXPECT_TRUE(seen.UnlockByte(4046));

  ASSERT_TRUE(file.LockFile());
  // A whole-file lock stands on byte 0 of the start page.
  EXPECT_TRUE(other->IsPageByteLocked(file.StartPageNo(), 0));
  EXPECT_TRUE(file.UnlockFile());
}

TEST_F(DirectFileTest, DeleteFreesEveryPage) {
  TVODInternalDBDirectAccessFile file(*pm_, ptTableLocks);
  file.OpenFile(Make(9000));
  const auto pages = file.FilePages();
  file.DeleteFile(kSystemSessionID);
  pm_->ApplyChanges(kSystemSessionID);
  for (int32_t p : pages) EXPECT_FALSE(InUse(p));
}

TEST_F(DirectFileTest, TableLocksFileHasTwelveBytesPerSlot) {
  TVODTableLocksFile locks(*pm_);
  const int32_t first = locks.CreateFile(500);
  pm_->ApplyChanges(kSystemSessionID);
  TVODTableLocksFile opened(*pm_);
  opened.OpenFile(first);
  EXPECT_EQ(opened.MaxSessionCount(), 500);
  EXPECT_EQ(opened.Handle().FilePages().size(), 2u);  // 6000 + 10 bytes
  // Each of the 500 slots has 12 bytes. The offsets fit runs of 500 one-byte locks per lock type
  // followed by 6-byte records: 5 × 500 + 7 = 2507, and 6 × 500 + 7 × 6 = 3042.
  EXPECT_EQ(opened.LockByteOf(ltU, 7), 2507);
  EXPECT_EQ(opened.LockedRecordOffset(7), 3042);
}

class ActiveSessionsTest : public DirectFileTest {
 protected:
  ActiveSessionsTest() {
    TVODActiveSessionsFile file(*pm_);
    first_ = file.CreateFile(50);
    pm_->ApplyChanges(kSystemSessionID);
  }
  TVODActiveSessionsFile Opened(TVODDiskPageManager& pm) {
    TVODActiveSessionsFile file(pm);
    file.SetRetryPolicy({3, 1});
    file.OpenFile(first_);
    return file;
  }
  int32_t first_ = -1;
};

TEST_F(ActiveSessionsTest, SingleUserConnectionExcludesOtherHandles) {
  auto mine = Opened(*pm_);
  EXPECT_EQ(mine.MaxSessionCount(), 50);
  auto otherPm = OpenOther();
  auto theirs = Opened(*otherPm);

  ASSERT_TRUE(mine.SingleUserConnect());
  // While one handle holds the single-user connection, the other sees all 50 slots as taken and
  // gets neither kind of connection; MultiUserConnect reports this with -1.
  EXPECT_EQ(theirs.GetDBFileConnectionsCount(), 50);
  EXPECT_FALSE(theirs.SingleUserConnect());
  EXPECT_EQ(theirs.MultiUserConnect(), -1);
  // The file lock is given back after connecting.
  EXPECT_FALSE(otherPm->IsPageByteLocked(first_, 0));

  mine.SingleUserDisconnect();
  EXPECT_EQ(theirs.GetDBFileConnectionsCount(), 0);
  EXPECT_TRUE(theirs.SingleUserConnect());
  theirs.SingleUserDisconnect();
}

TEST_F(ActiveSessionsTest, MultiUserConnectionsTakeTheFirstFreeSlot) {
  auto mine = Opened(*pm_);
  auto otherPm = OpenOther();
  auto theirs = Opened(*otherPm);
  // Slots go out in order across both openings, and freed slot 0 is handed out again before slot
  // 3.
  EXPECT_EQ(mine.MultiUserConnect(), 0);
  EXPECT_EQ(theirs.MultiUserConnect(), 1);
  EXPECT_EQ(mine.MultiUserConnect(), 2);
  mine.MultiUserDisconnect(0);
  EXPECT_EQ(theirs.MultiUserConnect(), 0);
  EXPECT_EQ(mine.GetDBFileConnectionsCount(), 3);
  // A single-user connection needs every slot free.
  EXPECT_FALSE(mine.SingleUserConnect());
}

}  // namespace
