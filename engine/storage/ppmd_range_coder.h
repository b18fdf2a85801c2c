// The carry-less range coder of the PPM codec: 32-bit low and range, bytes leave from the top,
// the range is renormalised whenever the top byte is settled or the range falls below 2^15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vod::ppmd {

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 15;

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : FOut(out) {}

  // Narrows to [low, high) of scale; answers false when the range cannot hold the scale.
  bool Encode(uint32_t low, uint32_t high, uint32_t scale) {
    FRange /= scale;
    if (FRange == 0) return false;
    FLow += low * FRange;
    FRange *= high - low;
    return true;
  }
  // Same with a scale of 2^shift.
  void EncodeShift(uint32_t low, uint32_t high, int shift) {
    FRange >>= shift;
    FLow += low * FRange;
    FRange *= high - low;
  }
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kRangeTop ||
           (FRange < kRangeBottom && ((FRange = (0u - FLow) & (kRangeBottom - 1)), true))) {
      FOut.push_back(static_cast<uint8_t>(FLow >> 24));
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      FOut.push_back(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }

 private:
  std::vector<uint8_t>& FOut;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const uint8_t> in) : FIn(in) {
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | NextByte();
  }

  // The count the next symbol falls on, in [0, scale); answers false when the data cannot come
  // from the encoder (a count past the scale, or a range that cannot hold the scale).
  bool GetCurrentCount(uint32_t scale, uint32_t& count) {
    FRange /= scale;
    if (FRange == 0) return false;
    count = (FCode - FLow) / FRange;
    return count < scale;
  }
  bool GetCurrentShiftCount(int shift, uint32_t& count) {
    FRange >>= shift;
    if (FRange == 0) return false;
    count = (FCode - FLow) / FRange;
    return count < (1u << shift);
  }
  void RemoveSubrange(uint32_t low, uint32_t high) {
    FLow += FRange * low;
    FRange *= high - low;
  }
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kRangeTop ||
           (FRange < kRangeBottom && ((FRange = (0u - FLow) & (kRangeBottom - 1)), true))) {
      FCode = (FCode << 8) | NextByte();
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  // The encoder writes exactly the bytes its decoder reads, so needing more means the data was
  // cut short or damaged.
  bool Overrun() const { return FOverrun; }

 private:
  uint8_t NextByte() {
    if (FNext < FIn.size()) return FIn[FNext++];
    FOverrun = true;
    return 0;
  }

  std::span<const uint8_t> FIn;
  std::size_t FNext = 0;
  bool FOverrun = false;
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

}  // namespace vod::ppmd
