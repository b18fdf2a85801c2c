// A memo field compressed with PPM, written and read back through the cursor's blob stream:
// the value is cut into blocks, each block coded by the PPM codec, stored in blob pages, and
// must come back exactly from the file after the database is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/ppmd_codec.h"
#include "engine/table/disk_table_data.h"
#include "tests/storage/compression_samples.h"
#include "tests/table/cursor_test_support.h"

namespace cursor_test {
namespace {

constexpr int kMode = 5;
constexpr int32_t kBlockSize = 4096;
constexpr int kNote = 1;

std::vector<uint8_t> read_note(TVODLocalCursor& c, uint8_t* row) {
  TVODStream& s = c.InternalCreateBlobStream(row, kNote, bomRead);
  std::vector<uint8_t> value(static_cast<std::size_t>(s.GetSize()));
  EXPECT_EQ(s.Read(value.data(), s.GetSize()), s.GetSize());
  c.InternalCloseBLOB(kNote);
  return value;
}

TEST(PpmdBlobField, AValueWrittenThroughTheBlobStreamReadsBackAfterReopening) {
  Database db;
  TVODDatasetFieldDef note = Field("Note", aftMemo);
  note.CompressionAlgorithm = static_cast<uint8_t>(TVODCompressionAlgorithm::acaPPM);
  note.CompressionMode = kMode;
  note.BlockSize = kBlockSize;
  db.CreateTable("Memos", {Field("ID", aftAutoInc), note}, {Index("PK_Memos", {"ID"}, true)});

  // Text, then bytes no model predicts: several whole blocks and a short last one.
  std::vector<uint8_t> value = test::french_text(30000, 21);
  const auto noise = test::random_bytes(5000, 22);
  value.insert(value.end(), noise.begin(), noise.end());
  {
    auto c = db.Open("Memos", "PK_Memos");
    std::vector<uint8_t> row = c->AllocateRecordBuffer();
    c->InternalInitRecord(row.data(), true);
    TVODStream& w = c->InternalCreateBlobStream(row.data(), kNote, bomWrite);
    ASSERT_EQ(w.Write(value.data(), static_cast<int64_t>(value.size())),
              static_cast<int64_t>(value.size()));
    c->InternalInsert();
    c->InternalPost(row.data(), true, nullptr);  // the open stream is closed into the row
    c->FreeRecordBuffer(row.data());
  }

  db.Reopen();
  auto c = db.Open("Memos", "PK_Memos");
  std::vector<uint8_t> row = c->AllocateRecordBuffer();
  c->InternalFirst();
  ASSERT_EQ(c->GetRecordBuffer(row.data(), grmNext), grrOK);

  // The stored bytes are PPM blocks: the first block behind its 20-byte header is exactly what
  // the codec makes of the value's first block size of bytes.
  const TVODStoredBlob stored = c->TableData().BlobManager().GetDirectBlobInfoFromRecordBuffer(
      db.Session().FSessionID, row.data(), kNote);
  EXPECT_EQ(stored.NumBlocks, (static_cast<int32_t>(value.size()) + kBlockSize - 1) / kBlockSize);
  EXPECT_EQ(stored.UncompressedSize, static_cast<int64_t>(value.size()));
  const auto first_block = CompressBuffer(
      TVODCompressionAlgorithm::acaPPM, kMode,
      std::span<const uint8_t>(value.data(), static_cast<std::size_t>(kBlockSize)));
  ASSERT_TRUE(first_block.Ok);
  ASSERT_GE(stored.Data.size(), 20 + first_block.Data.size());
  EXPECT_TRUE(std::equal(first_block.Data.begin(), first_block.Data.end(),
                         stored.Data.begin() + 20));

  EXPECT_TRUE(read_note(*c, row.data()) == value);
  c->FreeRecordBuffer(row.data());
}

}  // namespace
}  // namespace cursor_test
