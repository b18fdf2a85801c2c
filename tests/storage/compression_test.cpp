/*
 * Exercises CompressBuffer and DecompressBuffer, which pick a codec by TVODCompressionAlgorithm
 * and return a result with Ok, Data and Error, together with the name lookups in both directions.
 * The tests run round trips over fixed sample data and several modes, check that bad algorithms,
 * modes and empty input are refused, and decode zlib and bzip2 output with those libraries
 * directly. They also pin the layout of the PPM parameter word and check damaged and truncated
 * input. Expected output sizes are tested as limits, not allocations, and PPM's ratio on text is
 * compared with the other codecs. Every input comes from the seeded generators, so each run sees
 * the same bytes.
 */
#include "engine/storage/compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/storage/ppmd_codec.h"
#include "tests/storage/compression_samples.h"

namespace vod {
namespace {

using Alg = TVODCompressionAlgorithm;

// Lower and mixed case names map to their algorithm, so case does not matter; an unknown name, an
// empty one, or one with a trailing space gives acaNone.
TEST(CompressionNames, MatchedInUpperCaseUnknownIsNone) {
  const struct {
    const char* name;
    Alg algorithm;
  } cases[] = {{"NONE", Alg::acaNone}, {"zlib", Alg::acaZLIB}, {"Bzip", Alg::acaBZIP},
               {"ppm", Alg::acaPPM},   {"LZMA", Alg::acaNone}, {"", Alg::acaNone},
               {"ZLIB ", Alg::acaNone}};
  for (const auto& c : cases)
    EXPECT_EQ(CompressionAlgorithmFromName(c.name), c.algorithm) << c.name;
  EXPECT_EQ(CompressionAlgorithmName(Alg::acaBZIP), "BZIP");
  EXPECT_EQ(CompressionAlgorithmName(Alg::acaPPM), "PPM");
  // A value outside the enumerators is named "NONE" rather than refused.
  EXPECT_EQ(CompressionAlgorithmName(static_cast<Alg>(7)), "NONE");
}

struct Sample {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Covers text, incompressible random bytes, zlib output that has little redundancy left, long
// runs, and inputs of one and two bytes for the smallest edge. The vector is rebuilt on each call.
std::vector<Sample> samples() {
  auto text = test::french_text(60000);
  auto packed = CompressBuffer(Alg::acaZLIB, 9, text).Data;
  return {{"text", text},         {"random", test::random_bytes(20000)},
          {"compressed", packed}, {"runs", test::long_runs(80000)},
          {"one byte", {0x41}},   {"two bytes", {0xFF, 0x00}}};
}

TEST(CompressionDispatch, RoundTripsEveryAlgorithmAndSeveralModes) {
  const struct {
    Alg algorithm;
    int mode;
  } configs[] = {{Alg::acaZLIB, 0}, {Alg::acaZLIB, 1}, {Alg::acaZLIB, 6}, {Alg::acaZLIB, 9},
                 {Alg::acaBZIP, 1}, {Alg::acaBZIP, 9}, {Alg::acaPPM, 0},  {Alg::acaPPM, 1},
                 {Alg::acaPPM, 4},  {Alg::acaPPM, 6},  {Alg::acaPPM, 9}};
  for (const auto& sample : samples()) {
    for (const auto& config : configs) {
      SCOPED_TRACE(sample.name + " alg " + std::to_string(static_cast<int>(config.algorithm)) +
                   " mode " + std::to_string(config.mode));
      const auto packed = CompressBuffer(config.algorithm, config.mode, sample.bytes);
      ASSERT_TRUE(packed.Ok) << packed.Error;
      // Even the one-byte sample must give non-empty output.
      ASSERT_FALSE(packed.Data.empty());
      // The original size is passed as the expected output size, which PPM decoding requires (see
      // the test with a size of 0).
      const auto unpacked = DecompressBuffer(config.algorithm, packed.Data,
                                             static_cast<int64_t>(sample.bytes.size()));
      ASSERT_TRUE(unpacked.Ok) << unpacked.Error;
      EXPECT_EQ(unpacked.Data, sample.bytes);
    }
  }
}

TEST(CompressionDispatch, RefusesWhatCannotBeCompressed) {
  const std::vector<uint8_t> data = test::french_text(1000);
  EXPECT_FALSE(CompressBuffer(Alg::acaNone, 5, data).Ok);
  // The value 9 is not an enumerator, so dispatch has no codec for it.
  EXPECT_FALSE(CompressBuffer(static_cast<Alg>(9), 5, data).Ok);
  // Empty input is refused by every real codec, not encoded as an empty stream.
  for (auto algorithm : {Alg::acaZLIB, Alg::acaBZIP, Alg::acaPPM})
    EXPECT_FALSE(CompressBuffer(algorithm, 5, {}).Ok);
  // zlib levels stop at 9, bzip2 block sizes run from 1 to 9.
  EXPECT_FALSE(CompressBuffer(Alg::acaZLIB, 12, data).Ok);
  EXPECT_FALSE(CompressBuffer(Alg::acaBZIP, 0, data).Ok);
  EXPECT_FALSE(CompressBuffer(Alg::acaBZIP, 10, data).Ok);
  // acaNone is refused on the decoding side as well.
  EXPECT_FALSE(DecompressBuffer(Alg::acaNone, data, 1000).Ok);
}

TEST(CompressionDispatch, ZlibAndBzip2WriteTheirStandardFraming) {
  const auto data = test::french_text(30000);
  const auto z = CompressBuffer(Alg::acaZLIB, 6, data);
  ASSERT_TRUE(z.Ok);
  EXPECT_EQ(z.Data[0], 0x78);  // deflate, 32 KiB window
  std::vector<uint8_t> back(data.size());
  uLongf back_size = back.size();
  // A successful uncompress shows the output is a complete zlib stream with header and checksum,
  // not raw deflate.
  ASSERT_EQ(uncompress(back.data(), &back_size, z.Data.data(), z.Data.size()), Z_OK);
  EXPECT_EQ(back, data);

  for (int mode : {1, 9}) {
    const auto b = CompressBuffer(Alg::acaBZIP, mode, data);
    ASSERT_TRUE(b.Ok);
    // A bzip2 stream starts with "BZh" and the block size digit, so mode 1 must give "BZh1" and
    // mode 9 "BZh9": the mode is the block size itself.
    EXPECT_EQ(std::string(b.Data.begin(), b.Data.begin() + 4), "BZh" + std::to_string(mode));
    unsigned int size = static_cast<unsigned int>(back.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &size,
                                   reinterpret_cast<char*>(const_cast<uint8_t*>(b.Data.data())),
                                   static_cast<unsigned int>(b.Data.size()), 0, 0),
        BZ_OK);
    EXPECT_EQ(back, data);
  }
}

uint32_t word_of(const std::vector<uint8_t>& d) {
  // Reads the first four bytes as a little-endian word; d[3] is widened before the 24-bit shift so
  // its top bit cannot overflow an int.
  return d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t{d[3]} << 24);
}

TEST(CompressionDispatch, PpmParameterWordFollowsTheModeTable) {
  const struct {
    int mode, order, memory;
  } cases[] = {{-3, 2, 2}, {0, 2, 2},  {1, 2, 2},   {2, 3, 3},    {3, 4, 7},    {4, 5, 16},
               {5, 7, 22}, {6, 8, 25}, {7, 10, 40}, {8, 13, 100}, {9, 16, 100}, {12, 16, 100}};
  const std::vector<uint8_t> data = {'a', 'b', 'c'};
  for (const auto& c : cases) {
    const auto packed = CompressBuffer(Alg::acaPPM, c.mode, data);
    ASSERT_TRUE(packed.Ok);
    // Order minus one sits in bits 0 to 3 and memory minus one from bit 4, with 0x6000 on top.
    // Mode 4 gives 4 | (15 << 4) | 0x6000 = 0x60F4. Modes below 0 give the same word as mode 0,
    // and modes above 9 the same as mode 9.
    const uint32_t expected = (c.order - 1) | ((c.memory - 1) << 4) | 0x6000;
    EXPECT_EQ(word_of(packed.Data), expected) << "mode " << c.mode;
  }
}

TEST(CompressionDispatch, PpmDecompressionNeedsVariantGAndAnOutputSize) {
  const auto data = test::french_text(5000);
  auto packed = CompressBuffer(Alg::acaPPM, 5, data).Data;
  // An output size of 0 is refused, with this exact message.
  const auto no_size = DecompressBuffer(Alg::acaPPM, packed, 0);
  EXPECT_FALSE(no_size.Ok);
  EXPECT_EQ(no_size.Error, "PPM DecpmpressBuf: OutSize must be set");

  for (uint8_t variant : {0x50, 0x70, 0xF0}) {  // 'F', 'H', 'P'
    auto other = packed;
    // Keeps the low nibble of byte 1, which holds memory bits, and swaps the high nibble that
    // marks the variant; only 0x6 decodes.
    other[1] = static_cast<uint8_t>((other[1] & 0x0F) | variant);
    const auto r = DecompressBuffer(Alg::acaPPM, other, static_cast<int64_t>(data.size()));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "PPM Decompression error");
  }
  // An order field of 0 (order 1) is never written and the model cannot run at it.
  auto order_one = packed;
  // Clears only the order bits, leaving memory and variant intact.
  order_one[0] &= 0xF0;
  const auto r = DecompressBuffer(Alg::acaPPM, order_one, static_cast<int64_t>(data.size()));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "PPM Decompression error");
  // Order and memory come from the word, not from a mode: a word written for another preset
  // still decodes its own data.
  const auto small = CompressBuffer(Alg::acaPPM, 1, data).Data;
  EXPECT_EQ(DecompressBuffer(Alg::acaPPM, small, static_cast<int64_t>(data.size())).Data, data);
}

// The model memory is kept from call to call: what an earlier call left in it must not change
// the next output.
TEST(CompressionDispatch, PpmOutputDoesNotDependOnEarlierCalls) {
  const auto text = test::french_text(50000, 6);
  const auto first = CompressBuffer(Alg::acaPPM, 4, text).Data;
  // 120000 random bytes fill the kept model memory with unrelated state before the second run on
  // the text.
  const auto noise = CompressBuffer(Alg::acaPPM, 4, test::random_bytes(120000, 7));
  ASSERT_TRUE(noise.Ok);
  EXPECT_EQ(CompressBuffer(Alg::acaPPM, 4, text).Data, first);
  EXPECT_EQ(DecompressBuffer(Alg::acaPPM, first, static_cast<int64_t>(text.size())).Data, text);
}

// Damaged data must give a failure or, for PPM which carries no checksum, at worst other bytes;
// never a crash (the sanitizers watch) and never the original taken for good by accident.
TEST(CompressionDispatch, DamagedInputFailsCleanly) {
  const auto data = test::french_text(40000, 9);
  for (auto algorithm : {Alg::acaZLIB, Alg::acaBZIP, Alg::acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const auto packed = CompressBuffer(algorithm, 3, data).Data;
    const auto expected = static_cast<int64_t>(data.size());
    // Flips in the first half, where every codec still needs the bits.
    for (std::size_t at :
         {std::size_t{5}, packed.size() / 7, packed.size() / 3, packed.size() / 2}) {
      for (uint8_t mask : {0x01, 0x80, 0xFF}) {
        auto damaged = packed;
        damaged[at] ^= mask;
        const auto r = DecompressBuffer(algorithm, damaged, expected);
        EXPECT_FALSE(r.Ok && r.Data == data) << "flip at " << at;
        if (algorithm != Alg::acaPPM) {
          // zlib and bzip2 streams carry checksums, so for them every flip must end in a failure.
          EXPECT_FALSE(r.Ok) << "flip at " << at;
        }
      }
    }
    // Cuts to 0 and 3 bytes are shorter than the PPM word; the later cuts drop coded data.
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{10}, packed.size() / 2,
                             packed.size() * 3 / 4}) {
      const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(keep));
      const auto r = DecompressBuffer(algorithm, cut, expected);
      // A cut stream fails for every codec, PPM included.
      EXPECT_FALSE(r.Ok) << "cut to " << keep;
    }
    // Random bytes behind a valid PPM word, and plain garbage for the others.
    auto garbage = test::random_bytes(3000, 77);
    // The copied word lets PPM get past its parameter check, so the garbage reaches the model
    // itself.
    if (algorithm == Alg::acaPPM) std::copy(packed.begin(), packed.begin() + 4, garbage.begin());
    const auto r = DecompressBuffer(algorithm, garbage, expected);
    EXPECT_FALSE(r.Ok && r.Data == data);
  }
}

TEST(CompressionDispatch, ClaimedSizesAreLimitsNotAllocations) {
  const auto data = test::long_runs(200000);
  for (auto algorithm : {Alg::acaZLIB, Alg::acaBZIP, Alg::acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const auto packed = CompressBuffer(algorithm, 5, data).Data;
    // A claim far beyond what memory can hold: allocating it up front would abort the test.
    const auto big = DecompressBuffer(algorithm, packed, int64_t{1} << 50);
    ASSERT_TRUE(big.Ok) << big.Error;
    EXPECT_EQ(big.Data, data);
    // Data that decodes to more than expected is refused; PPM stops at the size asked for.
    const auto short_claim = DecompressBuffer(algorithm, packed, 199999);
    if (algorithm == Alg::acaPPM) {
      // For PPM only the length is checked here, not Ok.
      EXPECT_EQ(short_claim.Data.size(), 199999u);
    } else {
      EXPECT_FALSE(short_claim.Ok);
    }
  }
}

TEST(CompressionDispatch, PpmCompressesFrenchTextClearlyBetterThanZlib) {
  const auto text = test::french_text(200000, 5);
  const auto zlib_size = CompressBuffer(Alg::acaZLIB, 9, text).Data.size();
  const auto bzip_size = CompressBuffer(Alg::acaBZIP, 9, text).Data.size();
  for (int mode : {3, 5, 7}) {
    const auto ppm_size = CompressBuffer(Alg::acaPPM, mode, text).Data.size();
    // PPM must come in under 85% of zlib's size: with zlib at 50000 bytes, PPM must stay below
    // 42500.
    EXPECT_LT(ppm_size * 100, zlib_size * 85) << "mode " << mode;
    EXPECT_LT(ppm_size, bzip_size) << "mode " << mode;
  }
}

}  // namespace
}  // namespace vod
