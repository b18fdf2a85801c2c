/*
 * Tests the transacted internal file, which keeps a byte content in a chain of pages of the page
 * manager. The content follows a 10-byte header on the first page, and each page links to the next
 * by its next-page number. Each test makes a file through the fixture's page manager, writes it in
 * session 0 and commits with ApplyChanges. It then checks raw page bytes, the chain shape, the
 * sizes or the native error code raised. Changes stay pending until ApplyChanges or CancelChanges,
 * and the rollback tests depend on that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

#include "engine/storage/byte_io.h"
#include "engine/storage/page.h"
#include "engine/storage/transacted_internal_file.h"
#include "internal_file_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

// Deterministic content: byte i is i*7+seed cut to 8 bits, so with seed 1 byte 40 is 281 mod 256 =
// 25; different seeds give distinguishable contents of equal length.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

class TransactedFileTest : public storage_test::PageManagerFixture {
 protected:
  // Creates the file in ptTableMostUpdated pages for the given session; nothing is committed yet,
  // so callers that inspect pages must call ApplyChanges first.
  TVODInternalDBTransactedAccessFile MakeFile(int32_t session = 0) {
    TVODInternalDBTransactedAccessFile file(*pm_, ptTableMostUpdated);
    file.CreateFile(session);
    return file;
  }
  void Write(TVODInternalDBTransactedAccessFile& file, const std::vector<uint8_t>& bytes,
             TVODCompressionAlgorithm algorithm = TVODCompressionAlgorithm::acaNone) {
    // Writes the whole vector from offset 0 and commits session 0 at once, so every Write leaves
    // committed content that a later CancelChanges cannot undo.
    file.WriteFile(0, bytes.data(), 1, algorithm, static_cast<int32_t>(bytes.size()));
    pm_->ApplyChanges(0);
  }
  // Reads exactly count bytes from the start; asking for more than the current file size raises
  // 30387, as the shrink test shows.
  std::vector<uint8_t> Read(TVODInternalDBTransactedAccessFile& file, int32_t count) {
    std::vector<uint8_t> out(static_cast<std::size_t>(count));
    file.ReadFile(0, out.data(), false, count);
    return out;
  }
};

TEST_F(TransactedFileTest, NewFileHasTheEmptyHeader) {
  auto file = MakeFile();
  pm_->ApplyChanges(0);
  PagePin page = pm_->PinPage(0, file.StartPageNo(), ptTableMostUpdated);
  // A fresh file's header is expected to be exactly these ten bytes, with content space starting
  // right after them.
  const uint8_t expected[10] = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(page->Data(), expected, 10), 0);
  EXPECT_EQ(page->NextPageNo(), -1);
  EXPECT_EQ(file.GetSize(0), 0);
  // Creating again on a file that is already open is refused with 30383.
  EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(0); }), 30383);
}

TEST_F(TransactedFileTest, ContentCrossesPagesAtTheHeaderOffset) {
  auto file = MakeFile();
  const auto bytes = Pattern(9000);
  Write(file, bytes);
  const auto chain = Chain(file.StartPageNo(), ptTableMostUpdated);
  // 9000 content bytes plus the 10-byte header make 9010 bytes; at 4056 data bytes per page that
  // needs 3 pages.
  ASSERT_EQ(chain.size(), 3u);  // ceil(9010 / 4056)
  // Byte i lies on page (i + 10) div 4056 at offset (i + 10) mod 4056.
  for (std::size_t i : {0u, 4045u, 4046u, 8101u, 8102u, 8999u}) {
    // Worked cases: i=4045 maps to 4055, the last byte of page 0; i=4046 maps to 4056, offset 0 of
    // page 1; i=8102 maps to 8112, offset 0 of page 2.
    PagePin page = pm_->PinPage(0, chain[(i + 10) / 4056], ptTableMostUpdated);
    EXPECT_EQ(page->Data()[(i + 10) % 4056], bytes[i]) << i;
  }
  const TVODInternalFileSize size = file.GetFileSize(0);
  EXPECT_EQ(size.StoredSize, 9000);
  EXPECT_EQ(size.ContentSize, 9000);
  // Reopening and opening by the first page number shows the content comes from the committed
  // pages, not from state held in the first object.
  Reopen();
  TVODInternalDBTransactedAccessFile again(*pm_, ptTableMostUpdated);
  again.OpenFile(chain.front());
  EXPECT_EQ(again.ReadContent(0), bytes);
}

TEST_F(TransactedFileTest, ShrinkKeepsTheChainAndGrowingAgainReusesIt) {
  auto file = MakeFile();
  Write(file, Pattern(5000));
  const auto chain = Chain(file.StartPageNo(), ptTableMostUpdated);
  ASSERT_EQ(chain.size(), 2u);

  // Shrinking to 100 bytes keeps both pages linked; only the stored size changes.
  Write(file, Pattern(100, 9));
  EXPECT_EQ(Chain(file.StartPageNo(), ptTableMostUpdated), chain);
  EXPECT_EQ(Read(file, 100), Pattern(100, 9));
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { Read(file, 101); }, &message), 30387);
  // The message carries both the current size and the requested size.
  EXPECT_EQ(message, "Cannot Read internal file. FileSize=100. ReadSize=101");

  // The header is reread so the counters below reflect the committed state before and after
  // regrowing.
  pm_->ReadDBHeader();
  const int32_t lastUsed = pm_->DBHeader().LastUsedPageNo;
  const int32_t total = pm_->DBHeader().TotalPageCount;
  Write(file, Pattern(5000, 3));
  pm_->ReadDBHeader();
  EXPECT_EQ(pm_->DBHeader().LastUsedPageNo, lastUsed);
  // Regrowing to 5000 bytes fits the kept two-page chain, so neither LastUsedPageNo nor
  // TotalPageCount moves.
  EXPECT_EQ(pm_->DBHeader().TotalPageCount, total);
  EXPECT_EQ(Chain(file.StartPageNo(), ptTableMostUpdated), chain);
  EXPECT_EQ(file.ReadContent(0), Pattern(5000, 3));

  // Beyond what the chain holds, pages are added at its end.
  Write(file, Pattern(9000, 4));
  const auto longer = Chain(file.StartPageNo(), ptTableMostUpdated);
  ASSERT_EQ(longer.size(), 3u);
  // The first two pages of the longer chain are the old chain; only the third is new.
  EXPECT_TRUE(std::equal(chain.begin(), chain.end(), longer.begin()));
  EXPECT_EQ(file.ReadContent(0), Pattern(9000, 4));
}

TEST_F(TransactedFileTest, CompressedContentIsStoredSmaller) {
  auto file = MakeFile();
  std::vector<uint8_t> text;
  // 400 copies of a 32-character sentence give 12800 highly repetitive bytes, which zlib is
  // expected to shrink.
  for (int i = 0; i < 400; ++i)
    for (char c : std::string("Field definitions repeat a lot. ")) text.push_back(c);
  Write(file, text, TVODCompressionAlgorithm::acaZLIB);
  const TVODInternalFileSize size = file.GetFileSize(0);
  EXPECT_EQ(size.CompressionAlgorithm, TVODCompressionAlgorithm::acaZLIB);
  EXPECT_EQ(size.ContentSize, static_cast<int32_t>(text.size()));
  EXPECT_LT(size.StoredSize, size.ContentSize);
  EXPECT_EQ(file.ReadContent(0), text);
  // A partial read of a compressed file returns the decompressed prefix, not stored bytes.
  EXPECT_EQ(Read(file, 33), std::vector<uint8_t>(text.begin(), text.begin() + 33));

  // Damaged compressed bytes are reported, not returned.
  {
    PagePin page = pm_->PinPage(0, file.StartPageNo(), ptTableMostUpdated);
    // Overwrites 8 bytes at offset 12, inside the stored compressed data just past the 10-byte
    // header; MarkDirty is needed so the manager treats the pinned page as changed.
    std::memset(page->Data() + 12, 0x5A, 8);
    page->MarkDirty();
  }
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { file.ReadContent(0); }, &message), 20189);
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(message.rfind("Table file decompression error. Possible table corruption (", 0), 0u);
}

TEST_F(TransactedFileTest, ClosedFileNamesTheOperation) {
  // The file is constructed but never created or opened.
  TVODInternalDBTransactedAccessFile file(*pm_, ptTableMetaData);
  uint8_t byte = 0;
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"SetSize", [&] { file.SetFileSize(0, 1, TVODCompressionAlgorithm::acaNone, 1); }},
      {"GetSize", [&] { file.GetSize(0); }},
      {"ReadFile", [&] { file.ReadFile(0, &byte, false, 1); }},
      {"WriteFile", [&] { file.WriteFile(0, &byte, 0, TVODCompressionAlgorithm::acaNone, 1); }},
      {"LockFile", [&] { file.LockFile(); }},
      {"UnlockFile", [&] { file.UnlockFile(); }},
  };
  for (const auto& [name, call] : cases) {
    std::string message;
    // Each of the six operations raises 30389 and names itself inside the message.
    EXPECT_EQ(NativeErrorOf(call, &message), 30389) << name;
    EXPECT_EQ(message, "Cannot perform this operation (" + name + ") on closed internal file");
  }
  // InitFileHeader on a closed file raises a different code, 20301.
  EXPECT_EQ(NativeErrorOf([&] { file.InitFileHeader(0); }), 20301);
}

TEST_F(TransactedFileTest, BrokenChainIsAnErrorNotAShortContent) {
  auto file = MakeFile();
  // 6000 bytes plus the header need two pages; cutting the first page's link hides the second.
  Write(file, Pattern(6000));
  {
    PagePin first = pm_->PinPage(0, file.StartPageNo(), ptTableMostUpdated);
    first->SetNextPageNo(-1);
    first->MarkDirty();
  }
  // A missing page is reported as error 30388 instead of returning the bytes found so far.
  EXPECT_EQ(NativeErrorOf([&] { file.ReadContent(0); }), 30388);
  std::string message;
  EXPECT_EQ(
      NativeErrorOf([&] { file.SetFileSize(0, 7000, TVODCompressionAlgorithm::acaNone, 7000); },
                    &message),
      20300);
  // Growing over the broken link fails when page index 1 cannot be reached.
  EXPECT_EQ(message,
            "Error getting 1-th table file page. Probably database is corrupted and needs "
            "repair.");
}

TEST_F(TransactedFileTest, DeleteFreesTheChainAndStopsOnACycle) {
  auto file = MakeFile();
  Write(file, Pattern(9000));
  const auto chain = Chain(file.StartPageNo(), ptTableMostUpdated);
  // Deleting closes the file; the pages are only seen free after the changes are applied.
  file.DeleteFile(0);
  EXPECT_FALSE(file.IsOpen());
  pm_->ApplyChanges(0);
  for (int32_t p : chain) EXPECT_FALSE(InUse(p)) << p;

  auto looped = MakeFile();
  Write(looped, Pattern(5000));
  const auto pages = Chain(looped.StartPageNo(), ptTableMostUpdated);
  {
    PagePin last = pm_->PinPage(0, pages.back(), ptTableMostUpdated);
    // Linking the last page back to the first makes a cycle, committed at the next line.
    last->SetNextPageNo(pages.front());
    last->MarkDirty();
  }
  pm_->ApplyChanges(0);
  // Deletion detects the cycle and raises 20300 instead of walking it forever; CancelChanges then
  // drops whatever the failed delete had pending.
  EXPECT_EQ(NativeErrorOf([&] { looped.DeleteFile(0); }), 20300);
  pm_->CancelChanges(0);
}

TEST_F(TransactedFileTest, CancelledWriteLeavesTheCommittedContent) {
  auto file = MakeFile();
  Write(file, Pattern(300));
  const auto other = Pattern(7000, 5);
  file.WriteFile(0, other.data(), 0, TVODCompressionAlgorithm::acaNone, 7000);
  // The uncommitted 7000-byte write is already visible to its own session.
  EXPECT_EQ(file.GetSize(0), 7000);
  pm_->CancelChanges(0);
  // Cancelling returns to the content committed by the earlier Write.
  EXPECT_EQ(file.ReadContent(0), Pattern(300));
}

TEST_F(TransactedFileTest, InitFileHeaderRebuildsADamagedFirstPage) {
  auto file = MakeFile();
  Write(file, Pattern(50));
  {
    PagePin page = pm_->PinPage(0, file.StartPageNo(), ptTableMostUpdated);
    // Giving the first page another page type makes reads of the header fail with 20153.
    page->SetPageType(ptTableRecord);
    page->MarkDirty();
  }
  pm_->ApplyChanges(0);
  EXPECT_EQ(NativeErrorOf([&] { file.GetSize(0); }), 20153);
  file.InitFileHeader(0);
  pm_->ApplyChanges(0);
  // IgnoreCRCErrors is false once InitFileHeader has returned.
  EXPECT_FALSE(pm_->IgnoreCRCErrors());
  // After rebuilding, the file is empty but usable again, as the following write and read show.
  EXPECT_EQ(file.GetSize(0), 0);
  Write(file, Pattern(20));
  EXPECT_EQ(file.ReadContent(0), Pattern(20));
}

TEST_F(TransactedFileTest, FileLockIsTheFirstPageHeaderByte) {
  auto file = MakeFile();
  pm_->ApplyChanges(0);
  // A second page manager over the same database plays the other user of the file.
  auto other = OpenOther();
  TVODInternalDBTransactedAccessFile seen(*other, ptTableMostUpdated);
  seen.OpenFile(file.StartPageNo());
  ASSERT_TRUE(file.LockFile());
  // The lock is a byte lock on byte 0 of the file's first page, visible to the other manager.
  EXPECT_TRUE(other->IsPageByteLocked(file.StartPageNo(), 0));
  // The other manager cannot take the lock until the first one unlocks.
  EXPECT_FALSE(seen.LockFile());
  EXPECT_TRUE(file.UnlockFile());
  EXPECT_TRUE(seen.LockFile());
  EXPECT_TRUE(seen.UnlockFile());
}

}  // namespace
