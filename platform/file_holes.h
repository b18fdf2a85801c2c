// Holes of sparse files: ranges the file system keeps no data for, which read as zero bytes.
// A search through a file for non-zero bytes can step over them instead of reading them.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace platform {

// The offset of the first byte at or after `from` that is not in a hole; `from` itself where the
// file system keeps no hole information, and the file's size when only a hole is left.
uint64_t next_data_offset(const File& file, uint64_t from) noexcept;

}  // namespace platform
