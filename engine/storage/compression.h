// Compression dispatch shared by compressed blob blocks and the compressed internal files:
// algorithm identifiers, their names, and buffer-to-buffer compression through zlib, bzip2
// or the PPM codec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vod {

// One byte wherever stored; a stored value outside the enumerators is kept as is and
// makes the codecs answer failure.
enum class TVODCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// "NONE", "ZLIB", "BZIP", "PPM"; an unknown value gives "NONE".
std::string_view CompressionAlgorithmName(TVODCompressionAlgorithm algorithm);
// Matches the name in upper case; an unknown name means acaNone.
TVODCompressionAlgorithm CompressionAlgorithmFromName(std::string_view name);

// Outcome of one codec call. A failure carries the codec's error text, which callers may
// quote in their own message; codecs never raise.
struct TVODCodecResult {
  bool Ok = false;
  std::vector<uint8_t> Data;
  std::string Error;

  static TVODCodecResult Success(std::vector<uint8_t> data) { return {true, std::move(data), {}}; }
  static TVODCodecResult Failure(std::string error) { return {false, {}, std::move(error)}; }
};

// Compresses input with the algorithm and its mode (zlib level, bzip2 block size in units of
// 100000 bytes, PPM preset). acaNone, an empty input or an empty output is a failure.
TVODCodecResult CompressBuffer(TVODCompressionAlgorithm algorithm, int mode,
                               std::span<const uint8_t> input);

// Decompresses input expecting expected_size bytes. The output never grows past what the data
// really decodes to, and data that decodes to more than expected_size is a failure; data that
// ends early gives a shorter output, which the caller compares with what it expected.
TVODCodecResult DecompressBuffer(TVODCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                                 int64_t expected_size);

}  // namespace vod
