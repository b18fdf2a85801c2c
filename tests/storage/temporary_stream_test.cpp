#include "engine/storage/temporary_stream.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "platform/io_faults.h"
#include "tests/storage/compression_samples.h"
#include "tests/storage/storage_test_util.h"

namespace vod {
namespace {

namespace fs = std::filesystem;
using platform::IoFaultScope;
using platform::IoKind;
using storage_test::NativeErrorOf;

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

// The open files of this process that lie in the test's folder, by the names they had.
std::vector<std::string> OpenFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.parent_path() == folder) names.push_back(target.filename().string());
  }
  return names;
}

TEST_F(TemporaryStreamTest, MovesToANamelessVodFileWhenAWriteWouldPassOneMiB) {
  const auto data = test::random_bytes(TVODTemporaryStream::kMemoryLimit + 1, 31);
  try {
    TVODTemporaryStream stream;
    ASSERT_EQ(stream.Write(data.data(), TVODTemporaryStream::kMemoryLimit),
              TVODTemporaryStream::kMemoryLimit);
    EXPECT_FALSE(stream.InFile());
    EXPECT_TRUE(OpenFilesIn(FDir).empty());

    ASSERT_EQ(stream.Write(data.data() + TVODTemporaryStream::kMemoryLimit, 1), 1);
    EXPECT_TRUE(stream.InFile());
    // The file is open, yet no name leads to it (it never had one, or lost it at once): a
    // killed process leaves nothing.
    EXPECT_TRUE(files().empty());
    const auto open = OpenFilesIn(FDir);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open[0].starts_with("#") || open[0].starts_with("VOD")) << open[0];
    EXPECT_TRUE(open[0].ends_with(" (deleted)")) << open[0];
    EXPECT_EQ(content(stream), data);
    throw std::runtime_error("leave the scope by an exception");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(OpenFilesIn(FDir).empty());

  // Growing by SetSize moves it as well.
  TVODTemporaryStream grown;
  grown.SetSize(TVODTemporaryStream::kMemoryLimit * 2);
  EXPECT_TRUE(grown.InFile());
  EXPECT_EQ(content(grown), std::vector<uint8_t>(TVODTemporaryStream::kMemoryLimit * 2, 0));
  EXPECT_TRUE(files().empty());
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

// What the stored bytes of a large value go through in the file: the move, an append, a rewrite
// inside, a write past the end, growing and cutting, reading back. Answers what it read.
std::vector<uint8_t> UseTheFile(TVODTemporaryStream& stream, const std::vector<uint8_t>& data) {
  const int64_t limit = TVODTemporaryStream::kMemoryLimit;
  stream.Write(data.data(), limit);
  stream.Write(data.data() + limit, static_cast<int64_t>(data.size()) - limit);
  stream.SetPosition(10);
  stream.Write("abc", 3);
  stream.SetPosition(stream.GetSize() + 7);
  stream.Write("z", 1);
  stream.SetSize(stream.GetSize() + 100);
  stream.SetSize(limit + 20);
  std::vector<uint8_t> back(static_cast<std::size_t>(stream.GetSize()));
  stream.SetPosition(0);
  stream.Read(back.data(), stream.GetSize());
  return back;
}

// Each transfer, cut and read of the file fails in turn, from there on, with a full and with a
// dead disk: the stream raises the engine's error carrying the OS's, and no file is left.
TEST_F(TemporaryStreamTest, EveryFailingOperationOfTheFileRaisesAndLeavesNothing) {
  const auto data = test::random_bytes(TVODTemporaryStream::kMemoryLimit + 5000, 35);
  auto expected = data;
  std::memcpy(expected.data() + 10, "abc", 3);
  expected.resize(TVODTemporaryStream::kMemoryLimit + 20);

  for (const IoKind kind : {IoKind::write, IoKind::truncate, IoKind::read}) {
    long points = 0;
    {
      const IoFaultScope count({kind, -1, 1, EIO, FDir});
      TVODTemporaryStream stream;
      ASSERT_EQ(UseTheFile(stream, data), expected);
      points = count.Counted(kind);
    }
    ASSERT_GT(points, 0) << static_cast<int>(kind);
    for (const int error : {ENOSPC, EIO}) {
      for (long point = 0; point < points; ++point) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " #" + std::to_string(point) +
                     " " + std::strerror(error));
        std::string text;
        int code = 0;
        {
          const IoFaultScope scope({kind, point, -1, error, FDir});
          TVODTemporaryStream stream;
          code = NativeErrorOf([&] { UseTheFile(stream, data); }, &text);
          EXPECT_GE(scope.Failed(), 1);
          EXPECT_TRUE(files().empty());
        }
        const int wanted = kind == IoKind::write  ? TVODTemporaryStream::kWriteError
                           : kind == IoKind::read ? TVODTemporaryStream::kReadError
                                                  : 30370;
        EXPECT_EQ(code, wanted) << text;
        EXPECT_NE(text.find(std::strerror(error)), std::string::npos) << text;
        EXPECT_TRUE(OpenFilesIn(FDir).empty());
      }
    }
  }
}

// A full temporary folder while moving: the write raises and the content stays in memory, whole;
// with room again, the same write goes through.
TEST_F(TemporaryStreamTest, AFullTemporaryFolderWhileMovingKeepsTheContentInMemory) {
  const int64_t limit = TVODTemporaryStream::kMemoryLimit;
  const auto data = test::random_bytes(static_cast<std::size_t>(limit) + 10, 36);
  TVODTemporaryStream stream;
  ASSERT_EQ(stream.Write(data.data(), limit), limit);
  {
    const IoFaultScope full({IoKind::write, 0, -1, ENOSPC, FDir});
    std::string text;
    EXPECT_EQ(NativeErrorOf([&] { stream.Write(data.data() + limit, 10); }, &text),
              TVODTemporaryStream::kWriteError);
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  }
  EXPECT_FALSE(stream.InFile());
  EXPECT_EQ(stream.GetSize(), limit);
  EXPECT_EQ(stream.GetPosition(), limit);
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(OpenFilesIn(FDir).empty());
  ASSERT_EQ(stream.Write(data.data() + limit, 10), 10);
  EXPECT_TRUE(stream.InFile());
  EXPECT_EQ(content(stream), data);
}

// A real full folder (a small tmpfs, where the test may mount one): the OS takes part of the
// write before it says the disk is full. The stream raises, keeps its size, and grown again it
// reads zeros where the failed write had left its bytes.
TEST_F(TemporaryStreamTest, OnAFullFolderAPartWrittenValueLeavesNoBytesBehind) {
  const fs::path small = FDir / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1536k") != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here: " << std::strerror(errno);
  const ScopeExit unmount([&] { ::umount(small.c_str()); });
  setenv("TMPDIR", small.c_str(), 1);

  const int64_t limit = TVODTemporaryStream::kMemoryLimit;
  const auto data = test::random_bytes(static_cast<std::size_t>(2 * limit), 37);
  {
    TVODTemporaryStream stream;
    ASSERT_EQ(stream.Write(data.data(), limit), limit);
    std::string text;
    EXPECT_EQ(NativeErrorOf([&] { stream.Write(data.data() + limit, limit); }, &text),
              TVODTemporaryStream::kWriteError);
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_TRUE(stream.InFile());  // the move went through, the write after it did not
    EXPECT_EQ(stream.GetSize(), limit);
    stream.SetSize(limit + 300000);
    auto expected = std::vector<uint8_t>(data.begin(), data.begin() + limit);
    expected.resize(static_cast<std::size_t>(limit) + 300000, 0);
    EXPECT_EQ(content(stream), expected);
  }
  EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace
}  // namespace vod
