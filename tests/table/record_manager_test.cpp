/*
 * Tests for the disk record manager, which stores each row in a fixed-size slot of a table record
 * page. The fixture creates table T, opens it through a cursor, and closes it in the destructor.
 * Rows are built in memory by Row and inserted through RowWriter by Add; IdOf reads the Id back.
 * The tests then check slot placement, physical-order navigation, record numbers, updates, freeing
 * a page at commit, rejection of pages owned by another object, and checking and rebuilding the
 * record page index.
 */
#include "engine/table/record_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/table/field_access.h"
#include "table_data_test_util.h"

using namespace vod;
using table_test::NativeErrorOf;
using table_test::RowWriter;
using table_test::TestCursor;

namespace {

// A table whose disk record is 100 bytes: null flags (1) + Id (4) + Texte (95).
class RecordManagerTest : public table_test::DatabaseFixture {
 protected:
  RecordManagerTest() {
    CreateTable("T", {{"Id", aftInteger}, {"Texte", aftBytes, 94}});
    t_ = &db_->OpenTable("T", cursor_);
  }
  ~RecordManagerTest() override {
    if (t_) db_->CloseTable(*t_, cursor_);
  }
  std::vector<uint8_t> Row(int32_t id) {
    std::vector<uint8_t> record = NewMemoryRecord(t_->FieldManager().FieldDefs());
    TVODVariant v;
    v.SetAsInteger(id);
    SetFieldValue(t_->FieldManager().FieldDefs(), 0, v, record.data());
    return record;
  }
  int32_t IdOf(const std::vector<uint8_t>& record) {
    TVODVariant v;
    GetFieldValue(t_->FieldManager().FieldDefs(), 0, v, record.data());
    return v.GetAsInteger();
  }
  TVODPageItemID Add(int32_t id) {
    auto row = Row(id);
    return RowWriter(*t_).Insert(row.data());
  }
  // Ids in physical order, read forwards or backwards.
  std::vector<int32_t> Walk(TVODGetRecordMode mode) {
    std::vector<int32_t> ids;
    // The buffer is sized by RecordBufferSize, which is not the 100-byte DiskRecordBufferSize, so
    // GetRecordBuffer fills the in-memory record layout.
    std::vector<uint8_t> record(static_cast<std::size_t>(rm().RecordBufferSize()));
    TVODNavigationInfo info;
    info.RecordBuffer = record.data();
    // Next starts from the first position and Prior from the last; the loop stops on the first
    // result other than grrOK, which must be EOF or BOF.
    info.FirstPosition = mode == grmNext;
    info.LastPosition = mode == grmPrior;
    info.GetRecordMode = mode;
    while (rm().GetRecordBuffer(0, info) == grrOK) ids.push_back(IdOf(record));
    EXPECT_EQ(info.GetRecordResult, mode == grmNext ? grrEOF : grrBOF);
    return ids;
  }
  TVODDiskRecordManager& rm() { return t_->RecordManager(); }

  TestCursor cursor_;
  TVODDiskTableData* t_ = nullptr;
};

TEST_F(RecordManagerTest, RecordsFillSlotsThenNewPages) {
  EXPECT_EQ(rm().DiskRecordBufferSize(), 100);
  EXPECT_EQ(rm().MaxRecordsOnPage(), 40);
  std::vector<TVODPageItemID> ids;
  // With 40 slots per page, 85 rows fill two pages and put 5 rows on a third: ids 0–39, 40–79 and
  // 80–84.
  for (int i = 0; i < 85; ++i) ids.push_back(Add(i));
  EXPECT_EQ(ids[0].PageItemNo, 0);
  EXPECT_EQ(ids[39].PageNo, ids[0].PageNo);
  EXPECT_EQ(ids[39].PageItemNo, 39);
  EXPECT_NE(ids[40].PageNo, ids[0].PageNo);
  EXPECT_EQ(ids[40].PageItemNo, 0);
  {
    PagePin page = pm().PinPage(0, ids[0].PageNo, ptTableRecord);
    EXPECT_EQ(page->ObjectID(), t_->TableID());
    // The offset is 5 bytes before slot 0, plus 7 slots of 100 bytes, plus the slot's 1 null-flag
    // byte, giving 706, where Id 7 is stored.
    EXPECT_EQ(get_i32(page->Data() + 5 + 100 * 7 + 1), 7);  // slot 7, after its null flags
  }
  EXPECT_EQ(rm().RecordCount(), 85);
  // TableState counts changes: 85 inserts give 85 here, and 120 inserts plus one delete plus one
  // insert give 122 later.
  EXPECT_EQ(rm().TableState(), 85);

  // The last page has room: it takes the next record.
  const TVODPageItemID last = Add(85);
  EXPECT_EQ(last.PageNo, ids[80].PageNo);
  EXPECT_EQ(last.PageItemNo, 5);
  // After this loop the third page holds 5 + 1 + 34 = 40 rows, so all three pages are full.
  for (int i = 86; i < 120; ++i) ids.push_back(Add(i));
  // With every later page full, a freed slot of the first page is taken again.
  RowWriter writer(*t_);
  auto gone = Row(5);
  writer.Delete(gone.data(), ids[5]);
  EXPECT_EQ(Add(1000), ids[5]);
  EXPECT_EQ(rm().TableState(), 122);
}

TEST_F(RecordManagerTest, PhysicalOrderNavigationAndRecordNumbers) {
  std::vector<int32_t> expected;
  std::vector<TVODPageItemID> ids;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(Add(i));
    expected.push_back(i);
  }
  EXPECT_EQ(Walk(grmNext), expected);
  EXPECT_EQ(Walk(grmPrior), std::vector<int32_t>(expected.rbegin(), expected.rend()));

  // Record numbers are 1-based, so n maps to ids[n - 1]; 40 and 41 are the last slot of page one
  // and the first slot of page two.
  for (int64_t n : {1, 40, 41, 100}) {
    const TVODPageItemID id = rm().SetRecNo(0, n);
    EXPECT_EQ(id, ids[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(rm().GetRecNo(0, id), n);
  }
  std::string message;
  // RecNo 101 is past the 100 records, so SetRecNo raises 20113.
  EXPECT_EQ(NativeErrorOf([&] { rm().SetRecNo(0, 101); }, &message), 20113);
  EXPECT_EQ(message, "Cannot set RecNo greater than RecordCount");

  // Current reads the slot at the address; a free slot is an error, not a record.
  std::vector<uint8_t> record(static_cast<std::size_t>(rm().RecordBufferSize()));
  TVODNavigationInfo info;
  info.RecordBuffer = record.data();
  info.RecordID = ids[41];
  EXPECT_EQ(rm().GetRecordBuffer(0, info), grrOK);
  EXPECT_EQ(IdOf(record), 41);
  auto row = Row(41);
  RowWriter(*t_).Delete(row.data(), ids[41]);
  // The same address now names a free slot, so a direct read fails.
  EXPECT_EQ(rm().GetRecordBuffer(0, info), grrError);
  // Next from the deleted record goes on with the record after it.
  info.GetRecordMode = grmNext;
  EXPECT_EQ(rm().GetRecordBuffer(0, info), grrOK);
  EXPECT_EQ(IdOf(record), 42);
}

TEST_F(RecordManagerTest, UpdateOverwritesOnlyAUsedSlot) {
  const TVODPageItemID id = Add(1);
  auto row = Row(77);
  EXPECT_TRUE(rm().UpdateRecord(0, row.data(), id));
  // Only item 0 of this page is used, so slot 5 is free and the update is refused.
  EXPECT_FALSE(rm().UpdateRecord(0, row.data(), {id.PageNo, 5}));
  // The update is only visible to the walk after the pending page changes are applied.
  pm().ApplyChanges(0);
  EXPECT_EQ(Walk(grmNext), std::vector<int32_t>{77});
}

TEST_F(RecordManagerTest, DeletingTheOnlyRecordOfAPageRemovesItAtCommit) {
  std::vector<TVODPageItemID> ids;
  for (int i = 0; i < 41; ++i) ids.push_back(Add(i));
  const int32_t lonely = ids[40].PageNo;
  int32_t count = 0;
  // The callback always returns true, so every page is visited; 41 rows make one full page and one
  // page holding only ids[40].
  rm().RecordPageIndex().ForEachPage(0, [&](int32_t, uint16_t) { return ++count > 0; });
  EXPECT_EQ(count, 2);
  auto row = Row(40);
  RowWriter writer(*t_);
  // Index entries are removed first, as RowWriter does, so only the record manager's delete is
  // under test.
  for (auto& index : t_->Indexes()) index->DeleteRecord(0, row.data(), ids[40]);
  ASSERT_TRUE(rm().DeleteRecord(0, ids[40]));
  // The emptied page stays in use until the writer finishes; only then is it freed and dropped
  // from the record page index.
  EXPECT_TRUE(InUse(lonely));
  writer.Finish();
  EXPECT_FALSE(InUse(lonely));
  EXPECT_EQ(rm().RecordPageIndex().GetPageReference(0, lonely), -1);
  EXPECT_EQ(rm().RecordCount(), 40);
  rm().ValidateRecordPageIndex(0);
}

TEST_F(RecordManagerTest, ForeignPagesAreNotAccepted) {
  const TVODPageItemID id = Add(1);
  {
    PagePin page = pm().PinPage(0, id.PageNo, ptTableRecord);
    // Giving the page another object ID makes both the direct read and the forward scan return
    // grrError.
    page->SetObjectID(t_->TableID() + 1);
    page->MarkDirty();
  }
  std::vector<uint8_t> record(static_cast<std::size_t>(rm().RecordBufferSize()));
  TVODNavigationInfo info;
  info.RecordBuffer = record.data();
  info.RecordID = id;
  EXPECT_EQ(rm().GetRecordBuffer(0, info), grrError);
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  EXPECT_EQ(rm().GetRecordBuffer(0, info), grrError);
  // Cancelling discards the altered page so it does not reach the file.
  pm().CancelChanges(0);
}

TEST_F(RecordManagerTest, IndexAndCountsAreCheckedAndRebuilt) {
  for (int i = 0; i < 90; ++i) Add(i);
  rm().SetCounters({90, 89});
  std::string message;
  // The record page index counts 90 rows, but the counters were set to 89, so validation raises
  // 20292.
  EXPECT_EQ(NativeErrorOf([&] { rm().ValidateRecordPageIndex(0); }, &message), 20292);
  EXPECT_EQ(message,
            "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=90, "
            "MostUpdated.RecordCount=89");
  const int32_t oldRoot = rm().SaveMetadata();
  rm().RebuildRecordPageIndex(0, "T");
  // Rebuilding writes a new index, so the value SaveMetadata returns changes, and the count of 90
  // is restored.
  EXPECT_NE(rm().SaveMetadata(), oldRoot);
  EXPECT_EQ(rm().RecordCount(), 90);
  rm().ValidateRecordPageIndex(0);
  EXPECT_EQ(Walk(grmNext).size(), 90u);
  pm().CancelChanges(0);
}

}  // namespace
