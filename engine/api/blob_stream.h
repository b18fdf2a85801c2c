// A stream on one BLOB field of a dataset's active record, over the cursor's engine stream.
// Writing needs a dataset that is not read-only and in insert or edit state; opening for writing
// truncates the value, which becomes the record's at the next Post. Destroying the stream hands
// the field back to the cursor.
#pragma once

#include <cstdint>

#include "engine/storage/vod_stream.h"
#include "engine/table/cursor.h"

namespace vod {

class TVODField;
class TVODDataSet;

class TVODBLOBStream : public TVODStream {
 public:
  // When the cursor cannot make a stream, the dataset reads its record again once; a second
  // failure raises, so that a value is never read as empty by mistake.
  TVODBLOBStream(TVODField& field, TVODBLOBOpenMode mode);
  ~TVODBLOBStream() override;
  TVODBLOBStream(const TVODBLOBStream&) = delete;
  TVODBLOBStream& operator=(const TVODBLOBStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  // Hands the field back to the cursor, a written value going into the record. A value that
  // cannot be taken (its bytes cannot be read back) raises here; the destructor, which closes a
  // stream not closed yet, cannot.
  void Close();

  bool Modified() const { return FModified; }

 private:
  TVODField& FField;
  TVODDataSet& FDataSet;
  TVODStream* FBLOBStream = nullptr;
  bool FModified = false;
  bool FClosed = false;
};

}  // namespace vod
