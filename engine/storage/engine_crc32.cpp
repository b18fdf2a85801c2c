#include "engine/storage/engine_crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace vod {

// zlib's CRC-32 starts from 0xFFFFFFFF and inverts at the end; starting the engine's register
// at 0 without inversion is the complement of zlib's CRC started from an inverted register.
uint32_t EngineCrc32(const void* data, std::size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong crc = 0xFFFFFFFFul;  // zlib's internal register = ~crc; so ~0xFFFFFFFF = 0 start
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    crc = crc32(crc, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(~crc);
}

}  // namespace vod
