// The process-wide pseudo-random source (seeded once from the OS), guarded by its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A number in 0 .. n-1 (0 when n is 0).
uint32_t random_below(uint32_t n);

// count random bytes.
void random_bytes(void* out, std::size_t count);

}  // namespace platform
