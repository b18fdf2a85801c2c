/*
 * Serves process-wide random numbers from one 64-bit Mersenne Twister, seeded once from
 * std::random_device on first use; both functions hold the same mutex while drawing.
 */
#include "platform/random.h"

#include <cstring>
#include <mutex>
#include <random>

namespace platform {
namespace {

std::mutex& random_lock() {
  static std::mutex lock;
  return lock;
}

std::mt19937_64& generator() {
  static std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

}  // namespace

uint32_t random_below(uint32_t n) {
  if (n == 0) return 0;
  std::lock_guard guard(random_lock());
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(generator());
}

void random_bytes(void* out, std::size_t count) {
  auto* p = static_cast<unsigned char*>(out);
  std::lock_guard guard(random_lock());
  while (count > 0) {
    uint64_t v = generator()();
    // Each draw gives 8 bytes and the last one may use fewer, so a count of 13 copies 8 bytes and
    // then 5.
    std::size_t n = count < sizeof v ? count : sizeof v;
    std::memcpy(p, &v, n);
    p += n;
    count -= n;
  }
}

}  // namespace platform
