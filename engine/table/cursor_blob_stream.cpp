/*
 * Opens one blob field of a record buffer as a stream. The constructor fills the temporary stream
 * FStored with the value's stored blocks, except in write mode, which starts empty. A compressed
 * stream over FStored then serves reads, writes, seeks and sizes. Close hands the blocks back to
 * the blob manager only when the value changed and no write or resize failed. The stream keeps the
 * buffer pointer and the field number, so the buffer must outlive it.
 */
#include "engine/table/cursor_blob_stream.h"

#include "engine/storage/scope_guard.h"
#include "engine/table/blob_manager.h"
#include "engine/table/field_def.h"

namespace vod {

TVODCursorBLOBStream::TVODCursorBLOBStream(TVODDiskBlobManager& blobs, int32_t sessionID,
                                           const TVODFieldDef& field, int fieldNo, uint8_t* record,
                                           TVODBLOBOpenMode mode, bool disableTempFiles)
    : FBlobs(blobs), FRecord(record), FFieldNo(fieldNo), FMode(mode), FStored(disableTempFiles) {
  CheckBLOBBlockSize(field.FBLOBBlockSize);
  TVODBLOBDescriptor descriptor;
  descriptor.BlockSize = field.FBLOBBlockSize;
  descriptor.CompressionAlgorithm =
      static_cast<TVODCompressionAlgorithm>(field.FBLOBCompressionAlgorithm);
  descriptor.CompressionMode = field.FBLOBCompressionMode;
  const bool truncate = mode == bomWrite;
  if (!truncate) {
    // A value read only for this stream leaves no cache behind in the buffer.
    const bool cached = blobs.FindCache(record, fieldNo) != nullptr;
    blobs.CopyBlobFromRecordBufferToStream(sessionID, record, fieldNo, FStored,
                                           descriptor.NumBlocks, descriptor.UncompressedSize);
    if (!cached) blobs.ClearBlobInRecordBuffer(record, fieldNo);
  }
  // In write mode the compressed stream starts empty and counts as modified at once, so closing it
  // unwritten still stores an empty value.
  FValue = std::make_unique<TVODCompressedBLOBStream>(FStored, descriptor, truncate, false);
  FModified = truncate;
}

int64_t TVODCursorBLOBStream::Read(void* buffer, int64_t count) {
  return FValue->Read(buffer, count);
}

int64_t TVODCursorBLOBStream::Write(const void* buffer, int64_t count) {
  if (!Writable()) return 0;
  // If the write throws, the stream is marked failed and Close leaves the buffer's value alone.
  ScopeFailure failed([this] { FFailed = true; });
  const int64_t written = FValue->Write(buffer, count);
  // A write of zero bytes does not mark the value changed.
  if (written > 0) FModified = true;
  return written;
}

int64_t TVODCursorBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FValue->Seek(offset, origin);
}

int64_t TVODCursorBLOBStream::GetSize() {
  return FValue->GetSize();
}

void TVODCursorBLOBStream::SetSize(int64_t newSize) {
  if (!Writable()) return;
  ScopeFailure failed([this] { FFailed = true; });
  FValue->SetSize(newSize);
  FModified = true;
}

void TVODCursorBLOBStream::Close() {
  if (!FModified || FFailed) return;
  const TVODBLOBDescriptor descriptor = FValue->BLOBDescriptor();
  FBlobs.CopyBlobFromStreamToRecordBuffer(FRecord, FFieldNo, FStored, descriptor.NumBlocks,
                                          descriptor.UncompressedSize);
  // Clearing the flag makes a second Close do nothing.
  FModified = false;
}

}  // namespace vod
