/*
 * Implements the in-memory stream over a byte vector, with seek_target as the shared rule that
 * turns an offset and origin into an absolute position. Read and Write move FPosition past the
 * bytes they touch, Write grows the vector to fit, and SetSize pulls the position back to a
 * shorter end.
 */
#include "engine/storage/vod_stream.h"

#include <algorithm>
#include <cstring>

namespace vod {

int64_t seek_target(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      break;
    case TSeekOrigin::soCurrent:
      base = position;
      break;
    case TSeekOrigin::soEnd:
      base = size;
      break;
  }
  // Refuses a target before zero by comparing against -base rather than summing first: from
  // position 3, offset -5 answers -1, offset -3 answers 0.
  if (offset < -base) return -1;
  return base + offset;
}

int64_t TVODMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = GetSize();
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FMemory.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TVODMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // resize zero-fills, so a write after a seek past the end leaves zeros in the gap.
  if (end > GetSize()) FMemory.resize(static_cast<std::size_t>(end));
  std::memcpy(FMemory.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

int64_t TVODMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = seek_target(offset, origin, FPosition, GetSize());
  if (target >= 0) FPosition = target;
  return target;
}

void TVODMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) return;
  FMemory.resize(static_cast<std::size_t>(new_size));
  FPosition = std::min(FPosition, new_size);
}

}  // namespace vod
