#include "engine/storage/sorted_page_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage_test_util.h"

using vod::TVODPage;
using vod::TVODSortedPageList;

namespace {

// A page recognisable by a payload holding its number.
std::unique_ptr<TVODPage> Numbered(int32_t pageNo) {
  auto page = std::make_unique<TVODPage>(64, pageNo);
  vod::put_i32(page->Data(), pageNo);
  return page;
}

}  // namespace

TEST(SortedPageList, AgreesWithAnOrderedMapUnderRandomUse) {
  TVODSortedPageList list;
  std::map<int32_t, bool> model;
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

TEST(SortedPageList, OldestStampedPageFirst) {
  TVODSortedPageList list;
  for (int32_t n : {5, 1, 9, 3}) list.Add(Numbered(n));
  EXPECT_EQ(list.Oldest(), nullptr);  // nothing released yet
  for (int32_t n : {9, 1, 5, 3}) list.Stamp(n);
  EXPECT_EQ(list.Oldest()->PageNo(), 9);
  list.Stamp(9);  // used again: now the newest
  EXPECT_EQ(list.Oldest()->PageNo(), 1);
  list.Unstamp(1);  // pinned: not a candidate
  EXPECT_EQ(list.Oldest()->PageNo(), 5);
  list.Delete(5);
  EXPECT_EQ(list.Oldest()->PageNo(), 3);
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
  EXPECT_EQ(NativeErrorOf([&] { list.Stamp(4); }, &message), 20167);
  EXPECT_EQ(message, "Page not found");
}
