// A small file inside the database, kept in a chain of pages of one page type and read and
// written through a session's page cache, so that it is committed or cancelled with the
// session's other changes. The first page's data starts with a 10-byte file header: the header
// length (10), the stored size, the content size before compression and the compression
// algorithm.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/compression.h"

namespace vod {

class TVODDiskPageManager;

// The header at the start of an internal file's first page data, little-endian and packed:
//
//   offset  size  field                 meaning
//        0     1  header size           kInternalFileHeaderSize
//        1     4  stored size           content bytes as stored (direct files: the file size)
//        5     4  content size          bytes before compression
//        9     1  compression algorithm TVODCompressionAlgorithm
//       10        content
constexpr int32_t kInternalFileHeaderSizeOffset = 0;
constexpr int32_t kInternalFileStoredSizeOffset = kInternalFileHeaderSizeOffset + 1;
constexpr int32_t kInternalFileContentSizeOffset = kInternalFileStoredSizeOffset + 4;
constexpr int32_t kInternalFileAlgorithmOffset = kInternalFileContentSizeOffset + 4;
// Bytes before the content on the first page of an internal file.
constexpr int32_t kInternalFileHeaderSize = kInternalFileAlgorithmOffset + 1;
static_assert(kInternalFileHeaderSize == 10);

struct TVODInternalFileSize {
  int32_t StoredSize = 0;
  int32_t ContentSize = 0;
  TVODCompressionAlgorithm CompressionAlgorithm = TVODCompressionAlgorithm::acaNone;
};

class TVODInternalDBTransactedAccessFile {
 public:
  TVODInternalDBTransactedAccessFile(TVODDiskPageManager& pageManager, uint16_t pageTypeID);

  int32_t StartPageNo() const { return FStartPageNo; }
  bool IsOpen() const { return FStartPageNo != -1; }
  uint16_t PageTypeID() const { return FPageTypeID; }

  // Adds the first page of an empty file; the file is then open on it.
  void CreateFile(int32_t sessionID);
  // Only records the start page (-1 leaves it as it is).
  void OpenFile(int32_t startPageNo);
  void CloseFile() { FStartPageNo = -1; }
  // Schedules every page of the chain for removal; the file is closed afterwards.
  void DeleteFile(int32_t sessionID, int32_t startPageNo = -1);

  TVODInternalFileSize GetFileSize(int32_t sessionID);
  // The content size (before compression).
  int32_t GetSize(int32_t sessionID);
  // Reads the first count content bytes (decompressed when stored compressed).
  void ReadFile(int32_t sessionID, void* buffer, bool synchronize, int32_t count);
  // The whole content; its buffer grows only with what the chain really holds.
  std::vector<uint8_t> ReadContent(int32_t sessionID, bool synchronize = false);
  // Replaces the content by count bytes, compressed with the algorithm at the level unless the
  // algorithm is acaNone.
  void WriteFile(int32_t sessionID, const void* buffer, int level,
                 TVODCompressionAlgorithm algorithm, int32_t count);
  // Makes the chain long enough for storedSize bytes and records the three header values. A
  // chain never gives pages back: a file that shrinks keeps them for its next growth.
  void SetFileSize(int32_t sessionID, int32_t storedSize, TVODCompressionAlgorithm algorithm,
                   int32_t contentSize);
  // Rebuilds the first page's headers as those of an empty file, CRC errors ignored; for the
  // repair of a damaged file.
  void InitFileHeader(int32_t sessionID);

  // The operating-system lock on the first header byte of the first page.
  bool LockFile();
  bool UnlockFile();

  // Pages a content of storedSize bytes needs (at least one).
  int32_t PagesFor(int64_t storedSize) const;

 private:
  void CheckOpen(const char* operation) const;
  // Calls sink(page data, content offset, length) for each page's part of the first count
  // stored bytes, marking the pages dirty when they are written; answers the bytes the chain
  // had room for.
  template <typename Sink>
  int64_t WalkChain(int32_t sessionID, int64_t count, bool synchronize, bool write, Sink&& sink);
  // The first count stored bytes as far as the chain holds them; the buffer grows page by page.
  std::vector<uint8_t> ReadChain(int32_t sessionID, int64_t count, bool synchronize);
  // The first count content bytes, decompressed when the file is stored compressed.
  std::vector<uint8_t> ReadContentPrefix(int32_t sessionID, int32_t count, bool synchronize);

  TVODDiskPageManager& LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
};

}  // namespace vod
