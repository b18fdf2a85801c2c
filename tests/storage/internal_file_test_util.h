// A fresh database file with an open page manager, for the tests of the internal files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/free_space_manager.h"
#include "storage_test_util.h"

namespace storage_test {

class PageManagerFixture : public ::testing::Test {
 protected:
  // A new file holds no page; it is opened shared, as a connection opens it.
  PageManagerFixture() {
    pm_->CreateAndOpenDatabase(path_, "", 8, 4096);
    pm_->CloseDatabase();
    Reopen();
  }

  // A second page manager on the same file: its handle is another lock owner, as another
  // process would be.
  std::unique_ptr<vod::TVODDiskPageManager> OpenOther() {
    auto other = std::make_unique<vod::TVODDiskPageManager>();
    other->SetRetryPolicies({3, 1}, {3, 1});
    bool multiUser = false, repair = false, readOnly = false;
    other->OpenDatabase(path_, "", multiUser, false, repair, readOnly);
    return other;
  }

  // Reopens the file in this fixture's page manager (nothing cached).
  void Reopen() {
    pm_ = std::make_unique<vod::TVODDiskPageManager>();
    bool multiUser = false, repair = false, readOnly = false;
    pm_->OpenDatabase(path_, "", multiUser, false, repair, readOnly);
  }

  // The pages of a chain, following NextPageNo from the first.
  std::vector<int32_t> Chain(int32_t first, uint16_t type, int32_t session = 0) {
    std::vector<int32_t> pages;
    for (int32_t p = first; p != -1 && pages.size() < 1000;) {
      pages.push_back(p);
      p = pm_->PinPage(session, p, type)->NextPageNo();
    }
    return pages;
  }

  bool InUse(int32_t pageNo) { return pm_->FreeSpaceManager()->GetPageUsageFromPFS(pageNo); }

  TempDir dir_;
  std::string path_ = dir_.File("db.tvd");
  std::unique_ptr<vod::TVODDiskPageManager> pm_ = std::make_unique<vod::TVODDiskPageManager>();
};

}  // namespace storage_test
