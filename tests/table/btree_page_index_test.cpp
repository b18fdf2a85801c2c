/*
 * Tests the B-tree page indexes built on TestDatabase. The record page index maps a page number to
 * its record count, up to the maximum given at construction. The blob page index maps a page to
 * its allocated bytes. With 512-byte pages, a few hundred pages already give a tree of several
 * levels. The tests cover navigation in page order, translation between record numbers and page
 * positions, validation against another count, the search for a page with room, and the errors
 * raised when the index has no root.
 */
#include "engine/table/btree_page_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "btree_test_support.h"

namespace btree_test {
namespace {

// 512-byte pages: a leaf holds (472 - 18) / 6 = 75 pages, so a few hundred pages need three
// levels.
class RecordPageIndexTest : public ::testing::Test {
 protected:
  // Each test starts with a created index, so it has a root.
  RecordPageIndexTest() { index_.CreateIndex(kSession); }

  std::map<int32_t, uint16_t> Listed() {
    std::map<int32_t, uint16_t> listed;
    // The callback returns true to keep the walk going over every page.
    index_.ForEachPage(kSession, [&](int32_t page, uint16_t count) {
      listed[page] = count;
      return true;
    });
    return listed;
  }

  TestDatabase db_{512};
  // Pages of this index hold at most 40 records, as the full-page tests below rely on.
  TVODBTreeRecordPageIndex index_{db_.Pages(), 40};
};

TEST_F(RecordPageIndexTest, AddingAndDeletingRecordsOfAPage) {
  index_.AddRecord(kSession, 30, 1);
  index_.AddRecord(kSession, 30, 38);
  // Counts add up: 1 + 38 = 39.
  EXPECT_EQ(index_.GetPageReference(kSession, 30), 39);
  // Still below the maximum: the addition is taken whatever it comes to.
  index_.AddRecord(kSession, 30, 2);
  // At 39 the page is still below 40, so adding 2 is accepted and gives 41; the next addition
  // fails.
  EXPECT_EQ(index_.GetPageReference(kSession, 30), 41);
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { index_.AddRecord(kSession, 30, 1); }, &text), 20106);
  EXPECT_EQ(text, "Cannot add data item to page. Page is full");

  index_.AddRecord(kSession, 12, 3);
  // The third argument is the count left on the page, so page 30 goes from 41 to 5, and 0 removes
  // the page.
  index_.DeleteRecord(kSession, 30, 5);
  EXPECT_EQ(Listed(), (std::map<int32_t, uint16_t>{{12, 3}, {30, 5}}));
  index_.DeleteRecord(kSession, 30, 0);
  EXPECT_EQ(Listed(), (std::map<int32_t, uint16_t>{{12, 3}}));
  EXPECT_EQ(index_.GetPageReference(kSession, 30), -1);
  // Deleting from a page that is no longer listed raises 20027.
  EXPECT_EQ(NativeErrorOf([&] { index_.DeleteRecord(kSession, 30, 0); }), 20027);
}

TEST_F(RecordPageIndexTest, PageOrderRecordNumbersAndValidation) {
  int64_t total = 0;
  for (int32_t p = 400; p >= 1; --p) {  // pages 2, 4, ... 800 listed in descending order
    // Page 2p gets p%40+1 records; each run of 40 pages adds 1+...+40 = 820, so the 400 pages
    // total 8200.
    index_.AddRecord(kSession, 2 * p, static_cast<uint16_t>(p % 40 + 1));
    total += p % 40 + 1;
  }
  index_.CheckIntegrity(kSession);
  int32_t page = -1;
  ASSERT_TRUE(index_.GetFirstRecordPage(kSession, page));
  EXPECT_EQ(page, 2);
  ASSERT_TRUE(index_.GetLastRecordPage(kSession, page));
  EXPECT_EQ(page, 800);
  int visited = 1;
  for (int32_t p = 2; index_.GetNextRecordPage(kSession, p, page); p = page) {
    EXPECT_EQ(page, p + 2);
    ++visited;
  }
  EXPECT_EQ(visited, 400);
  ASSERT_TRUE(index_.GetPriorRecordPage(kSession, 800, page));
  EXPECT_EQ(page, 798);
  EXPECT_FALSE(index_.GetPriorRecordPage(kSession, 2, page));
  std::string text;
  // Page 3 is not in the index, so next and prior navigation from it fail with their own codes.
  EXPECT_EQ(NativeErrorOf([&] { index_.GetNextRecordPage(kSession, 3, page); }, &text), 20104);
  EXPECT_EQ(text, "Invalid page number");
  EXPECT_EQ(NativeErrorOf([&] { index_.GetPriorRecordPage(kSession, 3, page); }), 20105);

  // Page 2 holds 2 records, page 4 holds 3: record 4 is the second one of page 4.
  int32_t onPage = 0;
  index_.GetRecordByRecNo(kSession, 4, page, onPage);
  EXPECT_EQ(page, 4);
  EXPECT_EQ(onPage, 2);
  EXPECT_EQ(index_.GetRecNoByRecord(kSession, 4, 2), 4);
  index_.GetRecordByRecNo(kSession, total, page, onPage);
  EXPECT_EQ(page, 800);
  EXPECT_EQ(index_.GetRecNoByRecord(kSession, page, onPage), total);
  // A record number past the total is refused with 20113.
  EXPECT_EQ(NativeErrorOf([&] { index_.GetRecordByRecNo(kSession, total + 1, page, onPage); }, &text),
            20113);
  EXPECT_EQ(text, "Cannot set RecNo greater than RecordCount");

  EXPECT_EQ(index_.GetRecordCount(kSession), total);
  // Validation passes when the given count equals the index's count and raises 20292 with both
  // counts otherwise.
  index_.Validate(kSession, total);
  EXPECT_EQ(NativeErrorOf([&] { index_.Validate(kSession, 7); }, &text), 20292);
  EXPECT_EQ(text, "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=" +
                      std::to_string(total) + ", MostUpdated.RecordCount=7");

  // Removing every page leaves the root leaf alone, with every other page freed.
  for (int32_t p = 1; p <= 400; ++p) index_.DeleteRecord(kSession, 2 * p, 0);
  db_.Commit();
  // After committing, only the root page is still in use.
  EXPECT_EQ(db_.UsedPages(), std::set<int32_t>{index_.RootPageNo()});
  EXPECT_FALSE(index_.GetFirstRecordPage(kSession, page));
}

// Only the last leaf (from its end) and the first leaf (from its start) are searched.
TEST_F(RecordPageIndexTest, PageForANewRecordIsSoughtInTheLastThenTheFirstLeaf) {
  // Every page is full at 40, so no page has room.
  for (int32_t p = 1; p <= 300; ++p) index_.AddRecord(kSession, p, 40);
  int32_t page = -1;
  EXPECT_FALSE(index_.FindPageForNewRecord(kSession, page));
  index_.DeleteRecord(kSession, 150, 39);  // a middle leaf: never looked at
  EXPECT_FALSE(index_.FindPageForNewRecord(kSession, page));
  index_.DeleteRecord(kSession, 5, 10);
  index_.DeleteRecord(kSession, 3, 10);
  // The last leaf has no room, so the first leaf is searched from its start and page 3 comes
  // before page 5.
  ASSERT_TRUE(index_.FindPageForNewRecord(kSession, page));
  EXPECT_EQ(page, 3);
  index_.DeleteRecord(kSession, 297, 1);
  index_.DeleteRecord(kSession, 299, 1);
  ASSERT_TRUE(index_.FindPageForNewRecord(kSession, page));
  // The last leaf is searched first and from its end, so 299 is chosen over 297 and over 3.
  EXPECT_EQ(page, 299);
}

TEST_F(RecordPageIndexTest, AnIndexWithoutRootRefusesWork) {
  // Constructed without CreateIndex, so the index has no root page.
  TVODBTreeRecordPageIndex none(db_.Pages(), 40);
  int32_t page;
  for (const auto& [call, error] : std::vector<std::pair<std::function<void()>, int>>{
           {[&] { none.AddRecord(kSession, 1, 1); }, 20115},
           {[&] { none.DeleteRecord(kSession, 1, 0); }, 20116},
           {[&] { none.FindPageForNewRecord(kSession, page); }, 20117},
           {[&] { none.EmptyIndex(kSession); }, 20118},
       }) {
    std::string text;
    EXPECT_EQ(NativeErrorOf(call, &text), error);
    // All four operations share this text but raise different codes.
    EXPECT_EQ(text, "Index error: invalid page number");
  }
}

TEST(BlobPageIndexTest, AllocatedBytesPerPage) {
  TestDatabase db;
  TVODBTreeBlobPageIndex index(db.Pages());
  index.CreateIndex(kSession);
  // A page the index does not list reports -1.
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 9), -1);
  index.AddBlob(kSession, 9, 4000);
  // A page takes more bytes while the total stays below PageDataSize - 2 = 4054.
  index.AddBlob(kSession, 9, 53);
  // 4000 + 53 = 4053 stays below 4054, so it is accepted; adding 1 more would reach 4054 and
  // raises 20106.
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 9), 4053);
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { index.AddBlob(kSession, 9, 1); }, &text), 20106);

  index.AddBlob(kSession, 11, 100);
  int32_t page = -1;
  // Page 11 holds 100 bytes: 100 + 3953 = 4053 fits, while 100 + 3954 = 4054 does not.
  ASSERT_TRUE(index.FindPageForNewBlob(kSession, 3953, page));
  EXPECT_EQ(page, 11);
  EXPECT_FALSE(index.FindPageForNewBlob(kSession, 3954, page));

  index.DeleteBlob(kSession, 9, 53);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 9), 4000);
  index.DeleteBlob(kSession, 9, 4000);
  // Once a page's bytes drop to 0 it leaves the index.
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(kSession, 9), -1);
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteBlob(kSession, 9, 1); }, &text), 20112);
  EXPECT_EQ(text, "Index error: page is empty");
  index.AddBlob(kSession, 12, 0);
  // A page added with 0 bytes is likewise treated as empty by DeleteBlob.
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteBlob(kSession, 12, 1); }), 20112);
}

}  // namespace
}  // namespace btree_test
