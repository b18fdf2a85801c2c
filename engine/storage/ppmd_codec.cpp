#include "engine/storage/ppmd_codec.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/storage/ppmd_model.h"

namespace vod {

namespace {

constexpr int kOrders[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int kMemoryMB[9] = {2, 3, 7, 16, 22, 25, 40, 100, 100};
constexpr uint32_t kVariantG = 'G' - 'A';

// The model memory is process-wide: compressions and decompressions are serialised by its lock,
// and the heap is kept for the next call while the size asked for stays the same (a value is
// coded block after block).
struct SharedModelMemory {
  std::mutex Lock;
  std::unique_ptr<ppmd::ModelMemory> Memory;

  ppmd::ModelMemory& For(uint32_t size) {
    if (!Memory || Memory->Size() != size) {
      Memory.reset();
      Memory = std::make_unique<ppmd::ModelMemory>(size);
    }
    return *Memory;
  }
};

SharedModelMemory& shared_model_memory() {
  static SharedModelMemory shared;
  return shared;
}

void put_word(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

}  // namespace

TVODPPMPreset PPMPresetForMode(int mode) {
  const int m = std::clamp(mode, 1, 9);
  return {kOrders[m - 1], kMemoryMB[m - 1]};
}

uint32_t PPMParameterWord(const TVODPPMPreset& preset) {
  return static_cast<uint32_t>(preset.Order - 1) |
         (static_cast<uint32_t>(preset.MemoryMB - 1) << 4) | (kVariantG << 12);
}

TVODCodecResult PPMCompress(int mode, std::span<const uint8_t> input) {
  const TVODPPMPreset preset = PPMPresetForMode(mode);
  std::vector<uint8_t> out;
  out.reserve(input.size() / 2 + 64);
  put_word(out, PPMParameterWord(preset));
  auto& shared = shared_model_memory();
  std::lock_guard guard(shared.Lock);
  ppmd::Model model(preset.Order, shared.For(static_cast<uint32_t>(preset.MemoryMB) << 20));
  ppmd::RangeEncoder coder(out);
  if (!model.EncodeAll(input, coder)) return TVODCodecResult::Failure("PPM Compression error");
  return TVODCodecResult::Success(std::move(out));
}

TVODCodecResult PPMDecompress(std::span<const uint8_t> input, int64_t expected_size) {
  if (expected_size <= 0) return TVODCodecResult::Failure("PPM DecpmpressBuf: OutSize must be set");
  if (input.size() < 4) return TVODCodecResult::Failure("PPM Decompression error");
  const uint32_t word = uint32_t{input[0]} | (uint32_t{input[1]} << 8) |
                        (uint32_t{input[2]} << 16) | (uint32_t{input[3]} << 24);
  if (((word >> 12) & 0xF) != kVariantG) return TVODCodecResult::Failure("PPM Decompression error");
  const int order = static_cast<int>(word & 0xF) + 1;
  const uint32_t memory = ((word >> 4) & 0xFF) + 1;
  // The encoder never writes order 1, and the model cannot run at it.
  if (order < ppmd::kMinOrder) return TVODCodecResult::Failure("PPM Decompression error");

  std::vector<uint8_t> out;
  // The claimed size is only a limit: the output grows with what really decodes.
  out.reserve(static_cast<std::size_t>(std::min<int64_t>(expected_size, 1 << 20)));
  auto& shared = shared_model_memory();
  std::lock_guard guard(shared.Lock);
  ppmd::Model model(order, shared.For(memory << 20));
  ppmd::RangeDecoder coder(input.subspan(4));
  if (!model.DecodeAll(coder, static_cast<std::size_t>(expected_size), out))
    return TVODCodecResult::Failure("PPM Decompression error");
  return TVODCodecResult::Success(std::move(out));
}

}  // namespace vod
