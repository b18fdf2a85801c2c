// The engine's stream on one blob field of a record buffer: reads the value the buffer names
// (its stored bytes are copied into a temporary stream and decompressed block by block), and a
// written value goes back into the buffer's blob cache when the stream is closed, to be stored
// with the record at the next post.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/temporary_stream.h"
#include "engine/table/cursor.h"

namespace vod {

class TVODDiskBlobManager;
class TVODFieldDef;

class TVODCursorBLOBStream : public TVODStream {
 public:
  // Opening for writing truncates the value. A field whose block size cannot cut a value into
  // blocks is refused ("Stream block size = 0 is not allowed", 20149).
  TVODCursorBLOBStream(TVODDiskBlobManager& blobs, int32_t sessionID, const TVODFieldDef& field,
                       int fieldNo, uint8_t* record, TVODBLOBOpenMode mode, bool disableTempFiles);
  TVODCursorBLOBStream(const TVODCursorBLOBStream&) = delete;
  TVODCursorBLOBStream& operator=(const TVODCursorBLOBStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  // Refused (answers 0) on a stream opened for reading.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  // A changed value becomes the field's value in the record buffer (NULL when empty). After a
  // write or a size change that raised, the buffer keeps the value it had: a value cut short
  // by a failing disk never passes for the one the caller wrote.
  void Close();

  int FieldNo() const { return FFieldNo; }
  const uint8_t* Record() const { return FRecord; }
  bool Writable() const { return FMode != bomRead; }
  bool Modified() const { return FModified; }

 private:
  TVODDiskBlobManager& FBlobs;
  uint8_t* FRecord;
  int FFieldNo;
  TVODBLOBOpenMode FMode;
  bool FModified = false;
  bool FFailed = false;
  TVODTemporaryStream FStored;
  std::unique_ptr<TVODCompressedBLOBStream> FValue;
};

}  // namespace vod
