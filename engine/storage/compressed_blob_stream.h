// A blob value as a stream of its uncompressed bytes over the stream of its stored bytes.
// With compression the value is cut into blocks of BlockSize uncompressed bytes, each
// compressed on its own behind a 20-byte block header; without, the stored bytes are the value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/vod_stream.h"

namespace vod {

// Block header as stored (20 bytes, little-endian).
struct TVODCompressedStreamBlockHeader {
  static constexpr int64_t kSize = 20;

  int32_t CompressedSize = 0;    // bytes of compressed data after the header
  int32_t UncompressedSize = 0;  // bytes the block decompresses to
  uint32_t Crc32 = 0;            // engine checksum of the uncompressed bytes
  int64_t OffsetToNextHeader = 0;

  void Encode(uint8_t* out) const;
  static TVODCompressedStreamBlockHeader Decode(const uint8_t* in);
};

struct TVODBLOBDescriptor {
  int32_t BlockSize = 0;  // 0 takes the default of the mode
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;  // of the first header (or raw byte) in the underlying stream
  TVODCompressionAlgorithm CompressionAlgorithm = TVODCompressionAlgorithm::acaNone;
  uint8_t CompressionMode = 0;
  uint8_t Reserved[2] = {0, 0};
};

// Block size for a descriptor that gives none: 102400 for mode 0, 524288 for 1-3, 1048576 for
// 4-6, 1572864 from 7 on.
int32_t DefaultBLOBBlockSize(int mode);

// Refuses a field's block size that cannot cut a value into blocks (0 or below):
// "Stream block size = 0 is not allowed" (20149).
void CheckBLOBBlockSize(int32_t block_size);

class TVODCompressedBLOBStream : public TVODStream {
 public:
  // stream: the stored bytes (not owned, must outlive this object). to_create: a new, empty
  // value; otherwise the descriptor's NumBlocks headers (or UncompressedSize raw bytes) are
  // loaded from StartPosition on, a short block sequence being cut when to_repair is set.
  TVODCompressedBLOBStream(TVODStream& stream, const TVODBLOBDescriptor& descriptor, bool to_create,
                           bool to_repair);

  int64_t Read(void* buffer, int64_t count) override;
  // Compressed values only grow at the end: a write that starts below the end stores nothing
  // and answers 0; one that starts past it first fills the gap with zeros.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The uncompressed size of the value.
  int64_t GetSize() override;
  void SetSize(int64_t new_size) override;

  // Size of the underlying stream.
  int64_t CompressedSize() const { return FCompressedStream->GetSize(); }
  // (1 - compressed / uncompressed) x 100 over the blocks' compressed data; 0 without
  // compression or for an empty value.
  double CompressionRate() const;
  TVODCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const { return FCompressionMode; }
  int32_t BlockSize() const { return FBlockSize; }
  TVODStream& CompressedStream() const { return *FCompressedStream; }
  // The descriptor given, its NumBlocks and UncompressedSize describing the stored bytes as
  // they are now.
  TVODBLOBDescriptor BLOBDescriptor() const;

 private:
  bool Compressed() const { return FCompressionAlgorithm != TVODCompressionAlgorithm::acaNone; }
  int64_t NumBlocks() const { return static_cast<int64_t>(FHeaders.size()); }

  void LoadHeaders();
  void OpenUncompressed();
  // Positions the underlying stream or raises "Cannot set stream position to ..." (code).
  void SeekUnderlying(int64_t position, int code);
  // Reads, decompresses and checks one block.
  std::vector<uint8_t> LoadBlock(int64_t index);
  struct EncodedBlock {
    TVODCompressedStreamBlockHeader Header;
    std::vector<uint8_t> Data;
  };
  EncodedBlock CompressBlock(const std::vector<uint8_t>& data) const;
  // Writes a compressed block at position as block index (a new last block when index is the
  // block count), raising the append path's errors when the underlying stream takes less.
  void WriteBlock(int64_t index, int64_t position, const EncodedBlock& block);
  // Appends count bytes from source, or zeros when source is null.
  void Append(const uint8_t* source, int64_t count);
  void Grow(int64_t new_size);
  void Shrink(int64_t new_size);
  int64_t ValueSize() const;

  TVODStream* FCompressedStream;
  TVODBLOBDescriptor FBLOBDescriptor;
  bool FRepair;
  TVODCompressionAlgorithm FCompressionAlgorithm;
  uint8_t FCompressionMode;
  int32_t FBlockSize;
  int64_t FStartPosition;
  // Block headers and, in parallel, each header's position in the underlying stream.
  std::vector<TVODCompressedStreamBlockHeader> FHeaders;
  std::vector<int64_t> FPositions;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;  // sum of the blocks' CompressedSize
  int64_t FPosition = 0;
};

}  // namespace vod
