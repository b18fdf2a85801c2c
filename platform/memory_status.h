// Memory figures the engine sizes its caches by.
#pragma once

#include <cstdint>

namespace platform {

// Physical memory available to programs now, in bytes (MemAvailable, else free RAM).
uint64_t available_physical_memory();

}  // namespace platform
