// The engine checksum: CRC-32 of the reflected polynomial 0xEDB88320, initial value 0, no final
// inversion. Used for compressed blob blocks, the crypto control block and encrypted pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vod {

uint32_t EngineCrc32(const void* data, std::size_t size);

}  // namespace vod
