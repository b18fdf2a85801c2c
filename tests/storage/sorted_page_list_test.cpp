/*
 * Tests the page list against an ordered map and against its release queue. Add takes ownership of
 * a page keyed by its number, Find and At look a page up by key or by position in key order, and
 * Extract hands the page back. Stamp, Unstamp and StampOldest move pages in and out of a queue
 * whose front Oldest answers.
 */
#include "engine/storage/sorted_page_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "storage_test_util.h"

using vod::TVODPage;
using vod::TVODSortedPageList;

namespace {

// A page recognisable by a payload holding its number.
std::unique_ptr<TVODPage> Numbered(int32_t pageNo) {
  // The payload lets the test check that Extract returns the very page that was added, not just
  // one with the same number.
  auto page = std::make_unique<TVODPage>(64, pageNo);
  vod::put_i32(page->Data(), pageNo);
  return page;
}

}  // namespace

TEST(SortedPageList, AgreesWithAnOrderedMapUnderRandomUse) {
  TVODSortedPageList list;
  std::map<int32_t, bool> model;
  // A fixed seed keeps the 20000 steps the same on every run; keys fall in 0..2999, and two steps
  // in three try to add.
  std::mt19937 gen(11);
  for (int step = 0; step < 20000; ++step) {
    const int32_t key = static_cast<int32_t>(gen() % 3000);
    if (gen() % 3 != 0) {
      if (!model.count(key)) {
        list.Add(Numbered(key));
        model[key] = true;
      }
    } else if (model.count(key)) {
      auto page = list.Extract(key);
      ASSERT_EQ(page->PageNo(), key);
      EXPECT_EQ(vod::get_i32(page->Data()), key);
      model.erase(key);
    } else {
      EXPECT_EQ(list.Find(key), nullptr);
    }
  }
  ASSERT_EQ(list.ItemCount(), static_cast<int32_t>(model.size()));
  int32_t i = 0;
  for (const auto& [key, present] : model) {
    EXPECT_EQ(list.At(i)->PageNo(), key);
    EXPECT_EQ(list.Find(key), list.At(i));
    ++i;
  }
}

TEST(SortedPageList, OldestReleasedPageFirst) {
  TVODSortedPageList list;
  for (int32_t n : {5, 1, 9, 3, 7}) list.Add(Numbered(n));
  auto stamp = [&](int32_t n) { list.Stamp(list.Find(n)); };
  EXPECT_EQ(list.Oldest(), nullptr);  // nothing released yet
  // Stamped in the order 9, 1, 5, 3, so 9 has waited longest; stamping 9 again sends it to the
  // back, leaving 1, 5, 3, 9.
  for (int32_t n : {9, 1, 5, 3}) stamp(n);
  EXPECT_EQ(list.Oldest()->PageNo(), 9);
  stamp(9);  // used again: now the newest
  EXPECT_EQ(list.Oldest()->PageNo(), 1);
  list.Unstamp(list.Find(1));  // pinned: not a candidate
  EXPECT_EQ(list.Oldest()->PageNo(), 5);
  // Page 7 was never stamped; StampOldest puts it ahead of 5, 3, 9.
  list.StampOldest(list.Find(7));  // first in line
  EXPECT_EQ(list.Oldest()->PageNo(), 7);
  list.Delete(7);
  list.Delete(5);
  EXPECT_EQ(list.Oldest()->PageNo(), 3);
  // The rest leave in release order, and the newest end is still right.
  stamp(1);
  std::vector<int32_t> order;
  while (TVODPage* oldest = list.Oldest()) {
    order.push_back(oldest->PageNo());
    list.Unstamp(oldest);
  }
  // After deleting 7 and 5 and stamping 1, the queue is 3, 9, 1, and draining it with Unstamp
  // gives that order.
  EXPECT_EQ(order, (std::vector<int32_t>{3, 9, 1}));
}

TEST(SortedPageList, RenumberKeepsThePageAndItsPlaceInOrder) {
  TVODSortedPageList list;
  for (int32_t n : {4, 8, 6}) list.Add(Numbered(n));
  TVODPage* page = list.Find(8);
  list.Stamp(page);
  // Renumber moves the page to key 2, first in key order, and takes it out of the release queue.
  list.Renumber(page, 2);
  EXPECT_EQ(page->PageNo(), 2);
  EXPECT_EQ(list.Find(8), nullptr);
  EXPECT_EQ(list.Find(2), page);
  EXPECT_EQ(list.At(0), page);
  EXPECT_EQ(list.Oldest(), nullptr);  // in use again
  // Key 6 is already held by another page.
  EXPECT_THROW(list.Renumber(page, 6), std::logic_error);
}

TEST(SortedPageList, Errors) {
  using storage_test::NativeErrorOf;
  TVODSortedPageList list;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { list.Delete(4); }, &message), 20165);
  EXPECT_EQ(message, "TSortedPageList.Delete - no elements in array!");
  list.Add(Numbered(2));
  EXPECT_EQ(NativeErrorOf([&] { list.Delete(4); }, &message), 20166);
  EXPECT_EQ(message, "TSortedPageList.Delete - element not found, key = 4, itemCount = 1");
}
