// Stored PPM values written by another coder of the same variant, kept under
// tests/storage/ppmd_vectors/ as they were received: old dossiers hold such values, so the codec
// must read them back and write them again byte for byte, model restarts included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/ppmd_model.h"

namespace vod {
namespace {

using Alg = TVODCompressionAlgorithm;

struct VectorCase {
  std::string Name;
  int Mode;
  int Order;
  uint32_t MemoryMiB;
  std::size_t InputBytes;
  int Restarts;
};

std::string vectors_dir() {
  return std::string(TVX_SOURCE_DIR) + "/tests/storage/ppmd_vectors/";
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// CASES.txt: "name mode order memory_mib input_bytes restarts", '#' starts a comment line.
std::vector<VectorCase> read_cases() {
  std::ifstream in(vectors_dir() + "CASES.txt");
  std::vector<VectorCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    VectorCase c;
    fields >> c.Name >> c.Mode >> c.Order >> c.MemoryMiB >> c.InputBytes >> c.Restarts;
    if (fields) cases.push_back(c);
  }
  return cases;
}

// Where two byte strings first differ (the shorter one's length when one is a prefix of the
// other), or -1 when equal: a mismatch deep into a vector must not print megabytes.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

TEST(PpmdVectors, EveryCaseDecodesAndEncodesByteForByte) {
  const auto cases = read_cases();
  ASSERT_EQ(cases.size(), 12u);
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto plain = read_file(vectors_dir() + c.Name + ".in");
    const auto stored = read_file(vectors_dir() + c.Name + ".ppm");
    ASSERT_EQ(plain.size(), c.InputBytes);
    ASSERT_GT(stored.size(), 4u);
    const auto expected = static_cast<int64_t>(plain.size());

    const auto decoded = DecompressBuffer(Alg::acaPPM, stored, expected);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(first_difference(decoded.Data, plain), -1);

    // Asking for more than was stored: the decoder stops at the end mark.
    const auto past_end = DecompressBuffer(Alg::acaPPM, stored, expected + 1000);
    ASSERT_TRUE(past_end.Ok) << past_end.Error;
    EXPECT_EQ(first_difference(past_end.Data, plain), -1);

    const auto encoded = CompressBuffer(Alg::acaPPM, c.Mode, plain);
    ASSERT_TRUE(encoded.Ok) << encoded.Error;
    EXPECT_EQ(first_difference(encoded.Data, stored), -1)
        << encoded.Data.size() << " bytes coded, " << stored.size() << " stored";
  }
}

// The model alone, with the order and memory of each case: both directions restart exactly as
// often as the coder that wrote the vectors.
TEST(PpmdVectors, ModelRestartsWhereTheWriterRestarted) {
  for (const VectorCase& c : read_cases()) {
    SCOPED_TRACE(c.Name);
    const auto plain = read_file(vectors_dir() + c.Name + ".in");
    const auto stored = read_file(vectors_dir() + c.Name + ".ppm");
    ASSERT_GT(stored.size(), 4u);
    const std::vector<uint8_t> coded(stored.begin() + 4, stored.end());
    ppmd::ModelMemory heap(c.MemoryMiB << 20);

    std::vector<uint8_t> out;
    ppmd::RangeEncoder encoder(out);
    ppmd::Model writer(c.Order, heap);
    ASSERT_TRUE(writer.EncodeAll(plain, encoder));
    EXPECT_EQ(writer.Restarts(), c.Restarts);
    EXPECT_EQ(first_difference(out, coded), -1);

    std::vector<uint8_t> back;
    ppmd::RangeDecoder decoder(coded);
    ppmd::Model reader(c.Order, heap);
    ASSERT_TRUE(reader.DecodeAll(decoder, plain.size(), back));
    EXPECT_EQ(reader.Restarts(), c.Restarts);
    EXPECT_EQ(first_difference(back, plain), -1);
  }
}

}  // namespace
}  // namespace vod
