/*
 * Tests the stream that stores a value in an underlying stream, either raw or cut into blocks that
 * are each compressed behind a 20-byte header, and keeps a descriptor of block count and size.
 * Helpers write a value through one stream object, then reopen the stored bytes with the returned
 * descriptor and read them back, often after patching headers or limiting the underlying stream.
 * The tests fix the header layout, which operations rewrite stored blocks, and the error code and
 * message for each kind of damage or failure. They also show how a repairing open shortens the
 * value to its sound blocks.
 */
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/engine_crc32.h"
#include "engine/storage/vod_exception.h"
#include "tests/storage/compression_samples.h"

namespace vod {
namespace {

using Alg = TVODCompressionAlgorithm;
using Header = TVODCompressedStreamBlockHeader;

// Only the fields the tests vary are set; block count and size are read back from the stream's own
// descriptor after writing.
TVODBLOBDescriptor descriptor(Alg algorithm, uint8_t mode, int32_t block_size, int64_t start = 0) {
  TVODBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  d.BlockSize = block_size;
  d.StartPosition = start;
  return d;
}

struct Stored {
  std::vector<uint8_t> bytes;
  TVODBLOBDescriptor descriptor;
};

// Writes a new value in pieces of the given size (all at once when 0).
Stored write_value(const TVODBLOBDescriptor& d, const std::vector<uint8_t>& data,
                   std::size_t piece = 0, std::vector<uint8_t> prefix = {}) {
  // Prefix bytes stand before the value so that a StartPosition past them can be checked. The
  // third constructor argument is true here, for a new value, and the fourth, the repair flag, is
  // false.
  TVODMemoryStream stored(std::move(prefix));
  TVODCompressedBLOBStream blob(stored, d, true, false);
  // Taking the max with 1 keeps the step from being zero.
  if (piece == 0) piece = std::max<std::size_t>(data.size(), 1);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const auto n = static_cast<int64_t>(std::min(piece, data.size() - at));
    EXPECT_EQ(blob.Write(data.data() + at, n), n);
  }
  // The descriptor is taken after all writes, because writing updates its block count and size.
  return {stored.Memory(), blob.BLOBDescriptor()};
}

// Reads from position 0 in pieces of the given size and checks that each read returns its full
// count.
std::vector<uint8_t> read_all(TVODCompressedBLOBStream& blob, std::size_t piece = 0) {
  std::vector<uint8_t> out(static_cast<std::size_t>(blob.GetSize()));
  if (piece == 0) piece = std::max<std::size_t>(out.size(), 1);
  blob.SetPosition(0);
  for (std::size_t at = 0; at < out.size(); at += piece) {
    const auto n = static_cast<int64_t>(std::min(piece, out.size() - at));
    EXPECT_EQ(blob.Read(out.data() + at, n), n);
  }
  return out;
}

// Follows OffsetToNextHeader from header to header and trusts each offset, so it is only used on
// bytes whose first count headers are intact.
std::vector<Header> headers_of(const std::vector<uint8_t>& bytes, int64_t start, int count) {
  std::vector<Header> headers;
  for (int64_t at = start; count-- > 0;) {
    headers.push_back(Header::Decode(bytes.data() + at));
    at += headers.back().OffsetToNextHeader;
  }
  return headers;
}

// Expects an engine error with this code whose text starts as given.
void expect_error(const std::function<void()>& action, int code, const std::string& text) {
  // Any other exception type escapes and fails the test. Only the start of Text() is compared, so
  // positions and sizes at the end need not be known.
  try {
    action();
    ADD_FAILURE() << "no error, expected " << code;
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), code) << e.what();
    EXPECT_EQ(e.Text().substr(0, text.size()), text);
  }
}

class BlobOfThreeBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    // 250000 bytes in 102400-byte blocks give blocks of 102400, 102400 and 250000 - 204800 = 45200
    // bytes.
    data = test::french_text(250000, 21);
    stored = write_value(descriptor(Alg::acaZLIB, 6, 102400), data);
  }
  std::vector<uint8_t> data;
  Stored stored;
};

TEST_F(BlobOfThreeBlocks, IsCutIntoBlocksBehindHeaders) {
  EXPECT_EQ(stored.descriptor.NumBlocks, 3);
  EXPECT_EQ(stored.descriptor.UncompressedSize, 250000);
  const auto headers = headers_of(stored.bytes, 0, 3);
  const int32_t sizes[] = {102400, 102400, 45200};
  int64_t compressed = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(headers[i].UncompressedSize, sizes[i]);
    // Each header is 20 bytes and points just past its own compressed data, so three headers add
    // 60 bytes to the sum of compressed sizes.
    EXPECT_EQ(headers[i].OffsetToNextHeader, 20 + headers[i].CompressedSize);
    EXPECT_EQ(headers[i].Crc32, EngineCrc32(data.data() + i * 102400, sizes[i]));
    compressed += headers[i].CompressedSize;
  }
  EXPECT_EQ(static_cast<int64_t>(stored.bytes.size()), 60 + compressed);

  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
  EXPECT_EQ(blob.GetSize(), 250000);
  // Pieces of 70001 bytes cross block boundaries.
  EXPECT_EQ(read_all(blob, 70001), data);
  // The rate counts compressed data alone, without headers, while CompressedSize() is the whole
  // stored length.
  EXPECT_DOUBLE_EQ(blob.CompressionRate(), (1.0 - compressed / 250000.0) * 100.0);
  EXPECT_EQ(blob.CompressedSize(), static_cast<int64_t>(stored.bytes.size()));
}

TEST_F(BlobOfThreeBlocks, AppendingRewritesTheLastBlockOnly) {
  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
  // third is the byte offset of block 2's header: two headers plus the compressed data of the
  // first two blocks.
  const auto third = static_cast<long>(20 + headers_of(stored.bytes, 0, 2)[0].CompressedSize + 20 +
                                       headers_of(stored.bytes, 0, 2)[1].CompressedSize);
  blob.Seek(0, TSeekOrigin::soEnd);
  const std::vector<uint8_t> tail = {'F', 'I', 'N', ' ', 'D', 'U', ' ', 'M', 'O', 'I'};
  EXPECT_EQ(blob.Write(tail.data(), 10), 10);
  EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, 3);
  EXPECT_EQ(blob.BLOBDescriptor().UncompressedSize, 250010);
  const auto& now = again.Memory();
  // The 10 appended bytes fit in the last block, so only that block's bytes change and it grows to
  // 45210.
  EXPECT_TRUE(std::equal(stored.bytes.begin(), stored.bytes.begin() + third, now.begin()));
  EXPECT_EQ(headers_of(now, 0, 3)[2].UncompressedSize, 45210);

  auto expected = data;
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(read_all(blob), expected);
}

TEST_F(BlobOfThreeBlocks, TruncatingToWholeBlocksKeepsTheStoredBytes) {
  for (int64_t size : {int64_t{102400}, int64_t{0}}) {
    TVODMemoryStream again(stored.bytes);
    TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
    // Cutting at a block boundary only lowers NumBlocks: the stored bytes are left alone, and the
    // position of 200000 is pulled back to the new size.
    blob.SetPosition(200000);
    blob.SetSize(size);
    EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, size / 102400);
    EXPECT_EQ(blob.GetPosition(), size);
    EXPECT_EQ(again.Memory(), stored.bytes);

    TVODMemoryStream reread(again.Memory());
    TVODCompressedBLOBStream value(reread, blob.BLOBDescriptor(), false, false);
    EXPECT_EQ(read_all(value), std::vector<uint8_t>(data.begin(), data.begin() + size));
  }
}

TEST_F(BlobOfThreeBlocks, TruncatingInsideABlockRewritesItAndEndsTheStoredBytes) {
  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
  // 150000 falls in block 1, which is recompressed as 150000 - 102400 = 47600 bytes, and the
  // underlying stream ends right after it.
  blob.SetSize(150000);
  EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, 2);
  const auto headers = headers_of(again.Memory(), 0, 2);
  EXPECT_EQ(headers[1].UncompressedSize, 47600);
  EXPECT_EQ(headers[1].Crc32, EngineCrc32(data.data() + 102400, 47600));
  EXPECT_EQ(again.GetSize(), 20 + headers[0].CompressedSize + 20 + headers[1].CompressedSize);
  EXPECT_EQ(read_all(blob), std::vector<uint8_t>(data.begin(), data.begin() + 150000));
}

TEST_F(BlobOfThreeBlocks, AWrongChecksumIsReported) {
  const auto headers = headers_of(stored.bytes, 0, 2);
  const std::size_t second = 20 + headers[0].CompressedSize;
  // Header bytes 8 to 11 hold the block's CRC-32, so flipping one bit makes block 1 fail while
  // block 0 still reads.
  stored.bytes[second + 8] ^= 0x40;  // Crc32 of block 1
  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
  std::vector<uint8_t> out(250000);
  EXPECT_EQ(blob.Read(out.data(), 1000), 1000);  // block 0 is sound
  const auto actual = static_cast<int32_t>(EngineCrc32(data.data() + 102400, 102400));
  const auto claimed = static_cast<int32_t>(headers[1].Crc32 ^ 0x40);
  expect_error(
      [&] { blob.Read(out.data(), 250000); }, 10089,
      fmt::sprintf("Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", actual, claimed));
}

TEST(BlobStream, UncompressedValueIsStoredUnchangedWithoutBlocks) {
  const auto data = test::random_bytes(5000, 22);
  const std::vector<uint8_t> prefix = {1, 2, 3, 4, 5, 6, 7};
  // With no compression the value is stored raw after the 7-byte prefix, at StartPosition 7, with
  // no headers and no blocks.
  const auto stored = write_value(descriptor(Alg::acaNone, 0, 102400, 7), data, 999, prefix);
  EXPECT_EQ(stored.descriptor.NumBlocks, 0);
  EXPECT_EQ(stored.descriptor.UncompressedSize, 5000);
  EXPECT_EQ(std::vector<uint8_t>(stored.bytes.begin() + 7, stored.bytes.end()), data);
  EXPECT_EQ(std::vector<uint8_t>(stored.bytes.begin(), stored.bytes.begin() + 7), prefix);

  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
  EXPECT_EQ(read_all(blob, 123), data);
  EXPECT_EQ(blob.CompressionRate(), 0);
  // Uncompressed values may be overwritten in place; SetSize cuts the underlying stream.
  blob.SetPosition(10);
  EXPECT_EQ(blob.Write("xyz", 3), 3);
  blob.SetSize(100);
  // Size 100 after a start of 7 leaves 107 bytes. 'y' is the second written byte, at value offset
  // 11, so it lands at 7 + 11.
  EXPECT_EQ(again.GetSize(), 107);
  EXPECT_EQ(again.Memory()[7 + 11], 'y');
  EXPECT_EQ(blob.BLOBDescriptor().UncompressedSize, 100);
}

TEST(BlobStream, RoundTripsEveryAlgorithmAtBlockBoundaries) {
  const std::size_t block = 1000;
  for (Alg algorithm : {Alg::acaZLIB, Alg::acaBZIP, Alg::acaPPM}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, block, block + 1, 2 * block + 500}) {
      for (std::size_t piece : {std::size_t{0}, std::size_t{333}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(algorithm)) + " size " + std::to_string(size) +
                     " piece " + std::to_string(piece));
        const auto data = test::french_text(size, static_cast<uint32_t>(size));
        const auto stored = write_value(descriptor(algorithm, 2, static_cast<int32_t>(block), 3),
                                        data, piece, {9, 9, 9});
        // Sizes 0, 1, 1000, 1001 and 2500 need 0, 1, 1, 2 and 3 blocks of 1000.
        EXPECT_EQ(stored.descriptor.NumBlocks, static_cast<int64_t>((size + block - 1) / block));
        TVODMemoryStream again(stored.bytes);
        TVODCompressedBLOBStream blob(again, stored.descriptor, false, false);
        EXPECT_EQ(read_all(blob, 77), data);
        // Reading at a position in the last block, and past the end.
        if (size > 1) {
          uint8_t byte = 0;
          EXPECT_EQ(blob.Seek(-1, TSeekOrigin::soEnd), static_cast<int64_t>(size) - 1);
          EXPECT_EQ(blob.Read(&byte, 5), 1);
          EXPECT_EQ(byte, data.back());
          EXPECT_EQ(blob.Read(&byte, 5), 0);
        }
        // A seek before the start is not refused; it reports -1.
        EXPECT_EQ(blob.Seek(-1, TSeekOrigin::soBeginning), -1);
      }
    }
  }
}

TEST(BlobStream, WritesOnlyExtendAndGapsAreZeros) {
  TVODMemoryStream stored;
  TVODCompressedBLOBStream blob(stored, descriptor(Alg::acaZLIB, 1, 1000), true, false);
  const auto data = test::french_text(1500, 23);
  ASSERT_EQ(blob.Write(data.data(), 1500), 1500);
  const auto before = stored.Memory();
  blob.SetPosition(100);
  // A compressed value only grows: writing inside it writes nothing and leaves the stored bytes
  // unchanged.
  EXPECT_EQ(blob.Write("abc", 3), 0);
  EXPECT_EQ(stored.Memory(), before);

  // Writing at 2600, past the end at 1500, fills the gap with zeros. SetSize(4200) also extends
  // with zeros, to ceil(4200 / 1000) = 5 blocks.
  blob.SetPosition(2600);
  EXPECT_EQ(blob.Write("end", 3), 3);
  blob.SetSize(4200);
  EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, 5);
  auto expected = data;
  expected.resize(2600);
  expected.insert(expected.end(), {'e', 'n', 'd'});
  expected.resize(4200);
  EXPECT_EQ(read_all(blob), expected);
}

TEST(BlobStream, DefaultBlockSizeFollowsTheModeAndZeroFieldsAreRefused) {
  const struct {
    uint8_t mode;
    int32_t block;
  } cases[] = {{0, 102400},  {1, 524288},  {3, 524288}, {4, 1048576},
               {6, 1048576}, {7, 1572864}, {9, 1572864}};
  for (const auto& c : cases) {
    TVODMemoryStream stored;
    // With a block size of 0 the mode decides: 102400 for mode 0, 524288 for 1 and 3, 1048576 for
    // 4 and 6, and 1572864 for 7 and 9.
    TVODCompressedBLOBStream blob(stored, descriptor(Alg::acaZLIB, c.mode, 0), true, false);
    EXPECT_EQ(blob.BlockSize(), c.block) << int{c.mode};
  }
  expect_error([] { CheckBLOBBlockSize(0); }, 20149, "Stream block size = 0 is not allowed");
  CheckBLOBBlockSize(102400);
  TVODMemoryStream stored;
  // An explicit negative block size is refused when the stream is built.
  expect_error(
      [&] { TVODCompressedBLOBStream(stored, descriptor(Alg::acaZLIB, 1, -5), true, false); },
      20149, "Stream block size = -5 is not allowed");
}

class DamagedBlob : public ::testing::Test {
 public:
  void SetUp() override {
    data = test::french_text(2500, 24);
    stored = write_value(descriptor(Alg::acaZLIB, 6, 1000), data);
    headers = headers_of(stored.bytes, 0, 3);
  }
  // Writes a 32-bit value lowest byte first, the order in which header fields are stored.
  void patch32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) stored.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Offset of block i's header, found by adding 20 plus the compressed size of each earlier block.
  std::size_t block_at(int i) const {
    std::size_t at = 0;
    for (int k = 0; k < i; ++k) at += 20 + headers[k].CompressedSize;
    return at;
  }
  void open_and_read(bool repair = false) {
    TVODMemoryStream again(stored.bytes);
    TVODCompressedBLOBStream blob(again, stored.descriptor, false, repair);
    read_all(blob);
  }
  std::vector<uint8_t> data;
  Stored stored;
  std::vector<Header> headers;
};

TEST_F(DamagedBlob, MissingBlocksAreAnErrorUnlessRepairing) {
  // A fourth block needs at least one more 20-byte header past the stored bytes. Repairing drops
  // the missing block and keeps the three real ones.
  stored.descriptor.NumBlocks = 4;
  const auto size = static_cast<int64_t>(stored.bytes.size());
  expect_error(
      [&] { open_and_read(); }, 10082,
      fmt::sprintf("Stream size = %d too small. Should be at least = %d", size, size + 20));
  TVODMemoryStream again(stored.bytes);
  TVODCompressedBLOBStream blob(again, stored.descriptor, false, true);
  EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, 3);
  EXPECT_EQ(read_all(blob), data);
}

TEST_F(DamagedBlob, HeadersThatPointNowhereAreRefusedOrCutWhenRepairing) {
  // Offset 0 would read block 1 forever; an offset past the end would send appends there.
  const struct {
    int block;
    uint32_t low, high;
    int64_t blocks_repaired;
  } cases[] = {{1, 0, 0, 1}, {2, 0, 0x00FF0300, 2}, {2, 19, 0, 2}};
  for (const auto& c : cases) {
    SetUp();
    patch32(block_at(c.block) + 12, c.low);
    patch32(block_at(c.block) + 16, c.high);
    expect_error([&] { open_and_read(); }, 10083, "Cannot set stream position to ");
    TVODMemoryStream again(stored.bytes);
    TVODCompressedBLOBStream blob(again, stored.descriptor, false, true);
    EXPECT_EQ(blob.BLOBDescriptor().NumBlocks, c.blocks_repaired);
    EXPECT_EQ(read_all(blob),
              std::vector<uint8_t>(data.begin(), data.begin() + 1000 * c.blocks_repaired));
  }
  // A negative StartPosition has its own code, 10080.
  stored.descriptor.StartPosition = -1;
  expect_error([&] { open_and_read(); }, 10080, "Cannot set stream position to -1.");
}

TEST_F(DamagedBlob, ReadingABrokenBlockNamesWhatFailed) {
  const struct {
    const char* name;
    std::function<void(DamagedBlob&)> damage;
    int code;
    std::string text;
  } cases[] = {
      {"compressed size beyond the stream",
       [](DamagedBlob& t) { t.patch32(t.block_at(2), 0x7FFFFFFF); }, 10086,
       "Cannot read from stream. Position = "},
      {"damaged compressed data",
       [](DamagedBlob& t) { t.stored.bytes[t.block_at(1) + 20 + 10] ^= 0x55; }, 10087,
       "Decompress buffer failed. CompAlg = 1, InSize = "},
      {"uncompressed size larger than the data",
       [](DamagedBlob& t) { t.patch32(t.block_at(2) + 4, 505); }, 10088,
       "Decompress buffer failed. UncompSize = 500, Header.UncompSize = 505"},
      {"data longer than its header says",
       [](DamagedBlob& t) { t.patch32(t.block_at(1) + 4, 900); }, 10087,
       "Decompress buffer failed. CompAlg = 1, InSize = "},
  };
  // Header bytes 0 to 3 hold the compressed size and 4 to 7 the uncompressed size. Block 2 is the
  // last, with 2500 - 2000 = 500 bytes, so a claim of 505 is reported as a size mismatch. Block 1
  // claiming 900 of its 1000 bytes fails in decompression instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.damage(*this);
    expect_error([&] { open_and_read(); }, c.code, c.text);
  }
}

TEST(BlobStream, AShortBlockInsideTheValueEndsTheRead) {
  // Two values of one block each, the first shorter than the block size, stored back to back.
  const auto d = descriptor(Alg::acaZLIB, 6, 1000);
  // The first value's only block holds 500 bytes, less than the 1000-byte block size.
  auto bytes = write_value(d, test::french_text(500, 26)).bytes;
  const auto second = write_value(d, test::french_text(1000, 27)).bytes;
  bytes.insert(bytes.end(), second.begin(), second.end());
  auto joined = d;
  joined.NumBlocks = 2;
  TVODMemoryStream stored(bytes);
  TVODCompressedBLOBStream blob(stored, joined, false, false);
  // The size comes from the headers as 500 + 1000, but a short block before the last one stops
  // reading at 500 with an error.
  EXPECT_EQ(blob.GetSize(), 1500);
  std::vector<uint8_t> out(1500);
  expect_error([&] { blob.Read(out.data(), 1500); }, 10090, "Cannot read from stream. ReadSize = 0");
  EXPECT_EQ(blob.GetPosition(), 500);
}

TEST(BlobStream, UncompressedValueShorterThanItsDescriptor) {
  auto d = descriptor(Alg::acaNone, 0, 102400);
  d.UncompressedSize = 50;
  TVODMemoryStream stored(std::vector<uint8_t>(40, 7));
  // A raw value needs UncompressedSize bytes after its start; with repair, the size is cut to the
  // 40 bytes present.
  expect_error([&] { TVODCompressedBLOBStream(stored, d, false, false); }, 10081,
               "Stream size = 40 too small. Should be at least = 50");
  TVODCompressedBLOBStream repaired(stored, d, false, true);
  EXPECT_EQ(repaired.GetSize(), 40);
}

// An underlying stream that takes at most Capacity bytes and may refuse to change its size.
class CappedStream : public TVODMemoryStream {
 public:
  int64_t Capacity = INT64_MAX;
  bool RefuseSetSize = false;
  int64_t Write(const void* buffer, int64_t count) override {
    // Writes at most up to Capacity and returns the shortened count, so the blob stream sees a
    // partial write.
    return TVODMemoryStream::Write(buffer, std::clamp<int64_t>(Capacity - GetPosition(), 0, count));
  }
  void SetSize(int64_t size) override {
    if (!RefuseSetSize) TVODMemoryStream::SetSize(size);
  }
};

TEST(BlobStream, FailuresOfTheUnderlyingStreamAreReported) {
  const auto data = test::random_bytes(1500, 25);
  const std::string write_text = "Cannot write to stream. Position = ";
  {
    CappedStream stored;
    stored.Capacity = 10;
    TVODCompressedBLOBStream blob(stored, descriptor(Alg::acaZLIB, 1, 1000), true, false);
    // A capacity of 10 is too small for the first 20-byte header.
    expect_error([&] { blob.Write(data.data(), 1500); }, 10100, write_text);
  }
  {
    CappedStream stored;
    stored.Capacity = 30;
    TVODCompressedBLOBStream blob(stored, descriptor(Alg::acaZLIB, 1, 1000), true, false);
    // A capacity of 30 takes the header but stops the block's data at position 20.
    expect_error([&] { blob.Write(data.data(), 1500); }, 10101,
                 "Cannot write to stream. Position = 20, Stream size = 30, Block size = ");
  }
  // Cutting inside block 1: the stream must shrink to its header and take it again.
  const auto stored_value = write_value(descriptor(Alg::acaZLIB, 1, 1000), data);
  // block1 is where block 1's header starts. SetSize(1200) falls inside that block, so the stream
  // is cut back to block1 before the block is rewritten.
  const auto block1 = 20 + headers_of(stored_value.bytes, 0, 1)[0].CompressedSize;
  const struct {
    int64_t capacity;
    bool refuse;
    int code;
    std::string text;
  } cases[] = {
      {INT64_MAX, true, 10093,
       fmt::sprintf("Invalid stream size = %d. Should be = %d", stored_value.bytes.size(), block1)},
      {block1 + 5, false, 10095, "Error writing to stream"},
      {block1 + 21, false, 10096, "Error writing to stream"}};
  // A refused SetSize leaves the full length in place. A capacity of block1 + 5 fails the header
  // write, and block1 + 21 fails the data after it, each with its own code.
  for (const auto& c : cases) {
    CappedStream stored;
    stored.Write(stored_value.bytes.data(), static_cast<int64_t>(stored_value.bytes.size()));
    stored.Capacity = c.capacity;
    stored.RefuseSetSize = c.refuse;
    TVODCompressedBLOBStream blob(stored, stored_value.descriptor, false, false);
    expect_error([&] { blob.SetSize(1200); }, c.code, c.text);
  }
}

TEST(BlobStream, ACodecThatCannotCompressIsReported) {
  TVODMemoryStream stored;
  TVODCompressedBLOBStream blob(stored, descriptor(Alg::acaBZIP, 0, 1000), true, false);
  // At mode 0 this codec produces no output here, so compressing even 10 bytes fails and nothing
  // reaches the underlying stream.
  expect_error([&] { blob.Write("0123456789", 10); }, 10085,
               "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 10, OutSize = 0");
  EXPECT_EQ(blob.GetSize(), 0);
  EXPECT_EQ(stored.GetSize(), 0);
}

}  // namespace
}  // namespace vod
