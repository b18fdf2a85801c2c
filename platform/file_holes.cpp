#include "platform/file_holes.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

uint64_t next_data_offset(const File& file, uint64_t from) noexcept {
  const off_t data = ::lseek(file.native_handle(), static_cast<off_t>(from), SEEK_DATA);
  if (data >= 0) return static_cast<uint64_t>(data);
  uint64_t size = from;
  // ENXIO: nothing but a hole from `from` to the end.
  if (errno == ENXIO && !file.size(size) && size > from) return size;
  return from;
}

}  // namespace platform
