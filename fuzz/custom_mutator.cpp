// libFuzzer's hooks for the file-level targets: inputs stay in their form (compact or raw, see
// database_image.h) and are mutated as database files, pages and fields first; libFuzzer's
// byte mutations remain for a share of the inputs and for whatever is not a database file.
// Linked only into the fuzzing builds of the targets that take database files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/database_image.h"
#include "fuzz/database_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed);
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed);

namespace {

// Writes the file back in the input's form; 0 when it does not fit.
size_t store(const std::vector<uint8_t>& file, bool compact, uint8_t* out, size_t maxSize) {
  const std::vector<uint8_t> bytes = compact ? fuzz_support::encode_image(file) : file;
  if (bytes.size() > maxSize) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  auto compact = fuzz_support::decode_compact(data, size);
  // Raw inputs get libFuzzer's byte mutations half of the time, compact ones rarely: bytes of
  // a deflated file mostly make a stream that no longer inflates.
  if (rng() % (compact ? 16 : 2) != 0) {
    std::vector<uint8_t> file =
        compact ? std::move(*compact) : std::vector<uint8_t>(data, data + size);
    if (fuzz_support::mutate_database(file, rng, LLVMFuzzerMutate)) {
      if (const size_t n = store(file, compact.has_value(), data, maxSize)) return n;
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  const auto compact = fuzz_support::decode_compact(data1, size1);
  std::vector<uint8_t> file = fuzz_support::decode_image(data1, size1);
  if (fuzz_support::cross_databases(file, fuzz_support::decode_image(data2, size2), rng)) {
    if (const size_t n = store(file, compact.has_value(), out, maxOutSize)) return n;
  }
  // Not two databases: the front of one and the back of the other.
  const size_t front = size1 ? rng() % (size1 + 1) : 0;
  const size_t back = size2 ? rng() % (size2 + 1) : 0;
  const size_t n = std::min(maxOutSize, front + back);
  std::memcpy(out, data1, std::min(front, n));
  if (n > front) std::memcpy(out + front, data2 + size2 - (n - front), n - front);
  return n;
}
