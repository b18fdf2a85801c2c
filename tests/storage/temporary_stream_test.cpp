#include "engine/storage/temporary_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/storage/compressed_blob_stream.h"
#include "tests/storage/compression_samples.h"

namespace vod {
namespace {

namespace fs = std::filesystem;

// Points the user's temporary folder at a fresh folder for the test.
class TemporaryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) FOldTmp = old;
    char pattern[] = "/tmp/tvx-temp-stream-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    setenv("TMPDIR", FDir.c_str(), 1);
  }
  void TearDown() override {
    if (FOldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", FOldTmp.c_str(), 1);
    fs::remove_all(FDir);
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(FDir)) out.push_back(e.path());
    return out;
  }
  static std::vector<uint8_t> content(TVODStream& s) {
    std::vector<uint8_t> out(static_cast<std::size_t>(s.GetSize()));
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out.data(), s.GetSize()), s.GetSize());
    return out;
  }

  fs::path FDir;
  std::string FOldTmp;
};

TEST_F(TemporaryStreamTest, MovesToAVodFileWhenAWriteWouldPassOneMiBAndDeletesIt) {
  const auto data = test::random_bytes(TVODTemporaryStream::kMemoryLimit + 1, 31);
  try {
    TVODTemporaryStream stream;
    ASSERT_EQ(stream.Write(data.data(), TVODTemporaryStream::kMemoryLimit),
              TVODTemporaryStream::kMemoryLimit);
    EXPECT_FALSE(stream.InFile());
    EXPECT_TRUE(files().empty());

    ASSERT_EQ(stream.Write(data.data() + TVODTemporaryStream::kMemoryLimit, 1), 1);
    EXPECT_TRUE(stream.InFile());
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(files()[0], stream.FileName());
    EXPECT_EQ(stream.FileName().filename().string().substr(0, 3), "VOD");
    EXPECT_EQ(fs::file_size(stream.FileName()), data.size());
    EXPECT_EQ(content(stream), data);
    throw std::runtime_error("leave the scope by an exception");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(files().empty());

  // Growing by SetSize moves it as well.
  TVODTemporaryStream grown;
  grown.SetSize(TVODTemporaryStream::kMemoryLimit * 2);
  EXPECT_TRUE(grown.InFile());
  EXPECT_EQ(content(grown), std::vector<uint8_t>(TVODTemporaryStream::kMemoryLimit * 2, 0));
}

TEST_F(TemporaryStreamTest, StaysInMemoryWhenTemporaryFilesAreDisabled) {
  TVODTemporaryStream stream(true);
  const auto data = test::random_bytes(3 * TVODTemporaryStream::kMemoryLimit, 32);
  ASSERT_EQ(stream.Write(data.data(), static_cast<int64_t>(data.size())),
            static_cast<int64_t>(data.size()));
  EXPECT_FALSE(stream.InFile());
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(content(stream), data);
}

// The same stream rules in memory and in the file.
TEST_F(TemporaryStreamTest, BehavesAlikeInMemoryAndInTheFile) {
  for (bool in_file : {false, true}) {
    SCOPED_TRACE(in_file);
    TVODTemporaryStream stream;
    std::vector<uint8_t> expected;
    if (in_file) {
      expected = test::random_bytes(TVODTemporaryStream::kMemoryLimit + 10, 33);
      stream.Write(expected.data(), static_cast<int64_t>(expected.size()));
      ASSERT_TRUE(stream.InFile());
    }
    const auto base = static_cast<int64_t>(expected.size());
    // A write past the end leaves zeros in the gap.
    EXPECT_EQ(stream.Seek(base + 5, TSeekOrigin::soBeginning), base + 5);
    EXPECT_EQ(stream.Write("abc", 3), 3);
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 'a', 'b', 'c'});
    EXPECT_EQ(stream.GetSize(), base + 8);
    EXPECT_EQ(content(stream), expected);

    EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), base + 5);
    uint8_t two[2];
    EXPECT_EQ(stream.Read(two, 2), 2);
    EXPECT_EQ(two[1], 'b');
    EXPECT_EQ(stream.Seek(-base - 100, TSeekOrigin::soCurrent), -1);
    EXPECT_EQ(stream.GetPosition(), base + 7);

    stream.SetSize(base + 6);
    EXPECT_EQ(stream.GetPosition(), base + 6);
    EXPECT_EQ(stream.Read(two, 2), 0);
    stream.SetSize(base + 9);
    expected.resize(static_cast<std::size_t>(base + 6));
    expected.resize(static_cast<std::size_t>(base + 9), 0);
    EXPECT_EQ(content(stream), expected);
  }
}

// The stored bytes of a large value cross the limit while blocks are appended and rewritten.
TEST_F(TemporaryStreamTest, CarriesACompressedValuePastTheMemoryLimit) {
  const auto data = test::random_bytes(1300000, 34);
  TVODBLOBDescriptor d;
  d.CompressionAlgorithm = TVODCompressionAlgorithm::acaZLIB;
  d.CompressionMode = 1;
  d.BlockSize = 102400;
  TVODTemporaryStream stored;
  TVODCompressedBLOBStream blob(stored, d, true, false);
  for (std::size_t at = 0; at < data.size(); at += 70000) {
    const auto n = static_cast<int64_t>(std::min<std::size_t>(70000, data.size() - at));
    ASSERT_EQ(blob.Write(data.data() + at, n), n);
  }
  EXPECT_TRUE(stored.InFile());
  TVODCompressedBLOBStream again(stored, blob.BLOBDescriptor(), false, false);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(again.Read(back.data(), static_cast<int64_t>(back.size())),
            static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace vod
