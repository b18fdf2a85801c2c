// What the compression dispatch and the codecs below it share: the algorithm identifier as
// stored and the outcome of one codec call. Kept apart so that the codecs need not include the
// dispatch that includes them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vod {

// One byte wherever stored; a stored value outside the enumerators is kept as is and
// makes the codecs answer failure.
enum class TVODCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// Outcome of one codec call. A failure carries the codec's error text, which callers may
// quote in their own message; codecs never raise.
struct TVODCodecResult {
  bool Ok = false;
  std::vector<uint8_t> Data;
  std::string Error;

  static TVODCodecResult Success(std::vector<uint8_t> data) { return {true, std::move(data), {}}; }
  static TVODCodecResult Failure(std::string error) { return {false, {}, std::move(error)}; }
};

}  // namespace vod
