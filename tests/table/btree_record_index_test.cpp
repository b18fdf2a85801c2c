/*
 * Tests TVODBTreeRecordIndex over a three-field table whose records live in MemoryRecords, not on
 * pages. The fixture adds each record to records_ and then to the index, and reads codes back
 * through GetRecordBuffer the way a cursor steps. The tests check key sizes and key bytes, the
 * page layout after splits and after collapse, and which pages are in use after a commit. They
 * also cover uniqueness and ordering, navigation through the shared position cache, condition
 * searches and record numbers. The rest check distinct filtering and the native error codes raised
 * on inconsistent calls or damaged pages. Open must come before any Insert, Delete or Read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "btree_test_support.h"
#include "engine/storage/byte_io.h"

namespace btree_test {
namespace {

// A table (Code INTEGER, Label STRING(40), Wide WIDESTRING(30)) whose records live in memory.
class RecordIndexTest : public ::testing::Test {
 protected:
  // The order of the fields fixes the indices the helpers use: 0 is Code, 1 is Label and 2 is
  // Wide.
  RecordIndexTest() {
    AddField(fields_, "Code", aftInteger);
    AddField(fields_, "Label", aftString, 40);
    AddField(fields_, "Wide", aftWideString, 30);
  }

  // Replaces any earlier index, so several tests call Open again for a new index over the same
  // database and records_. Passing false to CreateIndex leaves out records already in records_,
  // which the four-entry read in DescendingAndCaseInsensitiveColumns relies on.
  void Open(const std::vector<Column>& columns, bool unique = false) {
    index_ = std::make_unique<TVODBTreeRecordIndex>(db_.Pages(), fields_, records_);
    index_->OpenIndex(*MakeIndexDef(columns, unique));
    index_->CreateIndex(kSession, false);
  }

  // With kNull, Code is left as NewMemoryRecord made it, and the key bytes test shows that as
  // null. An empty label also marks Label null through SetText.
  std::vector<uint8_t> Record(int32_t code, const std::string& label = "") {
    std::vector<uint8_t> r = NewMemoryRecord(fields_);
    if (code != kNull) SetInt(fields_, r, 0, code);
    SetText(fields_, r, 1, label);
    return r;
  }

  // The record goes into records_ before the index sees it, because the index may read it back by
  // id to order keys that were cut.
  TVODPageItemID Insert(const std::vector<uint8_t>& record) {
    const TVODPageItemID id = records_.Add(record);
    index_->InsertRecord(kSession, record.data(), id);
    return id;
  }
  TVODPageItemID Insert(int32_t code, const std::string& label = "") {
    return Insert(Record(code, label));
  }
  // The index entry is removed while the stored record still exists, and its own bytes are passed
  // so the key matches. A different key raises 20027, as ChangesThatMissTheirEntryAreErrors shows.
  void Delete(const TVODPageItemID& id) {
    index_->DeleteRecord(kSession, records_.Get(id).data(), id);
    records_.Remove(id);
  }

  // Codes in index order, read the way a cursor does.
  std::vector<int32_t> Read(bool forward) {
    // Each call steps one record from the chosen end and fills buffer with it. The loop ends at
    // the first result other than grrOK, whether EOF, BOF or an error.
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(fields_.GetMemoryRecordBufferSize());
    TVODNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = forward;
    info.LastPosition = !forward;
    info.GetRecordMode = forward ? grmNext : grmPrior;
    for (;;) {
      index_->GetRecordBuffer(kSession, info, tableState_, cache_);
      if (info.GetRecordResult != grrOK) break;
      codes.push_back(GetInt(fields_, buffer, 0));
    }
    return codes;
  }

  // The view takes the current index's short key size, so it has to be fetched again after Open
  // changes the key.
  TVODBTreePage Root() {
    return TVODBTreePage(db_.Pages().PinPage(kSession, index_->RootPageNo(), ptTableIndex),
                         {static_cast<uint16_t>(index_->KeyRef().ShortSize()), 6,
                          db_.Pages().PageDataSize()});
  }
  TVODBTreePage Page(int32_t pageNo) {
    return TVODBTreePage(db_.Pages().PinPage(kSession, pageNo, ptTableIndex),
                         {static_cast<uint16_t>(index_->KeyRef().ShortSize()), 6,
                          db_.Pages().PageDataSize()});
  }

  // INT32_MIN serves as the "no value" marker, so this code itself can never be stored through
  // Record.
  static constexpr int32_t kNull = INT32_MIN;

  TestDatabase db_;
  TVODFieldDefs fields_;
  MemoryRecords records_;
  std::unique_ptr<TVODBTreeRecordIndex> index_;
  // Passed as the table state to GetRecordBuffer. CachedPositionIsUsedOnlyForTheSameTableState
  // shows that the cache is followed only while this matches the state stored in it.
  int32_t tableState_ = 1;
  // Updated by GetRecordBuffer on each step, which records the id it reached and the table state.
  TVODIndexPositionCache cache_;
};

TEST_F(RecordIndexTest, KeySizesFollowTheColumnsAndTheirCut) {
  struct Case {
    std::vector<Column> columns;
    int32_t shortSize, fullSize;
  } cases[] = {
      {{{"Code"}}, 5, 5},
      {{{"Label"}}, 20 + 3, 41 + 1},                      // cut to 20 bytes + two zero bytes
      {{{"Label", false, false, 41}}, 42, 42},            // not smaller than the data: whole
      {{{"Wide"}}, 20 + 3, 62 + 1},                       // bytes counted: 10 characters kept
      {{{"Code"}, {"Label", true}, {"Wide"}}, 5 + 23 + 23, 5 + 42 + 63},
  };
  // Assign builds the key layout from a definition and the fields without opening an index.
  for (const Case& c : cases) {
    TVODRecordKeyRef key;
    key.Assign(*MakeIndexDef(c.columns), fields_);
    EXPECT_EQ(key.ShortSize(), c.shortSize);
    EXPECT_EQ(key.FullSize(), c.fullSize);
  }
  // A separate field list is needed because the fixture's table has no memo field.
  TVODFieldDefs withBlob;
  AddField(withBlob, "Memo", aftMemo);
  TVODRecordKeyRef key;
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { key.Assign(*MakeIndexDef({{"Nope"}}), fields_); }, &text), 20043);
  EXPECT_EQ(text, "Cannot find index field 'Nope'");
  EXPECT_EQ(NativeErrorOf([&] { key.Assign(*MakeIndexDef({{"Memo"}}), withBlob); }, &text), 20295);
  // rfind at position 0 tests only for a prefix, since the message goes on past the quoted part.
  EXPECT_EQ(text.rfind("Cannot index BLOB field 'Memo'. Direct indexing of BLOB fields", 0), 0u);
}

TEST_F(RecordIndexTest, ShortKeyBytes) {
  TVODRecordKeyRef key;
  // ShortSize here is 5 for Code plus 4 + 3 for Label cut to 4, which is 12, the length of both
  // expected vectors. "abcdefgh" keeps only "abcd".
  key.Assign(*MakeIndexDef({{"Code"}, {"Label", false, false, 4}}), fields_);
  std::vector<uint8_t> out(key.ShortSize());
  key.MakeShortKey(Record(0x01020304, "abcdefgh").data(), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 4, 3, 2, 1, 0, 'a', 'b', 'c', 'd', 0, 0}));
  // Both columns are null: Code is never written, and the empty label is marked null.
  key.MakeShortKey(Record(kNull, "").data(), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RecordIndexTest, NewRootPageHeader) {
  Open({{"Code"}});
  PagePin pin = db_.Pages().PinPage(kSession, index_->RootPageNo(), ptTableIndex);
  const uint8_t* d = pin->Data();
  EXPECT_EQ(pin->PageType(), ptTableIndex);
  // These first 18 bytes are the node header that the split arithmetic subtracts from the page
  // data size.
  const std::vector<uint8_t> header(d, d + 18);
  EXPECT_EQ(header, (std::vector<uint8_t>{1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          1, 0, 5, 0, 0, 0, 0, 0}));
  // The root page number in the definition is kept in step with the one the index reports.
  EXPECT_EQ(index_->IndexDef().FRootPageNo, index_->RootPageNo());
}

// Leaf entries are 21 + 3 (key) + 6 = 30 bytes: (4056 - 18) / 30 = 134 fit, so the 135th entry
// splits a leaf into 67 and 68.
TEST_F(RecordIndexTest, SplitsKeepTheRootAndHalveTheLeaf) {
  Open({{"Label", false, false, 21}});
  // 1000 + i has four digits for every i used, so the labels sort in the same order as their codes
  // and each insert lands in the rightmost leaf.
  const auto label = [](int i) { return "k" + std::to_string(1000 + i); };
  for (int i = 0; i < 134; ++i) Insert(i, label(i));
  // After the split the root keeps its page number and only its children are new pages.
  const int32_t rootNo = index_->RootPageNo();
  EXPECT_TRUE(Root().IsLeaf());

  Insert(134, label(134));
  EXPECT_EQ(index_->RootPageNo(), rootNo);
  int32_t left, right;
  {
    TVODBTreePage root = Root();
    ASSERT_FALSE(root.IsLeaf());
    ASSERT_TRUE(root.IsRoot());
    ASSERT_EQ(root.EntryCount(), 2);
    // Only entry 1 of the root copies a leaf key, the right leaf's first (checked below). Entry 0
    // is all zero bytes.
    EXPECT_TRUE(std::all_of(root.Key(0), root.Key(0) + root.KeySize(), [](uint8_t b) { return b == 0; }));
    left = root.ChildPageNo(0);
    right = root.ChildPageNo(1);
    TVODBTreePage l = Page(left), r = Page(right);
    EXPECT_FALSE(l.IsRoot());
    EXPECT_TRUE(l.IsLeaf());
    EXPECT_EQ(l.EntryCount(), 67);
    EXPECT_EQ(r.EntryCount(), 68);
    EXPECT_EQ(l.RightPageNo(), right);
    EXPECT_EQ(r.LeftPageNo(), left);
    EXPECT_EQ(std::memcmp(root.Key(1), r.Key(0), root.KeySize()), 0);
  }
  // Filling the right leaf again splits it into 67 + 68 with a new page linked in between.
  for (int i = 135; i < 135 + 67; ++i) Insert(i, label(i));
  TVODBTreePage root = Root();
  ASSERT_EQ(root.EntryCount(), 3);
  // The split leaf keeps its place in the root, and the new page is linked in right after it.
  EXPECT_EQ(root.ChildPageNo(1), right);
  TVODBTreePage r = Page(right), fresh = Page(root.ChildPageNo(2));
  EXPECT_EQ(r.EntryCount(), 67);
  EXPECT_EQ(fresh.EntryCount(), 68);
  EXPECT_EQ(r.RightPageNo(), fresh.PageNo());
  EXPECT_EQ(fresh.LeftPageNo(), right);
  EXPECT_EQ(fresh.RightPageNo(), -1);
  // CheckIntegrity raises a native error on any fault, so returning is the check.
  index_->CheckIntegrity(kSession);
}

TEST_F(RecordIndexTest, DeletingEverythingCollapsesToARootLeafAndFreesThePages) {
  Open({{"Code"}});
  const int32_t rootNo = index_->RootPageNo();
  db_.Commit();
  const std::set<int32_t> before = db_.UsedPages();
  std::vector<TVODPageItemID> ids;
  // 3001 is prime and 7919 is not a multiple of it, so the 3000 codes are distinct but scattered.
  // For example, i = 1 gives 7919 - 6002 = 1917.
  for (int i = 0; i < 3000; ++i) ids.push_back(Insert((i * 7919) % 3001));
  EXPECT_FALSE(Root().IsLeaf());
  db_.Commit();
  // More than 10 pages beyond the committed root shows that the tree grew several levels of pages.
  EXPECT_GT(db_.UsedPages().size(), before.size() + 10);

  // The first half is deleted in reverse insertion order and the second half in insertion order,
  // so entries go from both directions.
  std::reverse(ids.begin(), ids.begin() + 1500);
  for (const TVODPageItemID& id : ids) Delete(id);
  EXPECT_EQ(index_->RootPageNo(), rootNo);
  EXPECT_TRUE(Root().IsLeaf());
  EXPECT_EQ(Root().EntryCount(), 0);
  db_.Commit();
  // Every page the tree took is free again, leaving exactly the set from before the inserts.
  EXPECT_EQ(db_.UsedPages(), before);
  EXPECT_TRUE(Read(true).empty());
}

TEST_F(RecordIndexTest, EmptyKeepsTheRootAndDropFreesIt) {
  Open({{"Code"}});
  const int32_t rootNo = index_->RootPageNo();
  db_.Commit();
  const std::set<int32_t> withRoot = db_.UsedPages();
  for (int i = 0; i < 2000; ++i) Insert(i);
  db_.Commit();
  // EmptyIndex frees every page except the root, which keeps its number and becomes an empty leaf
  // that still accepts inserts.
  index_->EmptyIndex(kSession);
  db_.Commit();
  EXPECT_EQ(index_->RootPageNo(), rootNo);
  EXPECT_EQ(db_.UsedPages(), withRoot);
  EXPECT_TRUE(Root().IsLeaf());
  EXPECT_TRUE(Read(true).empty());
  Insert(5);
  EXPECT_EQ(Read(true), std::vector<int32_t>{5});

  // DropIndex also frees the root and sets the root page number to -1, so a later insert fails
  // with 20124.
  index_->DropIndex(kSession);
  db_.Commit();
  EXPECT_EQ(index_->RootPageNo(), -1);
  EXPECT_EQ(index_->IndexDef().FRootPageNo, -1);
  EXPECT_FALSE(db_.UsedPages().count(rootNo));
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { Insert(6); }, &text), 20124);
  EXPECT_EQ(text, "Invalid page number");
}

TEST_F(RecordIndexTest, CreatingOverExistingRecordsIndexesEachOfThem) {
  // 311 and 700 share no factor, so the 700 records hold each code from 0 to 699 once, in
  // scattered order.
  for (int i = 0; i < 700; ++i) records_.Add(Record((i * 311) % 700));
  index_ = std::make_unique<TVODBTreeRecordIndex>(db_.Pages(), fields_, records_);
  index_->OpenIndex(*MakeIndexDef({{"Code", true}}));
  // Passing true indexes the records already in records_. The Code column is descending, so the
  // read yields 699 down to 0.
  index_->CreateIndex(kSession, true);
  std::vector<int32_t> expected;
  for (int i = 699; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(Read(true), expected);
  // A rebuild starts from a new root and the records as they are now.
  records_.Remove(records_.FRecords.begin()->first);
  const int32_t oldRoot = index_->RootPageNo();
  index_->RebuildTemporaryIndex(kSession);
  EXPECT_NE(index_->RootPageNo(), oldRoot);
  EXPECT_EQ(Read(true).size(), 699u);
}

TEST_F(RecordIndexTest, UniqueIndexRefusesEqualKeysAndNullEqualsNull) {
  Open({{"Code"}, {"Label"}}, true);
  Insert(1, "a");
  // Both columns are null in this record.
  Insert(kNull, "");
  EXPECT_FALSE(index_->CanInsertRecord(kSession, Record(1, "a").data()));
  // A second all-null key counts as a duplicate, because null compares equal to null in a unique
  // index.
  EXPECT_FALSE(index_->CanInsertRecord(kSession, Record(kNull, "").data()));
  EXPECT_TRUE(index_->CanInsertRecord(kSession, Record(1, "b").data()));
  // A null Code with a non-null Label differs from the stored all-null key.
  EXPECT_TRUE(index_->CanInsertRecord(kSession, Record(kNull, "a").data()));
  // An update that keeps the key is always allowed; one that takes another key is not.
  EXPECT_TRUE(index_->CanUpdateRecord(kSession, Record(1, "a").data(), Record(1, "a").data()));
  EXPECT_FALSE(index_->CanUpdateRecord(kSession, Record(1, "b").data(), Record(1, "a").data()));

  // On a non-unique index, an equal key is still accepted.
  Open({{"Code"}}, false);
  Insert(1);
  EXPECT_TRUE(index_->CanInsertRecord(kSession, Record(1).data()));
}

// Labels agree on their first 20 bytes: the tree reads the records to order them, and only then.
TEST_F(RecordIndexTest, CutKeysAreOrderedByTheirFullValues) {
  Open({{"Label"}});
  const std::string common(20, 'm');
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {3, common + "c"}, {1, common + "a"}, {4, common + "d"}, {2, common + "b"},
      {0, common},       {6, "n"},          {5, "a"},
  };
  for (const auto& [code, label] : rows) Insert(code, label);
  // The stored labels share their first 20 bytes, so comparing them needed reads of whole records.
  EXPECT_GT(records_.FReads, 0);
  // The order is "a", then the 20 m's alone (shorter than the others that share them), then the
  // suffixes a to d, then "n".
  EXPECT_EQ(Read(true), (std::vector<int32_t>{5, 0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(Read(false), (std::vector<int32_t>{6, 4, 3, 2, 1, 0, 5}));

  records_.FReads = 0;
  // "b" and "mmm" differ from every stored label within the first 20 bytes, so no record has to be
  // read.
  Insert(7, "b");
  Insert(8, "mmm");
  EXPECT_EQ(records_.FReads, 0);

  // A record that cannot be read while it is needed for the order is an error.
  const TVODPageItemID gone = records_.FRecords.begin()->first;
  records_.Remove(gone);
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { Insert(9, common + "bb"); }, &text), 20170);
  EXPECT_EQ(text, "Cannot retrieve record for index");
}

TEST_F(RecordIndexTest, DescendingAndCaseInsensitiveColumns) {
  Open({{"Code", true}});
  // The null Code's bytes are never written, so it reads back as 0.
  for (int32_t c : {5, kNull, 1, 9, 3}) Insert(c);
  // NULL sorts first ascending, so last when the column is descending.
  EXPECT_EQ(Read(true), (std::vector<int32_t>{9, 5, 3, 1, 0}));

  // A unique, case-insensitive Label treats "ALPHA" as equal to "Alpha". The case-sensitive index
  // below does not.
  Open({{"Label", false, true}}, true);
  Insert(1, "Alpha");
  EXPECT_FALSE(index_->CanInsertRecord(kSession, Record(2, "ALPHA").data()));
  Open({{"Label"}}, true);
  Insert(1, "Alpha");
  EXPECT_TRUE(index_->CanInsertRecord(kSession, Record(2, "ALPHA").data()));

  // Mixed directions: Code ascending, then Label descending.
  Open({{"Code"}, {"Label", true}});
  Insert(Record(1, "a"));
  Insert(Record(2, "a"));
  Insert(Record(1, "c"));
  Insert(Record(1, "b"));
  std::vector<std::string> labels;
  std::vector<uint8_t> buffer(fields_.GetMemoryRecordBufferSize());
  TVODNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  // The label is read as a C string from its memory offset. SetText zero-fills it and keeps at
  // least one zero byte.
  for (index_->GetRecordBuffer(kSession, info, 1, cache_); info.GetRecordResult == grrOK;
       index_->GetRecordBuffer(kSession, info, 1, cache_))
    labels.push_back(std::to_string(GetInt(fields_, buffer, 0)) +
                     reinterpret_cast<const char*>(buffer.data() + fields_.GetFieldDef(1)->MemoryOffset()));
  EXPECT_EQ(labels, (std::vector<std::string>{"1c", "1b", "1a", "2a"}));
}

TEST_F(RecordIndexTest, ReadingStopsAtBothEndsAndRefusesTheCurrentMode) {
  Open({{"Code"}});
  // The codes go in from 499 down to 0, so each new key lands before all the others.
  for (int i = 0; i < 500; ++i) Insert(499 - i);
  std::vector<int32_t> expected(500);
  for (int i = 0; i < 500; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(Read(true), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Read(false), expected);

  // The buffer carries the current record's key so the index can locate it. Stepping next from the
  // largest code gives EOF and sets LastPosition.
  std::vector<uint8_t> buffer = Record(499);
  TVODNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.RecordID = records_.FRecords.begin()->first;  // code 499 was inserted first
  info.GetRecordMode = grmNext;
  index_->GetRecordBuffer(kSession, info, tableState_, cache_);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(info.LastPosition);

  // From the first record, prior: the search finds it without the cache.
  buffer = Record(0);
  info = TVODNavigationInfo();
  info.RecordBuffer = buffer.data();
  // rbegin() is the last record added, code 0, which is the first in index order. Prior from it
  // gives BOF.
  info.RecordID = records_.FRecords.rbegin()->first;
  info.GetRecordMode = grmPrior;
  cache_.Invalidate();
  index_->GetRecordBuffer(kSession, info, tableState_, cache_);
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_TRUE(info.FirstPosition);

  // A record the index does not hold cannot be stepped from.
  info = TVODNavigationInfo();
  info.RecordBuffer = buffer.data();
  // An id absent from the index yields grrError rather than an exception.
  info.RecordID = {999, 0};
  info.GetRecordMode = grmNext;
  index_->GetRecordBuffer(kSession, info, tableState_, cache_);
  EXPECT_EQ(info.GetRecordResult, grrError);

  // grmCurrent is not a stepping mode, and it throws 20053 instead.
  info.GetRecordMode = grmCurrent;
  std::string text;
  EXPECT_EQ(NativeErrorOf([&] { index_->GetRecordBuffer(kSession, info, tableState_, cache_); }, &text),
            20053);
  EXPECT_EQ(text, "Invalid 'get record' mode for index: grmCurrent");
}

TEST_F(RecordIndexTest, CachedPositionIsUsedOnlyForTheSameTableState) {
  Open({{"Code"}});
  for (int i = 0; i < 10; ++i) Insert(i);
  std::vector<uint8_t> buffer(fields_.GetMemoryRecordBufferSize());
  TVODNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  index_->GetRecordBuffer(kSession, info, 1, cache_);
  ASSERT_EQ(GetInt(fields_, buffer, 0), 0);
  EXPECT_EQ(cache_.RecordID, info.RecordID);
  EXPECT_EQ(cache_.TableState, 1);

  // A cache that points elsewhere is followed while the state matches...
  TVODIndexPositionCache moved = cache_;
  // The cache now claims entry 5, so the next step returns 6. A search by the buffer's key, which
  // is 0, would have returned 1.
  moved.Position.Leaf().EntryNo = 5;
  index_->GetRecordBuffer(kSession, info, 1, moved);
  EXPECT_EQ(GetInt(fields_, buffer, 0), 6);
  // ...and ignored once the table changed.
  info.RecordID = records_.FRecords.begin()->first;
  SetInt(fields_, buffer, 0, 0);
  moved.Position.Leaf().EntryNo = 5;
  moved.RecordID = info.RecordID;
  index_->GetRecordBuffer(kSession, info, 2, moved);
  EXPECT_EQ(GetInt(fields_, buffer, 0), 1);
}

TEST_F(RecordIndexTest, ClosestRecordAfterTheCurrentOneVanished) {
  Open({{"Code"}});
  std::vector<TVODPageItemID> ids;
  for (int32_t c : {1, 2, 2, 2, 3}) ids.push_back(Insert(c));
  // The middle "2" disappears while a cursor stands on it: the equal keys around it remain
  // its neighbours.
  std::vector<uint8_t> buffer = records_.Get(ids[2]);
  Delete(ids[2]);
  // With equal keys, the expected neighbours are the entries inserted just after and just before
  // the removed one.
  for (const auto& [mode, expected] : {std::pair{grmNext, ids[3]}, std::pair{grmPrior, ids[1]}}) {
    std::vector<uint8_t> current = buffer;
    TVODNavigationInfo info;
    info.RecordBuffer = current.data();
    info.RecordID = ids[2];
    info.GetRecordMode = mode;
    index_->GetClosestRecordBuffer(kSession, info, 2, cache_);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(info.RecordID, expected);
  }
}

TEST_F(RecordIndexTest, FindingByCondition) {
  Open({{"Code"}});
  std::vector<TVODPageItemID> ids;
  for (int32_t c : {10, 20, 20, 30}) ids.push_back(Insert(c));
  // A page number of -1 marks a case where nothing should be found.
  const TVODPageItemID none{-1, 0};
  struct Case {
    TVODSearchCondition condition;
    int32_t key;
    TVODPageItemID first, last;
  } cases[] = {
      {scEqual, 20, ids[1], ids[2]},     {scEqual, 15, none, none},
      {scLower, 20, ids[0], ids[0]},     {scLower, 10, none, none},
      {scLowerEqual, 20, ids[0], ids[2]}, {scLowerEqual, 5, none, none},
      {scGreater, 20, ids[3], ids[3]},   {scGreater, 30, none, none},
      {scGreaterEqual, 20, ids[1], ids[3]}, {scGreaterEqual, 31, none, none},
      {scNone, 0, ids[0], ids[3]},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> key = Record(c.key);
    // The fourth value turns on prefix matching of strings, as
    // PartialMatchingComparesThePrefixOfStrings shows. It is off here, so keys compare whole.
    const TVODScanCondition condition{c.condition, key.data(), 1, false};
    for (const bool first : {true, false}) {
      TVODKeyPath path;
      // first picks the first or the last entry that meets the condition, and path receives its
      // position for RecordIDAt.
      const bool found = index_->FindByCondition(kSession, condition, first, path);
      const TVODPageItemID want = first ? c.first : c.last;
      SCOPED_TRACE(testing::Message() << int(c.condition) << " " << c.key << " first=" << first);
      ASSERT_EQ(found, want.PageNo != -1);
      if (found) {
        EXPECT_EQ(index_->RecordIDAt(kSession, path), want);
      }
    }
  }
}

TEST_F(RecordIndexTest, PartialMatchingComparesThePrefixOfStrings) {
  Open({{"Label"}});
  // These go in as ids {1,0} to {1,3}. Only Brest {1,1} and Brive {1,2} start with "Br".
  for (const char* s : {"Bordeaux", "Brest", "Brive", "Caen"}) Insert(0, s);
  const std::vector<uint8_t> key = Record(0, "Br");
  TVODKeyPath path;
  ASSERT_TRUE(index_->FindByCondition(kSession, {scEqual, key.data(), 1, true}, true, path));
  EXPECT_EQ(index_->RecordIDAt(kSession, path), (TVODPageItemID{1, 1}));
  ASSERT_TRUE(index_->FindByCondition(kSession, {scEqual, key.data(), 1, true}, false, path));
  EXPECT_EQ(index_->RecordIDAt(kSession, path), (TVODPageItemID{1, 2}));
  // Without partial matching, "Br" equals no stored label.
  EXPECT_FALSE(index_->FindByCondition(kSession, {scEqual, key.data(), 1, false}, true, path));
}

TEST_F(RecordIndexTest, RangedScansInBothDirections) {
  Open({{"Code"}});
  // 37 and 1000 share no factor, so each code from 0 to 999 appears once.
  for (int i = 0; i < 1000; ++i) Insert((i * 37) % 1000);
  const std::vector<uint8_t> low = Record(100), high = Record(199);
  // The range is 100 inclusive to 199 exclusive. Going backward, the two conditions swap roles as
  // start and end.
  const TVODScanCondition from{scGreaterEqual, low.data(), 1, false};
  const TVODScanCondition to{scLower, high.data(), 1, false};
  for (const bool forward : {true, false}) {
    TVODIndexSearchInfo info;
    std::vector<int32_t> seen;
    TVODPageItemID id;
    const TVODScanCondition& start = forward ? from : to;
    const TVODScanCondition& end = forward ? to : from;
    // The first call positions the scan with true, and later calls continue it with false.
    for (bool more = index_->FindRecord(kSession, true, info, id, end, start, forward); more;
         more = index_->FindRecord(kSession, false, info, id, end, start, forward)) {
      seen.push_back(GetInt(fields_, records_.Get(id), 0));
      if (seen.size() == 1) {
        std::string text;
        // Restarting with true in the middle of a scan is refused with 20078, and the running scan
        // still finishes, as the full expected list shows.
        EXPECT_EQ(NativeErrorOf([&] { index_->FindRecord(kSession, true, info, id, end, start, forward); },
                                &text),
                  20078);
        EXPECT_EQ(text, "Index error: invalid params");
      }
    }
    std::vector<int32_t> expected;
    for (int v = 100; v < 199; ++v) expected.push_back(v);
    if (!forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  }
  // A range whose start lies beyond its end is empty.
  TVODIndexSearchInfo info;
  TVODPageItemID id;
  // Here the start is "greater than 199" and the end is "lower than 100", so not even one record
  // qualifies.
  EXPECT_FALSE(index_->FindRecord(kSession, true, info, id, {scLower, low.data(), 1, false},
                                  {scGreater, high.data(), 1, false}, true));
}

TEST_F(RecordIndexTest, RecordNumbersAndEstimates) {
  Open({{"Code"}});
  std::string text;
  // The index is still empty, so asking for record number 1 raises 20074.
  EXPECT_EQ(NativeErrorOf([&] { index_->GetRecordIDByRecNo(kSession, 1); }, &text), 20074);
  EXPECT_EQ(text, "Cannot retrieve record from empty index");
  std::vector<TVODPageItemID> byCode(2000);
  for (int i = 0; i < 2000; ++i) {
    // 761 is prime and does not divide 2000, so every code appears once. Record numbers are
    // 1-based, so code c has number c + 1.
    const int32_t code = (i * 761) % 2000;
    byCode[static_cast<size_t>(code)] = Insert(code);
  }
  for (int32_t code : {0, 1, 366, 367, 1234, 1999}) {
    const TVODPageItemID id = byCode[static_cast<size_t>(code)];
    EXPECT_EQ(index_->GetRecNoByRecordID(kSession, id, records_.Get(id).data()), code + 1);
    EXPECT_EQ(index_->GetRecordIDByRecNo(kSession, code + 1), id);
  }
  // An id the index does not hold gives -1 rather than an error.
  EXPECT_EQ(index_->GetRecNoByRecordID(kSession, {999, 1}, Record(5).data()), -1);
  // 2001 exceeds the 2000 records, so this raises 20075.
  EXPECT_EQ(NativeErrorOf([&] { index_->GetRecordIDByRecNo(kSession, 2001); }, &text), 20075);
  EXPECT_EQ(text, "Cannot set RecNo greater than RecordCount");

  const std::vector<uint8_t> low = Record(500), high = Record(1499);
  // 500 to 1499 inclusive holds exactly 1000 codes. The estimate is approximate, so it only has to
  // land within 60.
  const int64_t estimate = index_->GetApproxRangeRecordCount(
      kSession, {scGreaterEqual, low.data(), 1, false}, {scLowerEqual, high.data(), 1, false}, 2000);
  EXPECT_NEAR(static_cast<double>(estimate), 1000.0, 60.0);
  // A range that starts above 1499 and ends below 500 is estimated at 0.
  EXPECT_EQ(index_->GetApproxRangeRecordCount(kSession, {scGreater, high.data(), 1, false},
                                              {scLower, low.data(), 1, false}, 2000),
            0);
}

TEST_F(RecordIndexTest, DistinctHidesRepeatedLeadingColumns) {
  Open({{"Code"}, {"Label"}});
  // The codes are 1, 1, 2, 2, 3, 1: three distinct values. The (code, label) pairs contain one
  // repeat, (2, "a"), so five are distinct.
  for (const auto& [code, label] : std::vector<std::pair<int, std::string>>{
           {1, "a"}, {1, "b"}, {2, "a"}, {2, "a"}, {3, "z"}, {1, "c"}})
    Insert(code, label);
  struct Visible : TVODRecordVisibility {
    std::set<TVODPageItemID> hidden;
    bool IsVisible(const TVODPageItemID& id, int64_t) override { return !hidden.count(id); }
    void Hide(const TVODPageItemID& id, int64_t) override { hidden.insert(id); }
  };
  // The count gives the number of leading columns compared. One column hides 3 records to leave 3
  // shown, and two columns hide 1 to leave 5.
  for (const auto& [fields, shown] : {std::pair{1, 3u}, std::pair{2, 5u}}) {
    // A fresh bitmap each pass keeps the first pass's hidden ids out of the second.
    Visible bitmap;
    index_->ApplyDistinctToRecordBitmap(kSession, bitmap, fields);
    EXPECT_EQ(records_.FRecords.size() - bitmap.hidden.size(), shown);
  }
}

TEST_F(RecordIndexTest, ChangesThatMissTheirEntryAreErrors) {
  Open({{"Code"}});
  const TVODPageItemID id = Insert(4);
  std::string text;
  // The id's entry has key 4, not 5, so the delete finds nothing.
  EXPECT_EQ(NativeErrorOf([&] { index_->DeleteRecord(kSession, Record(5).data(), id); }, &text), 20027);
  EXPECT_EQ(text, "Index error: cannot delete entry. Entry not found");
  // The old key, 5, is not in the index, so the update raises 20250.
  EXPECT_EQ(NativeErrorOf([&] { index_->UpdateRecord(kSession, Record(5).data(), Record(6).data(), id, true); }),
            20250);
  // Equal keys: nothing to do, before or after the record is stored.
  index_->UpdateRecord(kSession, Record(5).data(), Record(5).data(), id, true);
  // Only one of these two calls can have moved the entry: the read below finds a single 8, and a
  // second move from 4 would have missed.
  index_->UpdateRecord(kSession, Record(4).data(), Record(8).data(), id, true);
  index_->UpdateRecord(kSession, Record(4).data(), Record(8).data(), id, false);
  // records_ is updated separately, because Read returns the stored record's code.
  records_.FRecords[id] = Record(8);
  EXPECT_EQ(Read(true), std::vector<int32_t>{8});
  // Inserting an id and key that are already present raises 20020.
  EXPECT_EQ(NativeErrorOf([&] { index_->InsertRecord(kSession, Record(8).data(), id); }, &text), 20020);
  EXPECT_EQ(text, "Internal index error");
}

TEST_F(RecordIndexTest, IntegrityCheckFindsDisorderAndBrokenLinks) {
  Open({{"Code"}});
  for (int i = 0; i < 1000; ++i) Insert(i);
  index_->CheckIntegrity(kSession);
  int32_t leafNo;
  {
    TVODBTreePage root = Root();
    leafNo = root.ChildPageNo(1);
  }
  // The lambda saves the leaf's bytes, damages them, runs the check and restores them. Each case
  // therefore meets one fault, and the final check passes.
  const auto damaged = [&](const std::function<void(TVODBTreePage&)>& damage) {
    std::vector<uint8_t> saved;
    int error;
    {
      TVODBTreePage leaf = Page(leafNo);
      saved.assign(leaf.Page().Data(), leaf.Page().Data() + leaf.Page().DataSize());
      damage(leaf);
      leaf.MarkDirty();
    }
    error = NativeErrorOf([&] { index_->CheckIntegrity(kSession); });
    PagePin pin = db_.Pages().PinPage(kSession, leafNo, ptTableIndex);
    std::copy(saved.begin(), saved.end(), pin->Data());
    pin->MarkDirty();
    return error;
  };
  // Swapping entries 3 and 4 puts the leaf out of key order.
  EXPECT_EQ(damaged([](TVODBTreePage& p) { std::swap_ranges(p.Entry(3), p.Entry(4), p.Entry(4)); }), 20029);
  EXPECT_EQ(damaged([](TVODBTreePage& p) { put_i32(p.Key(0) + 1, -5); }), 20030);
  // The sibling links are cleared one at a time. The left and right links give different errors.
  EXPECT_EQ(damaged([](TVODBTreePage& p) { p.SetLeftPageNo(-1); }), 20033);
  EXPECT_EQ(damaged([](TVODBTreePage& p) { p.SetRightPageNo(-1); }), 20034);
  index_->CheckIntegrity(kSession);
}

TEST_F(RecordIndexTest, DamagedPagesAreRefused) {
  Open({{"Code"}});
  for (int i = 0; i < 1000; ++i) Insert(i);
  int32_t child;
  {
    TVODBTreePage root = Root();
    child = root.ChildPageNo(1);
  }
  struct Damage {
    int offset;
    std::vector<uint8_t> bytes;
    int error;
  } damages[] = {
      {12, {6, 0}, 20028},         // another key size
      {14, {0xFF, 0x7F}, 20028},   // more entries than fit
      {11, {1}, 20028},            // suffixes
      {-32, {7, 0}, 20153},        // not an index page (page type in the page header)
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> saved;
    {
      // The page is pinned with kAnyPageType so it can still be opened and restored after the page
      // type bytes have been overwritten.
      PagePin pin = db_.Pages().PinPage(kSession, child, kAnyPageType);
      uint8_t* at = pin->Data() + d.offset;
      saved.assign(at, at + d.bytes.size());
      std::copy(d.bytes.begin(), d.bytes.end(), at);
      pin->MarkDirty();
    }
    // Reading through the index and checking integrity refuse each damaged page with the same
    // code.
    EXPECT_EQ(NativeErrorOf([&] { Read(true); }), d.error);
    EXPECT_EQ(NativeErrorOf([&] { index_->CheckIntegrity(kSession); }), d.error);
    PagePin pin = db_.Pages().PinPage(kSession, child, kAnyPageType);
    std::copy(saved.begin(), saved.end(), pin->Data() + d.offset);
    pin->MarkDirty();
  }
  // A child link that loops back to the root.
  {
    TVODBTreePage root = Root();
    // A child pointing at the root makes a cycle. This damage is not undone, so it is left for the
    // database's destructor to cancel.
    root.SetChildPageNo(1, root.PageNo());
    root.MarkDirty();
  }
  EXPECT_NE(NativeErrorOf([&] { index_->CheckIntegrity(kSession); }), 0);
  EXPECT_NE(NativeErrorOf([&] { index_->DropIndex(kSession); }), 0);
}

}  // namespace
}  // namespace btree_test
