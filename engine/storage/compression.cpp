/*
 * Maps algorithm identifiers to their names and back, and routes buffer compression and
 * decompression to the zlib, bzip2 or PPM codec. The exported CompressBuffer and DecompressBuffer
 * call internal dispatchers inside a catch of std::bad_alloc, so running out of memory comes back
 * as a failed TVODCodecResult like any other codec error.
 */
#include "engine/storage/compression.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/storage/bzip2_codec.h"
#include "engine/storage/ppmd_codec.h"
#include "engine/storage/zlib_codec.h"

namespace vod {

std::string_view CompressionAlgorithmName(TVODCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case TVODCompressionAlgorithm::acaZLIB:
      return "ZLIB";
    case TVODCompressionAlgorithm::acaBZIP:
      return "BZIP";
    case TVODCompressionAlgorithm::acaPPM:
      return "PPM";
    case TVODCompressionAlgorithm::acaNone:
      break;
  }
  return "NONE";
}

// Matching ignores case, so "zlib" and "Zlib" both give acaZLIB. "NONE" and any unknown text give
// acaNone.
TVODCompressionAlgorithm CompressionAlgorithmFromName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (auto algorithm : {TVODCompressionAlgorithm::acaZLIB, TVODCompressionAlgorithm::acaBZIP,
                         TVODCompressionAlgorithm::acaPPM}) {
    if (upper == CompressionAlgorithmName(algorithm)) return algorithm;
  }
  return TVODCompressionAlgorithm::acaNone;
}

namespace {

TVODCodecResult compress(TVODCompressionAlgorithm algorithm, int mode,
                         std::span<const uint8_t> input) {
  // Empty input is refused before any codec is called, so the codecs never receive zero bytes.
  if (input.empty()) return TVODCodecResult::Failure("Nothing to compress");
  TVODCodecResult result;
  switch (algorithm) {
    case TVODCompressionAlgorithm::acaZLIB:
      result = ZlibCompress(mode, input);
      break;
    case TVODCompressionAlgorithm::acaBZIP:
      result = Bzip2Compress(mode, input);
      break;
    case TVODCompressionAlgorithm::acaPPM:
      result = PPMCompress(mode, input);
      break;
    // acaNone and stored values outside the enumerators end up here.
    default:
      return TVODCodecResult::Failure("Nothing to compress");
  }
  // A successful call that produced no bytes is turned into a failure, so a caller never stores an
  // empty compressed block.
  if (result.Ok && result.Data.empty())
    return TVODCodecResult::Failure("Compressed output is empty");
  return result;
}

TVODCodecResult decompress(TVODCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                           int64_t expected_size) {
  switch (algorithm) {
    case TVODCompressionAlgorithm::acaZLIB:
      return ZlibDecompress(input, expected_size);
    case TVODCompressionAlgorithm::acaBZIP:
      return Bzip2Decompress(input, expected_size);
    case TVODCompressionAlgorithm::acaPPM:
      return PPMDecompress(input, expected_size);
    default:
      // acaNone is refused here as well, so raw data never passes through this path.
      return TVODCodecResult::Failure("Unknown compression algorithm");
  }
}

}  // namespace

// Codec failures never raise, running out of memory included.
TVODCodecResult CompressBuffer(TVODCompressionAlgorithm algorithm, int mode,
                               std::span<const uint8_t> input) {
  try {
    return compress(algorithm, mode, input);
  } catch (const std::bad_alloc&) {
    return TVODCodecResult::Failure("Out of memory");
  }
}

TVODCodecResult DecompressBuffer(TVODCompressionAlgorithm algorithm, std::span<const uint8_t> input,
                                 int64_t expected_size) {
  try {
    return decompress(algorithm, input, expected_size);
  } catch (const std::bad_alloc&) {
    return TVODCodecResult::Failure("Out of memory");
  }
}

}  // namespace vod
