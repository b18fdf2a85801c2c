// Feeds arbitrary bytes to the ppm decompressor of the compression dispatch.
// Input: two bytes of expected size (little-endian), then the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/storage/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t expected = data[0] | (data[1] << 8);
  const auto result = vod::DecompressBuffer(vod::TVODCompressionAlgorithm::acaPPM,
                                            std::span<const uint8_t>(data + 2, size - 2), expected);
  // Success never yields more than was expected, and a failure always says why.
  if (result.Ok && static_cast<int64_t>(result.Data.size()) > expected) std::abort();
  if (!result.Ok && result.Error.empty()) std::abort();
  return 0;
}
