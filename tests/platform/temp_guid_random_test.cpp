/*
 * Checks temporary file creation, the choice of temporary folder, GUID generation and text form,
 * bounded random numbers and the memory report. TempDir gives a test its own folder, named from
 * the process id and a random number, and deletes it with its contents when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/guid.h"
#include "platform/memory_status.h"
#include "platform/random.h"
#include "platform/temp_file.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tvx-test-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(platform::random_below(1u << 30)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(TempFile, NamesUseThreePrefixCharactersHexAndTmpAndAreNeverReused) {
  TempDir dir;
  std::set<fs::path> seen;
  for (int i = 0; i < 200; ++i) {
    // Only the first three prefix characters appear, followed by uppercase hex and .tmp; each file
    // is created empty, and 200 calls must give 200 distinct paths.
    auto p = platform::create_temp_file("Cv5x", dir.path);
    EXPECT_EQ(p.parent_path(), dir.path);
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("Cv5[0-9A-F]+\\.tmp")))
        << p.filename();
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_TRUE(seen.insert(p).second) << "reused " << p;
  }
}

TEST(TempFile, MissingFolderIsAnError) {
  TempDir dir;
  EXPECT_THROW(platform::create_temp_file("VOD", dir.path / "absent"), std::system_error);
}

TEST(TempFile, TempFolderFollowsTmpdir) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.path.c_str(), 1);
  EXPECT_EQ(platform::temp_folder(), dir.path);
  // A TMPDIR that does not exist is ignored in favour of /tmp.
  setenv("TMPDIR", (dir.path / "nope").c_str(), 1);
  EXPECT_EQ(platform::temp_folder(), fs::path("/tmp"));
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(Guid, TextFormAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto text = platform::guid_to_string(platform::new_guid());
    // The third group must start with 4 and the fourth with 8, 9, A or B, as in the random
    // (version 4) GUID layout.
    ASSERT_TRUE(std::regex_match(
        text, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
        << text;
    EXPECT_TRUE(seen.insert(text).second);
  }
  // Bytes 0 to 15 reveal the text's byte order: the first three groups print from their last byte
  // back, and the last two print in stored order.
  platform::Guid g{};
  for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(platform::guid_to_string(g), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
}

TEST(Random, StaysBelowBoundAndCoversIt) {
  // A bound of zero gives zero rather than failing.
  EXPECT_EQ(platform::random_below(0), 0u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto v = platform::random_below(10);
    ASSERT_LT(v, 10u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST(MemoryStatus, ReportsSomeAvailableMemory) {
  EXPECT_GT(platform::available_physical_memory(), 16u * 1024 * 1024);
}
