/*
 * Checks EngineCrc32 against a fixed value for "abc" and against a bitwise reference over random
 * buffers of 1 to 102400 bytes, made from a fixed seed so that failures repeat.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/storage/engine_crc32.h"

namespace {

// The definition, bit by bit, as a reference for the library-backed version.
uint32_t reference_crc(const uint8_t* p, std::size_t n) {
  uint32_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
    // XORed in only then. The sum starts at zero and has no final inversion, so the library
    // version must follow the same convention.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

}  // namespace

TEST(EngineCrc32, KnownValueAndAgreementWithDefinition) {
  EXPECT_EQ(vod::EngineCrc32("abc", 3), 0xCA6598D0u);
  std::mt19937 gen(7);
  for (std::size_t n : {1u, 2u, 7u, 64u, 4096u, 102400u}) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    EXPECT_EQ(vod::EngineCrc32(data.data(), n), reference_crc(data.data(), n)) << n;
  }
}
