// Random inserts and deletes against a sorted model, on small pages so that the tree grows
// several levels and splits and merges all the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "btree_test_support.h"

namespace btree_test {
namespace {

// Index (Grp ASC, Label DESC, Val ASC) over small value ranges: many equal keys, NULLs in every
// column, and labels that share a 22-character prefix beyond the 20 bytes kept in the pages.
struct ModelEntry {
  std::optional<int32_t> grp;
  std::optional<std::string> label;
  std::optional<int32_t> val;
  // Record id, used last to order entries whose keys are all equal.
  TVODPageItemID id;
};

// NULL first, then values; the label column reversed.
bool ModelLess(const ModelEntry& a, const ModelEntry& b) {
  const auto cmpInt = [](const std::optional<int32_t>& x, const std::optional<int32_t>& y) {
    // A missing value sorts before any present one: empty x against present y gives 0 - 1 = -1.
    if (!x || !y) return int(bool(x)) - int(bool(y));
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
  };
  if (int c = cmpInt(a.grp, b.grp)) return c < 0;
  int c = (!a.label || !b.label) ? int(bool(a.label)) - int(bool(b.label)) : a.label->compare(*b.label);
  // Returning c > 0 reverses the whole label column, so there a NULL label sorts after every
  // present label.
  if (c != 0) return c > 0;
  if ((c = cmpInt(a.val, b.val))) return c < 0;
  // Tying on the id makes the order total, so the model order must match the index walk exactly.
  return a.id < b.id;
}

class BTreePropertyTest : public ::testing::Test {
 protected:
  BTreePropertyTest() {
    AddField(fields_, "Grp", aftInteger);
    AddField(fields_, "Label", aftString, 40);
    AddField(fields_, "Val", aftInteger);
    index_ = std::make_unique<TVODBTreeRecordIndex>(db_.Pages(), fields_, records_);
    // The index is on (Grp, Label descending, Val), and the layout is taken from its short key
    // size and the page data size.
    index_->OpenIndex(*MakeIndexDef({{"Grp"}, {"Label", true}, {"Val"}}));
    index_->CreateIndex(kSession, false);
    layout_ = {static_cast<uint16_t>(index_->KeyRef().ShortSize()), 6, db_.Pages().PageDataSize()};
  }

  ModelEntry RandomEntry() {
    ModelEntry e;
    // Grp is NULL about one time in ten, otherwise in -3..8.
    if (rng_() % 10) e.grp = static_cast<int32_t>(rng_() % 12) - 3;
    if (rng_() % 8) {
      static const char* kStems[] = {"", "a", "b", "ab", "abc", "ba", "c", "cc"};
      // Two labels in three get 22 'p' characters before a stem, so many differ only past the 20
      // bytes kept in pages; the rest get 0 to 3 'q' characters.
      e.label = (rng_() % 3 ? std::string(22, 'p') : std::string(rng_() % 4, 'q')) +
                kStems[rng_() % 8];
      // An empty label is stored as NULL, so the model never holds an empty string.
      if (e.label->empty()) e.label.reset();
    }
    if (rng_() % 6) e.val = static_cast<int32_t>(rng_() % 4);
    return e;
  }

  std::vector<uint8_t> RecordOf(const ModelEntry& e) {
    std::vector<uint8_t> r = NewMemoryRecord(fields_);
    // Only present columns are set; the others stay as NewMemoryRecord leaves them, which the
    // index must read as NULL to match the model.
    if (e.grp) SetInt(fields_, r, 0, *e.grp);
    if (e.label) SetText(fields_, r, 1, *e.label);
    if (e.val) SetInt(fields_, r, 2, *e.val);
    return r;
  }

  TVODBTreePage Page(int32_t pageNo) {
    return TVODBTreePage(db_.Pages().PinPage(kSession, pageNo, ptTableIndex), layout_);
  }

  void InsertRandom(int count) {
    for (int i = 0; i < count; ++i) {
      ModelEntry e = RandomEntry();
      const std::vector<uint8_t> record = RecordOf(e);
      // The record store assigns the id that both the index and the model use.
      e.id = records_.Add(record);
      index_->InsertRecord(kSession, record.data(), e.id);
      model_.insert(e);
      live_.push_back(e);
    }
  }

  // After each delete the leaf it hit is either gone (merged) or, when under half full, could
  // not have been merged into either neighbour.
  void DeleteRandom(int count) {
    for (int i = 0; i < count && !live_.empty(); ++i) {
      // Picks a random live entry and removes it from live_ by moving the last element into its
      // slot.
      const size_t k = rng_() % live_.size();
      const ModelEntry e = live_[k];
      live_[k] = live_.back();
      live_.pop_back();
      const std::vector<uint8_t> record = records_.Get(e.id);
      TVODKeyPath path;
      // The position is looked up before deleting, to learn which leaf the delete will hit.
      ASSERT_TRUE(index_->GetIndexPosition(kSession, e.id, path, record.data()));
      const int32_t leafNo = path.Leaf().PageNo;
      index_->DeleteRecord(kSession, record.data(), e.id);
      records_.Remove(e.id);
      model_.erase(e);
      CheckLeafAfterDelete(leafNo);
    }
  }

  void CheckLeafAfterDelete(int32_t leafNo) {
    // The root leaf is exempt because it has no neighbours to merge into.
    if (leafNo == index_->RootPageNo()) return;
    const TVODBTreePage leaf = Page(leafNo);
    const int32_t left = leaf.LeftPageNo(), right = leaf.RightPageNo();
    // The leaf still counts as part of the tree only if a neighbour's sibling link points back to
    // it.
    const bool alive = left >= 0 ? Page(left).RightPageNo() == leafNo
                                 : right >= 0 && Page(right).LeftPageNo() == leafNo;
    if (!alive || !leaf.IsUnderHalfFull()) return;
    for (const int32_t n : {left, right}) {
      if (n < 0) continue;
      const TVODBTreePage neighbour = Page(n);
      // Any under-half-full leaf that survives must be too full to merge into each existing
      // neighbour.
      ASSERT_GT(neighbour.EntryCount() + leaf.EntryCount(), neighbour.Capacity())
          << "page " << leafNo << " could have merged into " << n;
    }
  }

  std::vector<TVODPageItemID> Walk(bool forward) {
    std::vector<TVODPageItemID> ids;
    std::vector<uint8_t> buffer(fields_.GetMemoryRecordBufferSize());
    TVODNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = forward;
    info.LastPosition = !forward;
    info.GetRecordMode = forward ? grmNext : grmPrior;
    // Positions at the first or last entry, then steps with Next or Prior until the result is no
    // longer grrOK.
    for (index_->GetRecordBuffer(kSession, info, state_, cache_); info.GetRecordResult == grrOK;
         index_->GetRecordBuffer(kSession, info, state_, cache_))
      ids.push_back(info.RecordID);
    return ids;
  }

  std::set<int32_t> TreePages() {
    std::set<int32_t> pages;
    std::vector<int32_t> todo{index_->RootPageNo()};
    while (!todo.empty()) {
      const int32_t p = todo.back();
      todo.pop_back();
      pages.insert(p);
      const TVODBTreePage page = Page(p);
      // Depth-first walk that follows child pointers only from internal pages.
      if (!page.IsLeaf())
        for (int e = 0; e < page.EntryCount(); ++e) todo.push_back(page.ChildPageNo(e));
    }
    return pages;
  }

  void CheckAgainstModel() {
    // Bumping state_ gives both walks of this check a value different from the previous check's.
    ++state_;
    std::vector<TVODPageItemID> expected;
    for (const ModelEntry& e : model_) expected.push_back(e.id);
    ASSERT_EQ(Walk(true), expected);
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(Walk(false), expected);
    // Order, separators bounding their children, sibling links, one leaf depth.
    index_->CheckIntegrity(kSession);
    db_.Commit();
    // After committing, the pages in use must be exactly those reachable from the root, so none
    // leaked and none reachable was freed.
    EXPECT_EQ(db_.UsedPages(), TreePages());
  }

  TestDatabase db_{512};
  TVODFieldDefs fields_;
  MemoryRecords records_;
  std::unique_ptr<TVODBTreeRecordIndex> index_;
  TVODBTreeLayout layout_;
  // Fixed seed, so every run replays the same sequence of operations.
  std::mt19937 rng_{20240611};
  std::multiset<ModelEntry, decltype(&ModelLess)> model_{&ModelLess};
  std::vector<ModelEntry> live_;
  TVODIndexPositionCache cache_;
  int32_t state_ = 0;
};

TEST_F(BTreePropertyTest, RandomInsertsAndDeletesKeepTheModelOrder) {
  for (int round = 0; round < 4; ++round) {
    // Four rounds of 4000 inserts and 2500 deletes leave 6000 entries.
    InsertRandom(4000);
    ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
    DeleteRandom(2500);
    ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
  }
  EXPECT_GE(Walk(true).size(), 6000u);
  DeleteRandom(static_cast<int>(live_.size()));
  ASSERT_NO_FATAL_FAILURE(CheckAgainstModel());
  // Deleting every entry must merge the tree back to a single root leaf.
  EXPECT_TRUE(Page(index_->RootPageNo()).IsLeaf());
  EXPECT_EQ(TreePages().size(), 1u);
}

}  // namespace
}  // namespace btree_test
