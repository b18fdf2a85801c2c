// GUIDs for generated names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

using Guid = std::array<uint8_t, 16>;

// A new random (version 4) GUID.
Guid new_guid();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex; the first three groups are read
// as little-endian numbers, as the platform lays GUIDs out in memory.
std::string guid_to_string(const Guid& g);

}  // namespace platform
