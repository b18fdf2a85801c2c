// Output of a decompressor whose size the compressed data only claims: the buffer grows with
// what the data really decodes to, never straight to the claimed size, and stops one byte past
// it so that surplus data is noticed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vod {

class DecodeBuffer {
 public:
  explicit DecodeBuffer(int64_t expected_size)
      : FLimit(expected_size < 0 ? 0 : static_cast<std::size_t>(expected_size) + 1) {}

  // Widens the free room; answers false once the buffer already spans the limit.
  bool Grow() {
    if (FData.size() >= FLimit) return false;
    constexpr std::size_t kFirstStep = 64 * 1024;
    FData.resize(std::min(FLimit, std::max(kFirstStep, FData.size() * 2)));
    return true;
  }
  uint8_t* Free() { return FData.data() + FUsed; }
  std::size_t Room() const { return FData.size() - FUsed; }
  void Produced(std::size_t count) { FUsed += count; }
  std::size_t Used() const { return FUsed; }
  // True when the data decoded to more than the expected size.
  bool Overflowed() const { return FLimit == 0 || FUsed >= FLimit; }
  std::vector<uint8_t> Take() {
    FData.resize(FUsed);
    return std::move(FData);
  }

 private:
  std::size_t FLimit;
  std::vector<uint8_t> FData;
  std::size_t FUsed = 0;
};

}  // namespace vod
