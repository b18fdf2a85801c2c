#include "engine/storage/ppmd_model.h"

#include <gtest/gtest.h>

#include "tests/storage/compression_samples.h"

namespace vod::ppmd {
namespace {

std::vector<uint8_t> encode(int order, uint32_t memory, const std::vector<uint8_t>& data,
                            int* restarts = nullptr) {
  std::vector<uint8_t> out;
  ModelMemory heap(memory);
  Model model(order, heap);
  RangeEncoder coder(out);
  EXPECT_TRUE(model.EncodeAll(data, coder));
  if (restarts) *restarts = model.Restarts();
  return out;
}

struct Decoded {
  bool ok;
  std::vector<uint8_t> data;
  int restarts;
};

Decoded decode(int order, uint32_t memory, const std::vector<uint8_t>& coded,
               std::size_t expected) {
  Decoded d{};
  ModelMemory heap(memory);
  Model model(order, heap);
  RangeDecoder coder(coded);
  d.ok = model.DecodeAll(coder, expected, d.data);
  d.restarts = model.Restarts();
  return d;
}

// A small model runs out of memory many times over: the encoder and the decoder must restart
// at the same symbols, after splitting their free blocks the same way.
TEST(PpmdModel, RestartsWhenMemoryIsExhaustedAndStaysInStep) {
  std::vector<uint8_t> data = vod::test::french_text(100000, 11);
  const auto noise = vod::test::random_bytes(150000, 12);
  data.insert(data.begin() + 50000, noise.begin(), noise.end());
  for (int order : {2, 6, 16}) {
    SCOPED_TRACE(order);
    int restarts = 0;
    const auto coded = encode(order, 1 << 20, data, &restarts);
    EXPECT_GT(restarts, 1) << restarts;
    const auto back = decode(order, 1 << 20, coded, data.size());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.restarts, restarts);
    EXPECT_EQ(back.data, data);
  }
}

TEST(PpmdModel, EveryOrderRoundTrips) {
  const auto data = vod::test::french_text(30000, 13);
  for (int order = kMinOrder; order <= kMaxOrderLimit; ++order) {
    const auto coded = encode(order, 1 << 20, data);
    const auto back = decode(order, 1 << 20, coded, data.size());
    ASSERT_TRUE(back.ok) << order;
    EXPECT_EQ(back.data, data) << order;
  }
}

TEST(PpmdModel, EndMarkStopsTheDecoder) {
  const auto data = vod::test::long_runs(5000, 14);
  const auto coded = encode(4, 1 << 20, data);
  const auto back = decode(4, 1 << 20, coded, data.size() + 1000);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.data, data);
  // Nothing at all: the end mark alone.
  const auto empty = decode(4, 1 << 20, encode(4, 1 << 20, {}), 10);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.data.empty());
}

TEST(PpmdModel, DataCutShortIsNoticed) {
  const auto data = vod::test::random_bytes(4000, 15);
  const auto coded = encode(3, 1 << 20, data);
  for (std::size_t keep : {std::size_t{0}, std::size_t{4}, coded.size() / 2, coded.size() - 40}) {
    const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<long>(keep));
    EXPECT_FALSE(decode(3, 1 << 20, cut, data.size()).ok) << keep;
  }
}

// A model's probabilities show in its output: long runs cost almost nothing, random bytes a
// little more than themselves, and the same input always codes to the same bytes.
TEST(PpmdModel, CodedSizesBehaveLikeTheModel) {
  const std::vector<uint8_t> zeros(100000, 0);
  EXPECT_LT(encode(5, 1 << 20, zeros).size(), 200u);
  const auto noise = vod::test::random_bytes(50000, 16);
  const auto coded = encode(5, 4 << 20, noise);
  EXPECT_GT(coded.size(), noise.size());
  EXPECT_LT(coded.size(), noise.size() * 103 / 100);
  EXPECT_EQ(coded, encode(5, 4 << 20, noise));
}

}  // namespace
}  // namespace vod::ppmd
