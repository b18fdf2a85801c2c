// The byte stream the table metadata is read from and written to, and the item readers and
// writers on top of it: every item is moved with an exact byte count, little-endian, and a
// short transfer raises the item's own native error code. The items, little-endian:
//
//   item    size       meaning
//   UInt8   1
//   Bool    1          0 or 0xFF when written; any non-zero byte reads as true
//   Int32   4
//   Int64   8
//   Name    1 + n + 4  length byte n (at most 255), the n bytes, the int32 object id
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/vod_stream.h"

namespace vod {

namespace metadata_item {
inline constexpr int64_t kUInt8Size = 1;
inline constexpr int64_t kInt32Size = 4;
inline constexpr int64_t kInt64Size = 8;
inline constexpr uint8_t kFalse = 0x00;
inline constexpr uint8_t kTrue = 0xFF;
// The name's length is one byte.
inline constexpr std::size_t kMaxNameLength = 255;
}  // namespace metadata_item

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
