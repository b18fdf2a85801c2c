// The byte stream the table metadata is read from and written to, and the item readers and
// writers on top of it: every item is moved with an exact byte count, little-endian, and a
// short transfer raises the item's own native error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/vod_stream.h"

namespace vod {

class TVODStreamWriter {
 public:
  explicit TVODStreamWriter(TVODStream& stream) : FStream(stream) {}
  void WriteBytes(const void* data, int64_t count, int native_error);
  void WriteUInt8(uint8_t v, int native_error);
  // Booleans are one byte, 0 or 0xFF.
  void WriteBool(bool v, int native_error);
  void WriteInt32(int32_t v, int native_error);
  void WriteInt64(int64_t v, int native_error);
  // A definition's name: length byte, the bytes, then the int32 object id.
  void WriteName(std::string_view name, int32_t object_id);

 private:
  TVODStream& FStream;
};

class TVODStreamReader {
 public:
  explicit TVODStreamReader(TVODStream& stream) : FStream(stream) {}
  void ReadBytes(void* data, int64_t count, int native_error);
  // count bytes as a string; the count is checked against what the stream holds first.
  std::string ReadString(int64_t count, int native_error);
  uint8_t ReadUInt8(int native_error);
  // Any non-zero byte is true.
  bool ReadBool(int native_error);
  int32_t ReadInt32(int native_error);
  int64_t ReadInt64(int native_error);
  void ReadName(std::string& name, int32_t& object_id);
  // An int32 without the short-read check: false (and value untouched) when it is not there.
  bool TryReadInt32(int32_t& value);
  int64_t Remaining() const { return FStream.GetSize() - FStream.GetPosition(); }
  // Raises the short-read error of an item as if count bytes had been asked for.
  [[noreturn]] void RaiseShortRead(int64_t count, int64_t got, int native_error) const;

 private:
  TVODStream& FStream;
};

}  // namespace vod
