#include "engine/api/blob_stream.h"

#include "engine/api/dataset.h"
#include "engine/api/field.h"
#include "engine/storage/vod_exception.h"

namespace vod {

TVODBLOBStream::TVODBLOBStream(TVODField& field, TVODBLOBOpenMode mode)
    : FField(field), FDataSet(field.DataSet()) {
  if (mode != bomRead) {
    if (FDataSet.ReadOnly()) RaiseVOD(10032, "Dataset is in read only mode");
    if (FDataSet.State() != dsInsert && FDataSet.State() != dsEdit)
      RaiseVOD(10111, "Dataset not in edit or insert mode");
  }
  FBLOBStream = &FDataSet.OpenBLOBStream(field.FieldNo(), mode);
  // Opening for writing empties the value: that is a change even when nothing is written.
  FModified = mode == bomWrite;
}

TVODBLOBStream::~TVODBLOBStream() {
  if (FClosed) return;
  try {
    FDataSet.CloseBLOB(FField.FieldNo());
  } catch (...) {
    // The dataset closed underneath (its cursor let the stream go with it), or the stream is
    // dropped on the way of an exception that already tells what went wrong.
  }
}

void TVODBLOBStream::Close() {
  if (FClosed) return;
  FClosed = true;
  FDataSet.CloseBLOB(FField.FieldNo());
}

int64_t TVODBLOBStream::Read(void* buffer, int64_t count) {
  return FBLOBStream->Read(buffer, count);
}

int64_t TVODBLOBStream::Write(const void* buffer, int64_t count) {
  const int64_t written = FBLOBStream->Write(buffer, count);
  if (written > 0) FModified = true;
  return written;
}

int64_t TVODBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FBLOBStream->Seek(offset, origin);
}

int64_t TVODBLOBStream::GetSize() {
  return FBLOBStream->GetSize();
}

void TVODBLOBStream::SetSize(int64_t newSize) {
  FBLOBStream->SetSize(newSize);
  FModified = true;
}

}  // namespace vod
