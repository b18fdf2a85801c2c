// Small helpers shared by the storage tests: a private folder and whole-file access.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/vod_exception.h"

namespace storage_test {

class TempDir {
 public:
  // Needs a running test, since the folder name comes from the current test's suite and name; the
  // process id keeps runs in separate processes apart, and '/' from parameterised names would
  // otherwise nest directories.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    path_ = std::filesystem::temp_directory_path() /
            ("storage_test_" + std::to_string(::getpid()) + "_" + name);
    // A folder left by an earlier run under the same name is cleared first, so each test starts
    // empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // Gives each top-level entry owner write permission again before removing, so entries a test
  // made read-only do not block remove_all; the error_code overloads keep the destructor from
  // throwing.
  ~TempDir() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A missing or unreadable file gives an empty vector, since the stream then yields no characters.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs f and answers the native error of the EVODException it raised (0 when none).
template <typename F>
int NativeErrorOf(F&& f, std::string* message = nullptr) {
  // Exceptions of other types pass through, and message is only written when an EVODException is
  // caught.
  try {
    f();
  } catch (const vod::EVODException& e) {
    if (message) *message = e.Text();
    return e.NativeError();
  }
  return 0;
}

}  // namespace storage_test
