/*
 * Tests how the database free space manager tracks pages in two maps: PFS pages with one bit per
 * page and EAM pages with two bits per extent, both starting at byte 40 of their page. A fixture
 * creates a file, opens it again with a disk page manager and reaches the free space manager
 * through that manager. Helpers allocate a page and write its own number into it, remove a page
 * and commit, and read the header, raw page bytes and file size. Fixed cases pin down map
 * positions, growth steps, tail cuts and errors. A parameterised model test replays random
 * allocations, removals, commits and cancels, and checks every map bit against a plain set.
 */
#include "engine/storage/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "storage_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

class FreeSpaceTest : public ::testing::Test {
 protected:
  // The creating manager goes out of scope before a second manager opens the file, and the tests
  // use that second manager's free space manager.
  void Open(uint16_t pageSize = 4096, uint16_t pageCountInExtent = 8) {
    {
      TVODDiskPageManager creator;
      creator.CreateAndOpenDatabase(path_, "", pageCountInExtent, pageSize);
    }
    pm_ = std::make_unique<TVODDiskPageManager>();
    bool multiUser = false, repair = false, readOnly = false;
    pm_->OpenDatabase(path_, "", multiUser, false, repair, readOnly);
    fsm_ = pm_->FreeSpaceManager();
  }

  int32_t Add() {
    // Session 0 pins a new table-record page and writes its page number into the first four data
    // bytes, which the model test later reads back.
    PagePin page = pm_->PinNewPage(0, ptTableRecord);
    put_i32(page->Data(), page->PageNo());
    return page->PageNo();
  }
  void Remove(int32_t pageNo) {
    // A removal only takes effect when the session's changes are applied, so this helper commits
    // at once. Tests that need several removals in one commit call RemovePage directly.
    pm_->RemovePage(0, pageNo);
    pm_->ApplyChanges(0);
  }
  int32_t Total() { return pm_->PageCount(); }
  // The value is -1 once no data page is in use, as after the only page is freed.
  int32_t LastUsed() {
    pm_->ReadDBHeader();
    return pm_->DBHeader().LastUsedPageNo;
  }
  std::vector<uint8_t> PageBytes(int64_t pageNo) {
    std::vector<uint8_t> bytes(pm_->PageSize());
    pm_->ReadPageRegion(bytes.data(), static_cast<int32_t>(pageNo), pm_->PageSize(), 0);
    return bytes;
  }
  // Every size check below expects 380 bytes ahead of the pages, for example 380 + 6 * 4096 for a
  // six-page file.
  uint64_t FileSize() { return std::filesystem::file_size(path_); }

  storage_test::TempDir dir_;
  std::string path_ = dir_.File("fsm.tvd");
  std::unique_ptr<TVODDiskPageManager> pm_;
  TVODDatabaseFreeSpaceManager* fsm_ = nullptr;
};

// With 4096-byte pages a PFS page maps (4096 - 40) * 8 = 32448 pages. An EAM page maps (4096 - 40)
// * 4 = 16224 extents, which is 129792 pages at 8 pages each. So PFS pages sit at every multiple
// of 32448, and group 0's EAM page is page 1. Group 1's EAM page is 129793, because 129792 is
// itself a PFS position.
TEST_F(FreeSpaceTest, SystemPagesWithDefaultSizes) {
  Open();
  EXPECT_EQ(fsm_->PFSPagesAddressed(), 32448);
  EXPECT_EQ(fsm_->EAMExtentsAddressed(), 16224);
  EXPECT_EQ(fsm_->EAMPagesAddressed(), 129792);
  std::vector<int64_t> system;
  for (int64_t p = 0; p < 130000; ++p)
    if (fsm_->IsSystemPage(p)) system.push_back(p);
  EXPECT_EQ(system, (std::vector<int64_t>{0, 1, 32448, 64896, 97344, 129792, 129793}));
  EXPECT_EQ(fsm_->EAMPageOfGroup(0), 1);
  EXPECT_EQ(fsm_->EAMPageOfGroup(1), 129793);
}

TEST_F(FreeSpaceTest, FirstAllocationMakesTheMapsAndReturnsPageTwo) {
  Open();
  // An empty file grows by 6 pages: the maps at pages 0 and 1 plus four data pages. Page 2 is
  // handed out first.
  EXPECT_EQ(fsm_->AddPagesStep(), 6);
  EXPECT_EQ(Add(), 2);
  EXPECT_EQ(Total(), 6);
  EXPECT_EQ(LastUsed(), 2);
  EXPECT_EQ(FileSize(), 380u + 6 * 4096);
  const auto pfs = PageBytes(0);
  EXPECT_EQ(get_u16(pfs.data() + 8), ptPFS);
  // 0x07 sets the bits of pages 0, 1 and 2, so the map pages count as used in their own PFS.
  EXPECT_EQ(pfs[40], 0x07);
  EXPECT_EQ(pfs[41], 0x00);
  const auto eam = PageBytes(1);
  EXPECT_EQ(get_u16(eam.data() + 8), ptEAM);
  EXPECT_EQ(eam[40], 0x01);  // extent 0 has pages and free ones
  // Of the new data pages, only page 2 is marked used.
  for (int32_t p = 2; p < 6; ++p) EXPECT_EQ(fsm_->GetPageUsageFromPFS(p), p == 2) << p;
}

TEST_F(FreeSpaceTest, GrowthStepsAndTheFileNeverEndsOnAMapPage) {
  // 54-byte pages: a PFS page every 112 pages, so growing from 103 pages by 10 would end on one.
  Open(54, 8);
  ASSERT_EQ(fsm_->PFSPagesAddressed(), 112);
  std::vector<int32_t> totals;
  int32_t expectedPage = 2;
  // After the first 6 pages the file grows by max(total / 10, 8): 6, 14, and so on up to 94. From
  // 94 the step is 9, giving 103. From 103 it is 10, which would make page 112, a PFS page, the
  // last one, so the file takes 114 pages.
  while (totals.empty() || totals.back() < 114) {
    const int32_t page = Add();
    // Page numbers run on one by one except where a map page is skipped; here 112 is skipped and
    // 113 comes next.
    if (fsm_->IsSystemPage(expectedPage)) ++expectedPage;
    EXPECT_EQ(page, expectedPage++);
    if (totals.empty() || totals.back() != Total()) totals.push_back(Total());
  }
  pm_->ApplyChanges(0);
  EXPECT_EQ(totals,
            (std::vector<int32_t>{6, 14, 22, 30, 38, 46, 54, 62, 70, 78, 86, 94, 103, 114}));
  const auto pfs = PageBytes(112);
  EXPECT_EQ(get_u16(pfs.data() + 8), ptPFS);
  EXPECT_EQ(pfs[40] & 1, 1);  // its own bit
  EXPECT_EQ(FileSize(), 380u + 114 * 54);
}

TEST_F(FreeSpaceTest, TheFifthPageGrowsADefaultFileByOneExtent) {
  Open();
  // Pages 2 to 5 fill the first six pages. The next allocation grows the file by max(6 / 10, 8) =
  // 8, to 14 pages.
  for (int32_t expected = 2; expected <= 5; ++expected) EXPECT_EQ(Add(), expected);
  EXPECT_EQ(Total(), 6);
  EXPECT_EQ(Add(), 6);
  EXPECT_EQ(Total(), 14);
  pm_->ApplyChanges(0);
}

TEST_F(FreeSpaceTest, FreeingTheOnlyPageRemakesTheMapsOnTheNextAllocation) {
  Open();
  const int32_t page = Add();
  pm_->ApplyChanges(0);
  Remove(page);
  // After page 2 is freed, 6 - (-1) - 1 = 6 pages follow the last used one. That is fewer than the
  // step of 8, so the file keeps its six pages.
  EXPECT_EQ(LastUsed(), -1);
  EXPECT_EQ(Total(), 6);
  // 0x03 means only the two map pages stay marked, while the EAM keeps extent 0 at pair value 1.
  EXPECT_EQ(PageBytes(0)[40], 0x03);
  EXPECT_EQ(PageBytes(1)[40], 0x01);
  // Marks in the maps, where no page of the file is described, show whether they are remade.
  for (int32_t mapPage : {0, 1}) pm_->WritePageRegion("\x55", mapPage, 1, 4000);

  // With no page in use, the next allocation starts over. The maps are rewritten, page 2 is
  // returned and the file grows by 8, the step of a six-page file, to 14 pages, even though pages
  // 2 to 5 were free.
  EXPECT_EQ(Add(), 2);
  EXPECT_EQ(Total(), 14);
  EXPECT_EQ(LastUsed(), 2);
  const auto pfs = PageBytes(0);
  EXPECT_EQ(pfs[40], 0x07);
  // Offset 4000 is back to zero, so the whole map pages were remade rather than changed bit by
  // bit.
  EXPECT_EQ(pfs[4000], 0);
  EXPECT_EQ(PageBytes(1)[4000], 0);
  for (int32_t p = 3; p < 14; ++p) EXPECT_FALSE(fsm_->GetPageUsageFromPFS(p)) << p;
  pm_->ApplyChanges(0);
}

TEST_F(FreeSpaceTest, AFreeTailIsCutInWholeSteps) {
  Open();
  for (int i = 0; i < 12; ++i) Add();
  pm_->ApplyChanges(0);
  ASSERT_EQ(Total(), 14);
  ASSERT_EQ(LastUsed(), 13);
  // Each removal commits. The tail after the last used page is 14 - p pages, rising from 1 to 7.
  // Removing page 6 makes it 8, the step of a 14-page file, and the file is cut back to 6 pages.
  for (int32_t p = 13; p >= 6; --p) {
    Remove(p);
    EXPECT_EQ(LastUsed(), p - 1);
    // The step of a 14-page file is 8: the tail is cut once it reaches 8 pages.
    EXPECT_EQ(Total(), p == 6 ? 6 : 14) << p;
  }
  EXPECT_EQ(FileSize(), 380u + 6 * 4096);
  // Freeing a page in the middle leaves the size alone.
  Remove(3);
  EXPECT_EQ(Total(), 6);
  EXPECT_EQ(LastUsed(), 5);
  // The freed middle page is reused before the file grows.
  EXPECT_EQ(Add(), 3);
  pm_->ApplyChanges(0);

  pm_->TruncateDatabase();  // nothing after page 5
  EXPECT_EQ(Total(), 6);
}

TEST_F(FreeSpaceTest, ACutEAMPageCanBeMadeAgain) {
  // 48-byte pages with one-page extents: PFS pages every 64 pages, an EAM page of its own at 32.
  Open(48, 1);
  ASSERT_EQ(fsm_->EAMPageOfGroup(1), 32);
  std::vector<int32_t> pages;
  while (Total() <= 40) pages.push_back(Add());
  pm_->ApplyChanges(0);
  // Removing pages from the top until the file is cut to 32 pages or fewer also drops page 32, the
  // EAM page, with the tail.
  while (Total() > 32) {
    Remove(pages.back());
    pages.pop_back();
  }
  EXPECT_FALSE(PageBytes(0)[40 + 4] & 1);  // page 32's bit went with the page
  while (Total() <= 40) Add();
  pm_->ApplyChanges(0);
  // Growing again rewrites page 32 as an EAM page and marks it used.
  EXPECT_EQ(get_u16(PageBytes(32).data() + 8), ptEAM);
  EXPECT_TRUE(fsm_->GetPageUsageFromPFS(32));
}

TEST_F(FreeSpaceTest, TruncateDatabaseCutsEverythingAfterTheLastUsedPage) {
  Open();
  for (int i = 0; i < 12; ++i) Add();
  pm_->ApplyChanges(0);
  // Five removals in one commit leave pages 9 to 13 free. That tail of 5 is under the step of 8,
  // so no cut happens on its own.
  for (int32_t p = 13; p >= 9; --p) pm_->RemovePage(0, p);
  pm_->ApplyChanges(0);
  ASSERT_EQ(Total(), 14);
  // Truncation ignores the step and keeps pages 0 to 8, because 8 is the last used page.
  pm_->TruncateDatabase();
  EXPECT_EQ(Total(), 9);
  EXPECT_EQ(FileSize(), 380u + 9 * 4096);
}

TEST_F(FreeSpaceTest, UsageErrors) {
  Open();
  const int32_t page = Add();
  Add();
  pm_->ApplyChanges(0);
  Remove(page);
  std::string message;
  // Removing an already freed page is accepted here; it only fails when the changes are applied.
  pm_->RemovePage(0, page);
  EXPECT_EQ(NativeErrorOf([&] { pm_->ApplyChanges(0); }, &message), 30427);
  EXPECT_EQ(message, "Page: 2 already free");
  // Page 40 lies past the end of the six-page file.
  EXPECT_EQ(NativeErrorOf([&] { fsm_->FreePage(40); }, &message), 30430);
  EXPECT_EQ(message, "Page: 40 cannot be addressed. TotalPageCount=6");
  // A negative page number gets the same out-of-range error.
  EXPECT_EQ(NativeErrorOf([&] { fsm_->GetPageUsageFromPFS(-1); }), 30430);
  // Page 1 is group 0's EAM page.
  EXPECT_EQ(NativeErrorOf([&] { fsm_->CheckPageNoForSystemPages(1); }, &message), 30434);
  EXPECT_EQ(message, "Cannot delete PFS or EAM page. PageNo=1");
}

TEST_F(FreeSpaceTest, AMapPageOfTheWrongTypeIsReported) {
  Open();
  Add();
  pm_->ApplyChanges(0);
  uint8_t type[2];
  put_u16(type, ptEmpty);
  // Overwrites the page type at byte 8 of the PFS page with ptEmpty.
  pm_->WritePageRegion(type, 0, 2, 8);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { Add(); }, &message), 30423);
  EXPECT_EQ(message, "Wrong page type. Found 'Empty Page', but expecting: 'PFS Page'");
  // After that, reading page 2's usage fails with the out-of-range code rather than the type
  // error.
  EXPECT_EQ(NativeErrorOf([&] { fsm_->GetPageUsageFromPFS(2); }), 30430);
}

// Random allocations, removals, commits and cancels, with the maps checked against a plain set
// of pages in use after every commit or cancel.
class FreeSpaceModelTest : public FreeSpaceTest,
                           public ::testing::WithParamInterface<std::tuple<int, int, int>> {
 protected:
  // Mirrors the growth rule: 6 pages for an empty file, otherwise a tenth of the total but at
  // least one extent. For example, 103 pages with 8-page extents give 10, and 14 pages give 8.
  int32_t Step(int32_t total) const { return total == 0 ? 6 : std::max(total / 10, pce_); }

  // Map pages count as used even though the model set never holds them.
  bool Used(int64_t p) const {
    return fsm_->IsSystemPage(p) || used_.count(static_cast<int32_t>(p));
  }

  // The arguments are the page count before the commit or cancel and whether that commit or cancel
  // freed any page. Only when pages were freed must the free tail be shorter than a step.
  void CheckAgainstModel(int32_t totalBeforeFrees, bool freed) {
    const int32_t total = Total();
    const int32_t lastUsed = LastUsed();
    ASSERT_EQ(FileSize(), 380u + static_cast<uint64_t>(total) * pm_->PageSize());
    ASSERT_EQ(lastUsed, used_.empty() ? -1 : *used_.rbegin());
    if (freed) {
      ASSERT_LT(total - lastUsed - 1, Step(totalBeforeFrees));
    }

    const int64_t pfsSpan = fsm_->PFSPagesAddressed();
    for (int64_t first = 0; first < total; first += pfsSpan) {
      const auto pfs = PageBytes(first);
      ASSERT_EQ(get_u16(pfs.data() + 8), ptPFS) << first;
      for (int64_t i = 0; i < pfsSpan; ++i) {
        // Bit i of a span sits in byte 40 + i / 8 at position i % 8. Bits for pages past the end
        // of the file must be clear.
        const bool bit = (pfs[40 + i / 8] >> (i % 8)) & 1;
        ASSERT_EQ(bit, first + i < total && Used(first + i)) << first + i;
      }
    }
    const int64_t extents = fsm_->EAMExtentsAddressed();
    // A cut can end the file before the EAM page of its last group.
    for (int64_t group = 0; fsm_->EAMPageOfGroup(group) < total; ++group) {
      const auto eam = PageBytes(fsm_->EAMPageOfGroup(group));
      ASSERT_EQ(get_u16(eam.data() + 8), ptEAM) << group;
      for (int64_t x = 0; x < extents; ++x) {
        const int64_t firstPage = (group * extents + x) * pce_;
        if (firstPage >= total) break;
        // Two bits per extent, four extents to a byte, starting at byte 40.
        const int pair = (eam[40 + x / 4] >> (2 * (x % 4))) & 3;
        // An extent that runs past the end of the file never counts as all used.
        bool allUsed = firstPage + pce_ <= total;
        bool hasSystemPage = false;
        for (int64_t p = firstPage; p < firstPage + pce_; ++p) {
          allUsed = allUsed && Used(p);
          hasSystemPage = hasSystemPage || fsm_->IsSystemPage(p);
        }
        ASSERT_NE(pair, 2);
        // "Full" must be true. An extent of two or more data pages is exactly full or not; a
        // one-page extent taken from a map group above the last used page keeps pair 1.
        if (pair == 3) {
          ASSERT_TRUE(allUsed) << firstPage;
        }
        // This skips extents that hold a map page, and one-page extents, as the note above allows.
        if (pce_ > 1 && !hasSystemPage && allUsed) {
          ASSERT_EQ(pair, 3) << firstPage;
        }
      }
    }
  }

  // Data pages in use as the maps should see them. Added pages join at once, removed pages leave
  // only on commit, and added pages leave on cancel.
  std::set<int32_t> used_;
  int32_t pce_ = 0;
};

TEST_P(FreeSpaceModelTest, MapsFollowRandomAllocationAndRelease) {
  const auto [pageSize, pce, steps] = GetParam();
  pce_ = pce;
  Open(static_cast<uint16_t>(pageSize), static_cast<uint16_t>(pce));
  // The seed depends on the parameters, so each instantiation replays its own fixed sequence.
  std::mt19937 gen(static_cast<uint32_t>(pageSize * 31 + pce));
  std::vector<int32_t> added;
  std::set<int32_t> removed;
  int checks = 0;
  int grewPastMapPage = 0;
  for (int step = 0; step < steps; ++step) {
    // r picks the action: below 75 (below 20 while shrinking) allocate, below 93 remove, below 97
    // commit, otherwise cancel. A removal with no used page falls through to commit.
    const unsigned r = gen() % 100;
    // Phases of growth and of shrinking, so that the file both extends and gets cut.
    const bool shrinking = (step / 1000) % 2 == 1;
    if (r < (shrinking ? 20u : 75u)) {
      const int32_t total = Total();
      const int32_t lastUsed = LastUsed();
      const int32_t page = Add();
      ASSERT_FALSE(fsm_->IsSystemPage(page));
      ASSERT_FALSE(used_.count(page)) << page;
      ASSERT_LT(page, Total());
      if (Total() != total) {
        // Grown: the page after the last used one, by the step or to reach it, never ending on
        // a map page; only when no page inside the file was free.
        int32_t candidate = lastUsed + 1;
        while (fsm_->IsSystemPage(candidate)) ++candidate;
        // Expected growth is the step, or enough to include the candidate page. It then rises one
        // page at a time while the last page would be a map page.
        int32_t grow = Step(total);
        if (candidate >= total + grow) grow = candidate - total + 1;
        const int32_t byStep = grow;
        while (fsm_->IsSystemPage(total + grow - 1)) ++grow;
        grewPastMapPage += grow != byStep;
        ASSERT_EQ(page, candidate);
        ASSERT_EQ(Total(), total + grow);
        ASSERT_FALSE(fsm_->IsSystemPage(Total() - 1));
        // Growth must not happen while a page inside the file is free. The exception is a file
        // with no used page, where the maps are remade and the file grows anyway.
        if (lastUsed != -1) {
          for (int32_t p = 0; p < total; ++p)
            ASSERT_TRUE(Used(p)) << "free page " << p << " skipped";
        }
      }
      used_.insert(page);
      added.push_back(page);
    } else if (r < 93 && !used_.empty()) {
      // Shrinking phases mostly take the highest page, so that free tails form and get cut.
      int32_t page = -1;
      if (shrinking && gen() % 4 != 0) {
        for (auto top = used_.rbegin(); top != used_.rend() && page < 0; ++top)
          if (!removed.count(*top)) page = *top;
      } else {
        auto it = used_.begin();
        std::advance(it, gen() % used_.size());
        page = *it;
      }
      // A page picked again before a commit is already pending, so RemovePage is called only once
      // for it.
      if (page >= 0 && removed.insert(page).second) pm_->RemovePage(0, page);
    } else if (r < 97) {
      const int32_t totalBefore = Total();
      pm_->ApplyChanges(0);
      // Only now do the pending removals leave the model.
      for (int32_t p : removed) used_.erase(p);
      const bool freed = !removed.empty();
      removed.clear();
      added.clear();
      CheckAgainstModel(totalBefore, freed);
      ++checks;
      if (!used_.empty()) {
        auto it = used_.begin();
        std::advance(it, gen() % used_.size());
        // A random surviving page must still hold the number that Add wrote into it.
        PagePin page = pm_->PinPage(0, *it, ptTableRecord);
        ASSERT_EQ(get_i32(page->Data()), *it);
      }
    } else {
      const int32_t totalBefore = Total();
      pm_->CancelChanges(0);
      // Cancelling undoes this round's allocations. Pending removals are dropped, so those pages
      // stay in the model as used.
      for (int32_t p : added) used_.erase(p);
      const bool freed = !added.empty();
      removed.clear();
      added.clear();
      CheckAgainstModel(totalBefore, freed);
      ++checks;
    }
    // An ASSERT inside the helper only returns from the helper, so the loop stops here after a
    // fatal failure.
    if (HasFatalFailure()) return;
  }
  // Commits and cancels come up about 7 times in 100 steps; this demands more than one in 30.
  EXPECT_GT(checks, steps / 30);
  // Records, as a test property, how many growths had to be extended past a map page.
  RecordProperty("grew_past_map_page", grewPastMapPage);
}

// With 64- and 48-byte pages the PFS spans are short, (64 - 40) * 8 = 192 and 64 pages, so a few
// thousand steps cross map pages and group boundaries. 4096 covers the default layout.
INSTANTIATE_TEST_SUITE_P(PageAndExtentSizes, FreeSpaceModelTest,
                         ::testing::Values(std::make_tuple(64, 3, 4000),
                                           std::make_tuple(64, 8, 4000),
                                           std::make_tuple(48, 1, 3000),
                                           std::make_tuple(4096, 8, 1500)));

}  // namespace
