/*
 * Presents a stored blob value as a seekable stream of its uncompressed bytes, holding in memory
 * one decoded header and one stored position per block. The constructor either starts a new value
 * or, for an existing one, walks the header chain from StartPosition (LoadHeaders) or checks the
 * raw length (OpenUncompressed). Reads turn the position into a block index and an offset, then
 * decompress that block through LoadBlock. Writes and growth go through Append, which first fills
 * a partial last block and then adds new blocks through CompressBlock and WriteBlock. Shrink cuts
 * the block list and rewrites the block in which the new end falls.
 */
#include "engine/storage/compressed_blob_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/storage/engine_crc32.h"
#include "engine/storage/vod_exception.h"

namespace vod {

namespace {

// Little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Builds the value from the highest byte down, which inverts put32.
uint32_t get32(const uint8_t* in) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
uint64_t get64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

constexpr int64_t kHeaderSize = TVODCompressedStreamBlockHeader::kSize;

}  // namespace

// Layout: CompressedSize at 0, UncompressedSize at 4, Crc32 at 8 and the 8-byte OffsetToNextHeader
// at 12, filling the 20 bytes of kSize.
void TVODCompressedStreamBlockHeader::Encode(uint8_t* out) const {
  put32(out, static_cast<uint32_t>(CompressedSize));
  put32(out + 4, static_cast<uint32_t>(UncompressedSize));
  put32(out + 8, Crc32);
  put64(out + 12, static_cast<uint64_t>(OffsetToNextHeader));
}

// Signed fields come back through their unsigned bit patterns, so a stored FF FF FF FF reads as -1
// in CompressedSize; the checks in LoadHeaders and LoadBlock reject such values.
TVODCompressedStreamBlockHeader TVODCompressedStreamBlockHeader::Decode(const uint8_t* in) {
  TVODCompressedStreamBlockHeader h;
  h.CompressedSize = static_cast<int32_t>(get32(in));
  h.UncompressedSize = static_cast<int32_t>(get32(in + 4));
  h.Crc32 = get32(in + 8);
  h.OffsetToNextHeader = static_cast<int64_t>(get64(in + 12));
  return h;
}

// Negative modes fall into the first case and get the mode-0 size.
int32_t DefaultBLOBBlockSize(int mode) {
  if (mode <= 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

void CheckBLOBBlockSize(int32_t block_size) {
  if (block_size <= 0) RaiseVOD(20149, "Stream block size = %d is not allowed", block_size);
}

TVODCompressedBLOBStream::TVODCompressedBLOBStream(TVODStream& stream,
                                                   const TVODBLOBDescriptor& descriptor,
                                                   bool to_create, bool to_repair)
    : FCompressedStream(&stream),
      FBLOBDescriptor(descriptor),
      FRepair(to_repair),
      FCompressionAlgorithm(descriptor.CompressionAlgorithm),
      FCompressionMode(descriptor.CompressionMode),
      FBlockSize(descriptor.BlockSize == 0 ? DefaultBLOBBlockSize(descriptor.CompressionMode)
                                           : descriptor.BlockSize),
      FStartPosition(descriptor.StartPosition) {
  // DefaultBLOBBlockSize never returns 0 or less, so only a negative BlockSize in the descriptor
  // can fail here.
  CheckBLOBBlockSize(FBlockSize);
  // The resolved size is written back so that BLOBDescriptor reports the block size actually in
  // use instead of 0.
  FBLOBDescriptor.BlockSize = FBlockSize;
  if (to_create) {
    // Nothing is read for a new value: no headers are loaded, and a compressed value gets its
    // first block at StartPosition on the first Append.
    if (FStartPosition < 0)
      RaiseVOD(Compressed() ? 10080 : 10103,
               "Cannot set stream position to %d. Position = %d, Size = %d", FStartPosition,
               FCompressedStream->GetPosition(), FCompressedStream->GetSize());
    // A new uncompressed value is whatever follows StartPosition: start it empty.
    if (!Compressed()) FCompressedStream->SetSize(FStartPosition);
  } else if (Compressed()) {
    LoadHeaders();
  } else {
    OpenUncompressed();
  }
}

void TVODCompressedBLOBStream::SeekUnderlying(int64_t position, int code) {
  // A negative target is refused before Seek is called, and a Seek that ends anywhere other than
  // the target also counts as failure.
  if (position < 0 || FCompressedStream->Seek(position, TSeekOrigin::soBeginning) != position) {
    RaiseVOD(code, "Cannot set stream position to %d. Position = %d, Size = %d", position,
             FCompressedStream->GetPosition(), FCompressedStream->GetSize());
  }
}

void TVODCompressedBLOBStream::LoadHeaders() {
  SeekUnderlying(FStartPosition, 10080);
  const int64_t size = FCompressedStream->GetSize();
  int64_t position = FStartPosition;
  // Each header is read where the previous offset led. Its position is recorded so that LoadBlock
  // and Append can seek straight to any block.
  for (int64_t block = 0; block < FBLOBDescriptor.NumBlocks; ++block) {
    uint8_t raw[kHeaderSize];
    if (size - position < kHeaderSize || FCompressedStream->Read(raw, kHeaderSize) != kHeaderSize) {
      // In repair mode the value keeps only the blocks read so far, with the sizes summed over
      // those blocks alone.
      if (FRepair) break;
      RaiseVOD(10082, "Stream size = %d too small. Should be at least = %d", size,
               position + kHeaderSize);
    }
    const auto header = TVODCompressedStreamBlockHeader::Decode(raw);
    // A block must end past its header and within the stored bytes: a damaged offset would
    // otherwise loop over one header for as many blocks as the descriptor claims, or send the
    // next append far beyond the value.
    const int64_t offset = header.OffsetToNextHeader;
    // With size 1000 and position 900, the offset must lie between 20 and 100. Offset 20 means a
    // header with no bytes stored after it.
    if (offset < kHeaderSize || offset > size - position) {
      if (FRepair) break;
      // The reported target is added in unsigned arithmetic, so a huge damaged offset cannot
      // overflow a signed addition inside the message.
      RaiseVOD(
          10083, "Cannot set stream position to %d. Position = %d, Size = %d",
          static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(offset)),
          FCompressedStream->GetPosition(), size);
    }
    const int64_t next = position + offset;
    FUncompressedSize += header.UncompressedSize;
    FCompressedSize += header.CompressedSize;
    FHeaders.push_back(header);
    FPositions.push_back(position);
    // The offset may reach past the header and its data, so the stream is moved to the next header
    // explicitly rather than left where the read stopped.
    SeekUnderlying(next, 10083);
    position = next;
  }
}

void TVODCompressedBLOBStream::OpenUncompressed() {
  const int64_t size = FCompressedStream->GetSize();
  // Without repair, the bytes after StartPosition must cover the descriptor's UncompressedSize.
  // The value's size is later taken from the stream itself (ValueSize), not from the descriptor.
  if (!FRepair && size - FStartPosition < FBLOBDescriptor.UncompressedSize)
    RaiseVOD(10081, "Stream size = %d too small. Should be at least = %d", size,
             FStartPosition + FBLOBDescriptor.UncompressedSize);
  SeekUnderlying(FStartPosition, 10103);
}

TVODBLOBDescriptor TVODCompressedBLOBStream::BLOBDescriptor() const {
  TVODBLOBDescriptor descriptor = FBLOBDescriptor;
  // Uncompressed values record no blocks.
  descriptor.NumBlocks = Compressed() ? NumBlocks() : 0;
  descriptor.UncompressedSize = ValueSize();
  return descriptor;
}

int64_t TVODCompressedBLOBStream::ValueSize() const {
  if (Compressed()) return FUncompressedSize;
  // A raw value is whatever lies past StartPosition, or 0 when the stream is shorter than that.
  return std::max<int64_t>(0, FCompressedStream->GetSize() - FStartPosition);
}

int64_t TVODCompressedBLOBStream::GetSize() {
  return ValueSize();
}

double TVODCompressedBLOBStream::CompressionRate() const {
  if (!Compressed() || FUncompressedSize == 0) return 0;
  // For example, 1000 bytes stored as 250 compressed bytes give 75. Header bytes are not counted,
  // and data that grows under compression gives a negative rate.
  return (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) *
         100.0;
}

std::vector<uint8_t> TVODCompressedBLOBStream::LoadBlock(int64_t index) {
  // An index at or past the block count is raised as a read failure.
  if (index >= NumBlocks()) RaiseVOD(10090, "Cannot read from stream. ReadSize = %d", 0);
  const auto& header = FHeaders[static_cast<std::size_t>(index)];
  const int64_t data_position = FPositions[static_cast<std::size_t>(index)] + kHeaderSize;
  const int64_t size = FCompressedStream->GetSize();
  // Never allocate more than the stream holds, whatever the header claims.
  const int64_t wanted = header.CompressedSize;
  // The allocation is the header's size limited to what lies after the data start. A claimed
  // 1000000-byte block with 300 bytes left allocates 300 bytes and then fails the check below.
  const int64_t readable =
      std::clamp<int64_t>(wanted, 0, std::max<int64_t>(0, size - data_position));
  std::vector<uint8_t> compressed(static_cast<std::size_t>(readable));
  int64_t got = 0;
  if (readable > 0 &&
      FCompressedStream->Seek(data_position, TSeekOrigin::soBeginning) == data_position)
    got = FCompressedStream->Read(compressed.data(), readable);
  // A negative size or any short read raises, so the decompressor only ever sees exactly the
  // stored block.
  if (wanted < 0 || got != wanted)
    RaiseVOD(10086,
             "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
             "Read = %d",
             data_position, size, wanted, got);

  // The header's UncompressedSize caps the output; a shorter output is caught by the next check.
  auto result = DecompressBuffer(FCompressionAlgorithm, compressed, header.UncompressedSize);
  if (!result.Ok)
    RaiseVOD(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
             static_cast<int>(FCompressionAlgorithm), header.CompressedSize,
             header.UncompressedSize);
  if (static_cast<int64_t>(result.Data.size()) != header.UncompressedSize)
    RaiseVOD(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
             result.Data.size(), header.UncompressedSize);
  // An empty result is compared with 0 rather than with a checksum of zero bytes.
  const uint32_t checksum =
      result.Data.empty() ? 0 : EngineCrc32(result.Data.data(), result.Data.size());
  if (checksum != header.Crc32)
    RaiseVOD(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
             static_cast<int32_t>(checksum), static_cast<int32_t>(header.Crc32));
  return std::move(result.Data);
}

TVODCompressedBLOBStream::EncodedBlock TVODCompressedBLOBStream::CompressBlock(
    const std::vector<uint8_t>& data) const {
  auto result = CompressBuffer(FCompressionAlgorithm, FCompressionMode, data);
  // The limit keeps 20 + CompressedSize within INT32_MAX. An empty block never gets here, since
  // CompressBuffer fails on empty input.
  if (!result.Ok || result.Data.size() > static_cast<std::size_t>(INT32_MAX - kHeaderSize))
    RaiseVOD(10085,
             "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
             static_cast<int>(FCompressionAlgorithm), static_cast<int>(FCompressionMode),
             data.size(), result.Ok ? result.Data.size() : 0);
  EncodedBlock block;
  block.Header.CompressedSize = static_cast<int32_t>(result.Data.size());
  block.Header.UncompressedSize = static_cast<int32_t>(data.size());
  block.Header.Crc32 = EngineCrc32(data.data(), data.size());
  // Blocks written here are packed: the next header follows the compressed data directly.
  block.Header.OffsetToNextHeader = kHeaderSize + block.Header.CompressedSize;
  block.Data = std::move(result.Data);
  return block;
}

void TVODCompressedBLOBStream::WriteBlock(int64_t index, int64_t position,
                                          const EncodedBlock& block) {
  uint8_t raw[kHeaderSize];
  block.Header.Encode(raw);
  SeekUnderlying(position, 10100);
  const int64_t header_written = FCompressedStream->Write(raw, kHeaderSize);
  if (header_written != kHeaderSize)
    RaiseVOD(10100,
             "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
             "Write = %d",
             position, FCompressedStream->GetSize(), kHeaderSize, header_written);
  const int64_t size = static_cast<int64_t>(block.Data.size());
  const int64_t data_written = FCompressedStream->Write(block.Data.data(), size);
  if (data_written != size)
    RaiseVOD(10101,
             "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
             "Write = %d",
             position + kHeaderSize, FCompressedStream->GetSize(), size, data_written);
  // An existing block keeps its recorded position, and only the compressed total changes, by the
  // size difference. A block going from 400 to 430 bytes adds 30.
  if (index < NumBlocks()) {
    auto& old = FHeaders[static_cast<std::size_t>(index)];
    FCompressedSize += int64_t{block.Header.CompressedSize} - old.CompressedSize;
    old = block.Header;
  } else {
    FCompressedSize += block.Header.CompressedSize;
    FHeaders.push_back(block.Header);
    FPositions.push_back(position);
  }
}

// done counts the bytes consumed across both phases, so take always continues from source + done.
void TVODCompressedBLOBStream::Append(const uint8_t* source, int64_t count) {
  int64_t done = 0;
  auto take = [&](std::vector<uint8_t>& into, int64_t n) {
    if (source)
      into.insert(into.end(), source + done, source + done + n);
    else
      into.resize(into.size() + static_cast<std::size_t>(n));
    done += n;
  };
  // A partial last block is filled up first and rewritten where it stands.
  if (FUncompressedSize % FBlockSize > 0 && !FHeaders.empty()) {
    const int64_t last = NumBlocks() - 1;
    std::vector<uint8_t> data = LoadBlock(last);
    const int64_t n = std::min(FBlockSize - FUncompressedSize % FBlockSize, count);
    take(data, n);
    // Only the last block is rewritten in place, so a longer compressed form can overwrite only
    // bytes past the end of the value.
    WriteBlock(last, FPositions.back(), CompressBlock(data));
    FUncompressedSize += n;
  }
  std::vector<uint8_t> chunk;
  while (done < count) {
    const int64_t n = std::min<int64_t>(FBlockSize, count - done);
    chunk.clear();
    take(chunk, n);
    // A new block goes where the previous block's OffsetToNextHeader points, or at StartPosition
    // when it is the first.
    const int64_t position =
        FHeaders.empty() ? FStartPosition : FPositions.back() + FHeaders.back().OffsetToNextHeader;
    WriteBlock(NumBlocks(), position, CompressBlock(chunk));
    FUncompressedSize += n;
  }
}

int64_t TVODCompressedBLOBStream::Read(void* buffer, int64_t count) {
  // Raw values are read straight from StartPosition + FPosition. A failed seek answers 0 and
  // leaves the position unchanged.
  if (!Compressed()) {
    if (count <= 0 ||
        FCompressedStream->Seek(FStartPosition + FPosition, TSeekOrigin::soBeginning) !=
            FStartPosition + FPosition)
      return 0;
    const int64_t got = FCompressedStream->Read(buffer, count);
    FPosition += got;
    return got;
  }
  if (count <= 0 || FPosition >= FUncompressedSize) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // Blocks are decompressed anew on every read: nothing is cached.
  // Every step starts from the position, so that a damaged block shorter than the block size
  // ends the read instead of shifting the next block's offset.
  while (done < count && FPosition < FUncompressedSize) {
    // With block size 100, position 250 reads block 2 from offset 50.
    const std::vector<uint8_t> data = LoadBlock(FPosition / FBlockSize);
    const int64_t offset = FPosition % FBlockSize;
    // The step is bounded by the decoded length past the offset, by the bytes still wanted and by
    // the end of the value.
    const int64_t step = std::min(
        {static_cast<int64_t>(data.size()) - offset, count - done, FUncompressedSize - FPosition});
    // A step of 0 or less would never advance the position, so the loop ends with an error
    // instead.
    if (step <= 0) RaiseVOD(10090, "Cannot read from stream. ReadSize = %d", step);
    std::memcpy(out + done, data.data() + offset, static_cast<std::size_t>(step));
    done += step;
    FPosition += step;
  }
  return done;
}

int64_t TVODCompressedBLOBStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!Compressed()) {
    if (FCompressedStream->Seek(FStartPosition + FPosition, TSeekOrigin::soBeginning) !=
        FStartPosition + FPosition)
      return 0;
    const int64_t written = FCompressedStream->Write(buffer, count);
    FPosition += written;
    return written;
  }
  // Values are rewritten from empty or extended at the end, never changed in place.
  if (FPosition < FUncompressedSize) return 0;
  // The gap from the end to FPosition is filled with zeros first, so the new bytes land exactly at
  // FPosition.
  if (FPosition > FUncompressedSize) Grow(FPosition);
  Append(static_cast<const uint8_t*>(buffer), count);
  // Append raises on any failure, so reaching this line means that all count bytes were stored.
  FPosition += count;
  return count;
}

int64_t TVODCompressedBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  // A negative target leaves the position unchanged and is still returned to the caller.
  const int64_t target = seek_target(offset, origin, FPosition, GetSize());
  if (target >= 0) FPosition = target;
  return target;
}

void TVODCompressedBLOBStream::SetSize(int64_t new_size) {
  if (new_size < 0) RaiseVOD(10093, "Invalid stream size = %d. Should be = %d", new_size, 0);
  if (!Compressed()) {
    // For raw values, the underlying stream is cut or extended to StartPosition + new_size.
    FCompressedStream->SetSize(FStartPosition + new_size);
  } else if (new_size > FUncompressedSize) {
    Grow(new_size);
  } else if (new_size < FUncompressedSize) {
    Shrink(new_size);
  }
  // The position is only ever pulled back to within the new size, never moved forward.
  FPosition = std::min(FPosition, ValueSize());
}

void TVODCompressedBLOBStream::Grow(int64_t new_size) {
  const int64_t extension = new_size - FUncompressedSize;
  // Reached only with a size above the current one. The zeros go through Append and are compressed
  // into blocks like any other data.
  if (extension <= 0)
    RaiseVOD(10098,
             "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
             new_size, FUncompressedSize, extension);
  Append(nullptr, extension);
}

void TVODCompressedBLOBStream::Shrink(int64_t new_size) {
  // kept is the number of whole blocks below the new size, and rest the bytes kept of the next
  // block. With block size 100 and new size 250, 2 blocks stay whole and block 2 is cut to 50
  // bytes.
  const int64_t kept = std::min(new_size / FBlockSize, NumBlocks());
  const int64_t rest = new_size % FBlockSize;
  if (rest > 0) {
    // The block the new end falls in is cut and written again as the last one, the underlying
    // stream ending right after it.
    std::vector<uint8_t> data = LoadBlock(kept);
    data.resize(static_cast<std::size_t>(rest));
    const EncodedBlock block = CompressBlock(data);
    const int64_t position = FPositions[static_cast<std::size_t>(kept)];
    // The underlying stream is cut at that block's header before the write, so nothing of the
    // later blocks is left behind the new last block.
    FCompressedStream->SetSize(position);
    if (FCompressedStream->GetSize() != position)
      RaiseVOD(10093, "Invalid stream size = %d. Should be = %d", FCompressedStream->GetSize(),
               position);
    SeekUnderlying(position, 10094);
    uint8_t raw[kHeaderSize];
    block.Header.Encode(raw);
    if (FCompressedStream->Write(raw, kHeaderSize) != kHeaderSize)
      RaiseVOD(10095, "Error writing to stream");
    if (FCompressedStream->Write(block.Data.data(), block.Header.CompressedSize) !=
        block.Header.CompressedSize)
      RaiseVOD(10096, "Error writing to stream");
    // The first kept entries stay as they were, and block kept keeps its position but takes the
    // new header.
    FHeaders.resize(static_cast<std::size_t>(kept + 1));
    FPositions.resize(static_cast<std::size_t>(kept + 1));
    FHeaders.back() = block.Header;
  } else {
    // Whole blocks only: the list shrinks, the stored bytes stay as they are.
    FHeaders.resize(static_cast<std::size_t>(kept));
    FPositions.resize(static_cast<std::size_t>(kept));
  }
  FUncompressedSize = new_size;
  // The compressed total is summed again from the headers that remain, not adjusted.
  FCompressedSize = 0;
  for (const auto& header : FHeaders) FCompressedSize += header.CompressedSize;
}

}  // namespace vod
