// Opens arbitrary stored bytes as a blob value, reads it, cuts it and extends it.
// Input: algorithm, mode, block size - 1 (2 bytes), block count, uncompressed size (3 bytes),
// start position, flags (bit 0 repair), then the stored bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/vod_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  vod::TVODBLOBDescriptor d;
  d.CompressionAlgorithm = static_cast<vod::TVODCompressionAlgorithm>(data[0] % 4);
  d.CompressionMode = data[1];
  d.BlockSize = (data[2] | (data[3] << 8)) + 1;
  d.NumBlocks = data[4];
  d.UncompressedSize = data[5] | (data[6] << 8) | (data[7] << 16);
  d.StartPosition = data[8] % 16;
  const bool repair = data[9] & 1;
  vod::TVODMemoryStream stored(std::vector<uint8_t>(data + 10, data + size));
  try {
    vod::TVODCompressedBLOBStream blob(stored, d, false, repair);
    // The size comes from the headers: read a bounded part of it.
    std::vector<uint8_t> buffer(4096);
    const int64_t limit = std::min<int64_t>(blob.GetSize(), 256 * 1024);
    while (blob.GetPosition() < limit) {
      if (blob.Read(buffer.data(), static_cast<int64_t>(buffer.size())) <= 0) break;
    }
    blob.SetSize(blob.GetSize() / 2);
    blob.Seek(0, vod::TSeekOrigin::soEnd);
    blob.Write(buffer.data(), 100);
    blob.SetPosition(0);
    blob.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
  } catch (const vod::EVODException&) {
  }
  return 0;
}
