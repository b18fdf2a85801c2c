// A stored blob value and the 22-byte entry header that precedes its bytes in blob pages
// (page type 11): entry number, number of compressed blocks, stored size, value length.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/byte_io.h"

namespace vod {

// Entry number of a reference to a large blob.
constexpr uint16_t kLargeBlobItemNo = 0xFFFF;

// The entry header, little-endian and packed:
//
//   offset  size  field             meaning
//        0     2  EntryNo           entry of a small-blob page, kLargeBlobItemNo for a large one
//        2     4  NumBlocks         compressed blocks, 0 without compression
//        6     8  DataSize          stored bytes
//       14     8  UncompressedSize  the value's length
//       22        the value's bytes (large blobs: TVODLargeBlobLocator)
struct TVODBlobEntryHeader {
  static constexpr int32_t kEntryNoOffset = 0;
  static constexpr int32_t kNumBlocksOffset = kEntryNoOffset + 2;
  static constexpr int32_t kDataSizeOffset = kNumBlocksOffset + 4;
  static constexpr int32_t kUncompressedSizeOffset = kDataSizeOffset + 8;
  static constexpr int32_t kSize = kUncompressedSizeOffset + 8;
  static_assert(kSize == 22);

  uint16_t EntryNo = 0;
  int32_t NumBlocks = 0;
  int64_t DataSize = 0;
  int64_t UncompressedSize = 0;

  void Encode(uint8_t* out) const {
    put_u16(out + kEntryNoOffset, EntryNo);
    put_i32(out + kNumBlocksOffset, NumBlocks);
    put_i64(out + kDataSizeOffset, DataSize);
    put_i64(out + kUncompressedSizeOffset, UncompressedSize);
  }
  static TVODBlobEntryHeader Decode(const uint8_t* in) {
    return {get_u16(in + kEntryNoOffset), get_i32(in + kNumBlocksOffset),
            get_i64(in + kDataSizeOffset), get_i64(in + kUncompressedSizeOffset)};
  }
};

// A blob value as stored: the bytes of its (possibly compressed) stream, the number of
// compressed blocks (0 without compression) and the value's length.
struct TVODStoredBlob {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  std::vector<uint8_t> Data;
};

// A value shares a small-blob page when it leaves room for its entry header and the page's
// entry count; otherwise it takes pages of its own.
inline bool IsSmallBlob(int64_t dataSize, int32_t pageDataSize) {
  return dataSize + 24 < pageDataSize;
}

}  // namespace vod
