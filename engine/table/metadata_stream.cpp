/*
 * Moves the metadata items through a TVODStream with exact byte counts. Integers go through
 * put_i32 and get_i32 (and the i64 forms), and names are written as a length byte, the bytes and
 * an int32 object id. Each writer funnels into WriteBytes and each reader into ReadBytes, which
 * compare the bytes moved with the bytes asked for and raise the native error code the caller
 * passes in. TryReadInt32 is the one read that reports a missing item instead of raising.
 */
#include "engine/table/metadata_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/vod_exception.h"
#include "engine/storage/byte_io.h"

namespace vod {

namespace item = metadata_item;

// ---- writer ----------------------------------------------------------------------------------

void TVODStreamWriter::WriteBytes(const void* data, int64_t count, int native_error) {
  // The position is taken before the write so the error reports where the failed block began.
  const int64_t position = FStream.GetPosition();
  const int64_t written = FStream.Write(data, count);
  if (written != count)
    RaiseVOD(native_error,
             "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
             "Write = %d",
             position, FStream.GetSize(), count, written);
}

void TVODStreamWriter::WriteUInt8(uint8_t v, int native_error) {
  WriteBytes(&v, item::kUInt8Size, native_error);
}

void TVODStreamWriter::WriteBool(bool v, int native_error) {
  WriteUInt8(v ? item::kTrue : item::kFalse, native_error);
}

void TVODStreamWriter::WriteInt32(int32_t v, int native_error) {
  uint8_t b[item::kInt32Size];
  put_i32(b, v);
  WriteBytes(b, item::kInt32Size, native_error);
}

void TVODStreamWriter::WriteInt64(int64_t v, int native_error) {
  uint8_t b[item::kInt64Size];
  put_i64(b, v);
  WriteBytes(b, item::kInt64Size, native_error);
}

void TVODStreamWriter::WriteName(std::string_view name, int32_t object_id) {
  // The length is checked before anything is written, so a name that is too long writes no bytes.
  // The same code 10164 is used for this and for a short write of the length byte.
  if (name.size() > item::kMaxNameLength) RaiseVOD(10164, "Name '%s' is longer than 255 bytes", std::string(name));
  // The cast cannot truncate because the length was checked to be at most 255.
  WriteUInt8(static_cast<uint8_t>(name.size()), 10164);
  WriteBytes(name.data(), static_cast<int64_t>(name.size()), 10165);
  WriteInt32(object_id, 10168);
}

// ---- reader ----------------------------------------------------------------------------------

void TVODStreamReader::RaiseShortRead(int64_t count, int64_t got, int native_error) const {
  RaiseVOD(
      native_error,
      "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
      FStream.GetPosition(), FStream.GetSize(), count, got);
}

void TVODStreamReader::ReadBytes(void* data, int64_t count, int native_error) {
  const int64_t got = FStream.Read(data, count);
  if (got != count) RaiseShortRead(count, got, native_error);
}

std::string TVODStreamReader::ReadString(int64_t count, int native_error) {
  // The count is checked before the string is allocated, so a damaged length cannot allocate more
  // than the stream holds. The reported bytes read are clamped at zero when the position is past
  // the end.
  if (count < 0 || count > Remaining())
    RaiseShortRead(count, std::max<int64_t>(0, Remaining()), native_error);
  std::string s(static_cast<size_t>(count), '\0');
  ReadBytes(s.data(), count, native_error);
  return s;
}

uint8_t TVODStreamReader::ReadUInt8(int native_error) {
  uint8_t v;
  ReadBytes(&v, item::kUInt8Size, native_error);
  return v;
}

bool TVODStreamReader::ReadBool(int native_error) {
  // Only 0x00 is false. A byte such as 0x01 reads as true even though the writer only emits 0xFF.
  return ReadUInt8(native_error) != item::kFalse;
}

int32_t TVODStreamReader::ReadInt32(int native_error) {
  uint8_t b[item::kInt32Size];
  ReadBytes(b, item::kInt32Size, native_error);
  return get_i32(b);
}

int64_t TVODStreamReader::ReadInt64(int native_error) {
  uint8_t b[item::kInt64Size];
  ReadBytes(b, item::kInt64Size, native_error);
  return get_i64(b);
}

void TVODStreamReader::ReadName(std::string& name, int32_t& object_id) {
  const uint8_t n = ReadUInt8(10166);
  // The length is one byte, so a name read here is at most 255 bytes.
  name = ReadString(n, 10167);
  object_id = ReadInt32(10169);
}

bool TVODStreamReader::TryReadInt32(int32_t& value) {
  uint8_t b[item::kInt32Size];
  // There is no RaiseShortRead here; a short read just returns false, and value is left as it was.
  if (FStream.Read(b, item::kInt32Size) != item::kInt32Size) return false;
  value = get_i32(b);
  return true;
}

}  // namespace vod
