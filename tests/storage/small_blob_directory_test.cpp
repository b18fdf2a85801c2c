#include "engine/storage/small_blob_directory.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/page.h"
#include "engine/storage/small_blob_page.h"

using namespace vod;

namespace {

// Every page noted is this one: 100 entries of 10 bytes, 32 bytes apart from offset 2.
TEST(SmallBlobDirectory, KnowsEntriesUntilTheGenerationMovesOnOrItIsFull) {
  TVODPage page(4096, 0);
  TVODSmallBlobPage::InitPage(page);
  TVODSmallBlobPage blobs(page);
  const std::vector<uint8_t> value(10, 7);
  for (int i = 0; i < 100; ++i) blobs.AddEntry(0, 10, value);

  TVODSmallBlobDirectory directory;
  EXPECT_FALSE(directory.Find(0, 0, 1));
  const int32_t pages = static_cast<int32_t>(TVODSmallBlobDirectory::kMaxLocations / 100);
  for (int32_t p = 0; p < pages; ++p) directory.Remember(p, blobs, 1);
  for (int32_t p = 0; p < pages; ++p)
    for (uint16_t e = 0; e < 100; ++e) {
      const auto at = directory.Find(p, e, 1);
      ASSERT_TRUE(at) << p << "/" << e;
      EXPECT_EQ(at->Offset, 2 + 32 * e);
      EXPECT_EQ(at->DataSize, 10);
    }
  EXPECT_FALSE(directory.Find(0, 100, 1));    // no such entry on the page
  EXPECT_FALSE(directory.Find(pages, 0, 1));  // a page never seen
  EXPECT_FALSE(directory.Find(-1, 0, 1));

  // Full: it starts over, and what it learns next is kept.
  directory.Remember(pages, blobs, 1);
  EXPECT_FALSE(directory.Find(0, 0, 1));
  EXPECT_TRUE(directory.Find(pages, 99, 1));

  // Learnt under generation 1, unknown under any other.
  EXPECT_FALSE(directory.Find(pages, 99, 2));
  EXPECT_FALSE(directory.Find(pages, 99, 1));
  directory.Remember(3, blobs, 2);
  EXPECT_TRUE(directory.Find(3, 42, 2));

  // A gap in the entry numbers: the removed entry is unknown, the next one moved down.
  blobs.RemoveEntry(5);
  directory.Remember(4, blobs, 2);
  EXPECT_FALSE(directory.Find(4, 5, 2));
  ASSERT_TRUE(directory.Find(4, 6, 2));
  EXPECT_EQ(directory.Find(4, 6, 2)->Offset, 2 + 32 * 5);
}

}  // namespace
