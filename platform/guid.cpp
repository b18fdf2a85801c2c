/*
 * Fills 16 random bytes, stamps the version and variant bits, and prints the first three groups as
 * little-endian integers.
 */
#include "platform/guid.h"

#include <fmt/format.h>

#include "platform/random.h"

namespace platform {

Guid new_guid() {
  Guid g;
  random_bytes(g.data(), g.size());
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4 (Data3 high nibble)
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string guid_to_string(const Guid& g) {
  // g[3] is widened first because, shifted as int, a byte of 0x80 or more would reach the sign
  // bit; bytes 01 02 03 04 give 0x04030201.
  const uint32_t d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24);
  const unsigned d2 = g[4] | (g[5] << 8);
  const unsigned d3 = g[6] | (g[7] << 8);
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", d1,
                     d2, d3, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

}  // namespace platform
