/*
 * Tests the disk blob manager of a table with an Integer and a Blob field. Small values are kept
 * as entries shared in small-blob pages, whose allocated bytes the blob page index tracks. Larger
 * values get their own data pages plus a page list and are referenced with item number
 * kLargeBlobItemNo. The fixture opens table T, and Store and Remove commit session 0 at once. The
 * tests pin pages to check layouts, page freeing, the per-page cache and the refusal of damaged
 * pages.
 */
#include <gtest/gtest.h>

#include "engine/storage/large_blob.h"
#include "engine/storage/small_blob_page.h"
#include "engine/storage/vod_stream.h"
#include "table_data_test_util.h"

using namespace vod;
using table_test::NativeErrorOf;
using table_test::RowWriter;
using table_test::TestCursor;

namespace {

// A stored value of the given size with bytes i*13+seed; equal size and seed give equal data,
// which the tests compare against.
TVODStoredBlob Value(std::size_t size, uint8_t seed = 1) {
  TVODStoredBlob v{0, static_cast<int64_t>(size), std::vector<uint8_t>(size)};
  for (std::size_t i = 0; i < size; ++i) v.Data[i] = static_cast<uint8_t>(i * 13 + seed);
  return v;
}

class BlobPageTest : public table_test::DatabaseFixture {
 protected:
  // Every test starts on a freshly created table T opened with the fixture's cursor, which the
  // destructor closes again.
  BlobPageTest() {
    CreateTable("T", {{"Id", aftInteger}, {"Data", aftBlob}});
    t_ = &db_->OpenTable("T", cursor_);
  }
  ~BlobPageTest() override { db_->CloseTable(*t_, cursor_); }
  TVODDiskBlobManager& bm() { return t_->BlobManager(); }
  TVODPageItemID Store(const TVODStoredBlob& v) {
    const TVODPageItemID id = bm().StoreBlob(0, v);
    pm().ApplyChanges(0);
    return id;
  }
  void Remove(const TVODPageItemID& id) {
    bm().DeleteStoredBlob(0, id);
    pm().ApplyChanges(0);
  }

  TestCursor cursor_;
  TVODDiskTableData* t_ = nullptr;
};

TEST_F(BlobPageTest, SizeDecidesBetweenSmallAndLarge) {
  const TVODPageItemID small = Store(Value(4000));
  EXPECT_NE(small.PageItemNo, kLargeBlobItemNo);
  // A 4000-byte value accounts for 4022 bytes of the page, so each entry costs 22 bytes beyond its
  // data.
  EXPECT_EQ(bm().BlobPageIndex().GetBlobPageAllocatedSpace(0, small.PageNo), 4022);
  const TVODPageItemID large = Store(Value(4032));
  EXPECT_EQ(large.PageItemNo, kLargeBlobItemNo);
  // 4032 bytes already go to a large blob, which has no entry in the blob page index (-1).
  EXPECT_EQ(bm().BlobPageIndex().GetBlobPageAllocatedSpace(0, large.PageNo), -1);
  EXPECT_EQ(bm().ReadStoredBlob(0, small).Data, Value(4000).Data);
  EXPECT_EQ(bm().ReadStoredBlob(0, large).Data, Value(4032).Data);
}

TEST_F(BlobPageTest, SmallValuesShareAPageAndNumbersSkipTakenOnes) {
  std::vector<TVODPageItemID> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(Store(Value(100, static_cast<uint8_t>(i))));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ids[i].PageNo, ids[0].PageNo);
    // Four 100-byte values share one page with item numbers 0 to 3 in insertion order.
    EXPECT_EQ(ids[i].PageItemNo, i);
  }
  Remove(ids[2]);
  {
    PagePin page = pm().PinPage(0, ids[0].PageNo, ptTableBlob);
    TVODSmallBlobPage blobs(*page);
    ASSERT_EQ(blobs.EntryCount(), 3);
    EXPECT_EQ(blobs.Entries()[2].Header.EntryNo, 3);
    // Entries start at byte 2 and each 100-byte entry takes 122 bytes, so after removing entry 2
    // the former third entry sits at 2 + 2*122 = 246.
    EXPECT_EQ(blobs.Entries()[2].Offset, 2 + 2 * 122);  // moved down over the removed entry
  }
  // The new number is 4, not the freed 2, because a number above the taken ones is chosen.
  EXPECT_EQ(Store(Value(10)).PageItemNo, 4);  // 3 is taken
  EXPECT_EQ(bm().ReadStoredBlob(0, ids[3]).Data, Value(100, 3).Data);
  // Three 100-byte entries (3*122) plus the 10-byte one (10+22 = 32) give 398 allocated bytes.
  EXPECT_EQ(bm().BlobPageIndex().GetBlobPageAllocatedSpace(0, ids[0].PageNo), 3 * 122 + 32);

  std::string message;
  // Deleting a number that is not on the page raises 20171.
  EXPECT_EQ(NativeErrorOf([&] { bm().DeleteStoredBlob(0, {ids[0].PageNo, 9}); }, &message), 20171);
  EXPECT_EQ(message, "Cannot find blob field");

  // The page goes when its last entry does.
  for (int i : {0, 1, 3}) Remove(ids[i]);
  // The page survives while entry 4 is still on it.
  EXPECT_TRUE(InUse(ids[0].PageNo));
  Remove({ids[0].PageNo, 4});
  EXPECT_FALSE(InUse(ids[0].PageNo));
  EXPECT_EQ(bm().BlobPageIndex().GetBlobPageAllocatedSpace(0, ids[0].PageNo), -1);
}

TEST_F(BlobPageTest, ExactlyTwoFullDataPagesPutTheListOnAThirdPage) {
  // 2*4056-32 = 8080 bytes exactly fill two data pages after the 32 bytes of head on the first, so
  // the list cannot fit and goes on a third page at offset 0.
  const TVODStoredBlob v = Value(2 * 4056 - 32);
  const TVODPageItemID id = Store(v);
  const TVODLargeBlobHead head = ReadLargeBlobHead(pm(), 0, id.PageNo);
  EXPECT_EQ(head.Header.DataSize, 8080);
  EXPECT_EQ(head.Locator.ListCount, 2);
  EXPECT_EQ(head.Locator.ListOffset, 0);
  int32_t secondDataPage = -1;
  {
    PagePin list = pm().PinPage(0, head.Locator.ListPageNo, ptTableBlob);
    // The list holds 4-byte page numbers, the first data page first.
    EXPECT_EQ(get_i32(list->Data()), id.PageNo);
    secondDataPage = get_i32(list->Data() + 4);
    EXPECT_EQ(list->NextPageNo(), -1);
  }
  EXPECT_NE(head.Locator.ListPageNo, secondDataPage);
  EXPECT_EQ(pm().PinPage(0, secondDataPage, ptTableBlob)->NextPageNo(), -1);
  // Data pages are found through the list, not linked by next-page numbers.
  EXPECT_EQ(pm().PinPage(0, id.PageNo, ptTableBlob)->NextPageNo(), -1);
  EXPECT_EQ(bm().ReadStoredBlob(0, id).Data, v.Data);

  Remove(id);
  // Removing frees both data pages and the list page.
  for (int32_t p : {id.PageNo, secondDataPage, head.Locator.ListPageNo}) EXPECT_FALSE(InUse(p));
}

TEST_F(BlobPageTest, LongPageListsContinueOnLinkedPages) {
  // 1100 data pages need 4400 bytes of list: it starts in the last data page and goes on.
  const TVODStoredBlob v = Value(1100 * 4056 - 32 - 2000);
  const auto usedBefore = PagesInUse();
  const TVODPageItemID id = Store(v);
  const TVODLargeBlobHead head = ReadLargeBlobHead(pm(), 0, id.PageNo);
  EXPECT_EQ(head.Locator.ListCount, 1100);
  EXPECT_EQ(head.Locator.ListOffset, 4056 - 2000);
  EXPECT_NE(pm().PinPage(0, head.Locator.ListPageNo, ptTableBlob)->NextPageNo(), -1);
  EXPECT_EQ(bm().ReadStoredBlob(0, id).Data, v.Data);
  Remove(id);
  // Removal frees every page, including the linked list pages.
  EXPECT_EQ(PagesInUse(), usedBefore);
}

TEST_F(BlobPageTest, EmptyValueDeletesTheStoredOne) {
  std::vector<uint8_t> record = NewMemoryRecord(t_->FieldManager().FieldDefs());
  TVODMemoryStream stored(Value(6000).Data);
  // Copying 6000 bytes into field 1 of the memory record marks it non-null; the value is stored
  // when the row is inserted.
  bm().CopyBlobFromStreamToRecordBuffer(record.data(), 1, stored, 0, 6000);
  EXPECT_FALSE(IsFieldNull(record.data(), 1));
  const TVODPageItemID id = RowWriter(*t_).Insert(record.data());
  const TVODPageItemID ref = bm().GetBlobReference(record.data(), 1);
  EXPECT_EQ(ref.PageItemNo, kLargeBlobItemNo);
  // After the insert the manager holds no cached values.
  EXPECT_EQ(bm().CacheCount(), 0u);

  TVODMemoryStream empty;
  // Copying an empty stream sets the field to NULL instead of storing zero bytes.
  bm().CopyBlobFromStreamToRecordBuffer(record.data(), 1, empty, 0, 0);
  EXPECT_TRUE(IsFieldNull(record.data(), 1));
  std::vector<uint8_t> old = record;
  RowWriter(*t_).Update(old.data(), record.data(), id);
  // The update deletes the stored blob and leaves the reference {-1, kLargeBlobItemNo}.
  EXPECT_EQ(bm().GetBlobReference(record.data(), 1), (TVODPageItemID{-1, kLargeBlobItemNo}));
  EXPECT_FALSE(InUse(ref.PageNo));

  // Reading it back gives an empty stream.
  std::vector<uint8_t> again(record.size());
  ASSERT_TRUE(t_->RecordManager().ReadRecord(0, id, again.data()));
  TVODMemoryStream out;
  int64_t blocks = -1, size = -1;
  bm().CopyBlobFromRecordBufferToStream(0, again.data(), 1, out, blocks, size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(out.GetSize(), 0);
}

TEST_F(BlobPageTest, ItemNumber255IsReadByTheSizeRule) {
  // A large blob referenced with item 255 (as older files may hold) is read as large.
  const TVODStoredBlob big = Value(9000);
  const TVODPageItemID large = Store(big);
  EXPECT_EQ(bm().ReadStoredBlob(0, {large.PageNo, 255}).Data, big.Data);

  // A small-blob entry numbered 255 is read as small.
  PagePin page = pm().PinNewPage(0, ptTableBlob);
  TVODSmallBlobPage::InitPage(*page);
  const TVODStoredBlob small = Value(30, 7);
  TVODSmallBlobPage(*page).AddEntry(0, 30, small.Data);
  // Overwrites the first two bytes of the first entry, which starts at byte 2, so that entry is
  // numbered 255.
  put_u16(page->Data() + 2, 255);
  const int32_t pageNo = page->PageNo();
  page.Release();
  EXPECT_EQ(bm().ReadStoredBlob(0, {pageNo, 255}).Data, small.Data);
  // The hand-made page is discarded with the session's other pending changes.
  pm().CancelChanges(0);
}

// Once a page was read whole, its values are read alone and the page stays out of the cache;
// what a session sees is still its own changes and every commit.
TEST_F(BlobPageTest, KnownValuesAreReadWithoutTheirPageAndFollowItsChanges) {
  std::vector<TVODPageItemID> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(Store(Value(100, static_cast<uint8_t>(i))));
  // Dropping the capacity to 0 evicts every cached page; restoring it leaves the cache empty.
  auto emptyCache = [&] {
    pm().SetCacheCapacity(0);
    pm().SetCacheCapacity(TVODPageManager::kMaxCacheCapacity);
  };
  auto expectValues = [&](int32_t session, const std::vector<int>& present) {
    for (int i : present)
      EXPECT_EQ(bm().ReadStoredBlob(session, ids[i]).Data, Value(100, static_cast<uint8_t>(i)).Data)
          << i;
  };
  emptyCache();
  expectValues(0, {0});  // the whole page, and the directory learns it
  // Reading one value loads its whole page into the cache.
  EXPECT_EQ(pm().CachedPageCount(), 1u);
  emptyCache();
  expectValues(0, {0, 1, 2, 3, 4, 5});
  // Once the page is known, all six values are read without it staying cached.
  EXPECT_EQ(pm().CachedPageCount(), 0u);

  Remove(ids[1]);  // the entries after it move down
  emptyCache();
  // Reading in reverse order after the removal checks that the shifted entries are still found.
  expectValues(0, {5, 4, 3, 2, 0});
  emptyCache();
  expectValues(0, {0, 2, 3, 4, 5});
  EXPECT_EQ(pm().CachedPageCount(), 0u);

  // An uncommitted removal: the session sees it, another session the committed page.
  bm().DeleteStoredBlob(0, ids[2]);
  // The uncommitted removal already hides the value from session 0.
  EXPECT_TRUE(bm().ReadStoredBlob(0, ids[2]).Data.empty());
  expectValues(0, {3, 4});
  // Session 1 still sees the committed page, including value 2.
  expectValues(1, {2, 3});
  pm().CancelChanges(0);
  emptyCache();
  expectValues(0, {2, 3});
}

TEST_F(BlobPageTest, DamagedBlobPagesAreRefused) {
  const TVODPageItemID large = Store(Value(9000));
  {
    PagePin first = pm().PinPage(0, large.PageNo, ptTableBlob);
    // Bytes 6 to 13 of the first large page receive a DataSize of 2^40, far beyond the file.
    put_i64(first->Data() + 6, int64_t{1} << 40);  // DataSize far beyond the file
    first->MarkDirty();
  }
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { bm().ReadStoredBlob(0, large); }, &message), 20162);
  // Deleting is refused as well, so a damaged page is never freed on its own word.
  EXPECT_EQ(NativeErrorOf([&] { bm().DeleteStoredBlob(0, large); }), 20162);
  pm().CancelChanges(0);

  const TVODPageItemID small = Store(Value(50));
  {
    PagePin page = pm().PinPage(0, small.PageNo, ptTableBlob);
    // The first entry's stored length (8 bytes at byte 2+6) becomes 5000, more than a page holds.
    put_i64(page->Data() + 2 + 6, 5000);  // an entry running past the page
    page->MarkDirty();
  }
  EXPECT_EQ(NativeErrorOf([&] { bm().ReadStoredBlob(0, small); }), 20162);
  pm().CancelChanges(0);
}

}  // namespace
