// Little-endian reads and writes of the stored structures, one field at a time, at any
// alignment. Every page and header field goes through these.
#pragma once

#include <bit>
#include <cstdint>

namespace vod {

namespace byte_io_detail {

// Each byte is converted to U before shifting, so shifts of 32 and 64 bits happen at U's width;
// bytes 0x34 0x12 give 0x1234.
template <typename U>
inline U load_le(const uint8_t* p) {
  U v = 0;
  for (unsigned i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return v;
}

template <typename U>
inline void store_le(uint8_t* p, U v) {
  // Writes the lowest byte first; 0x1234 becomes 0x34 then 0x12.
  for (unsigned i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace byte_io_detail

inline uint8_t get_u8(const uint8_t* p) {
  return *p;
}
inline uint16_t get_u16(const uint8_t* p) {
  return byte_io_detail::load_le<uint16_t>(p);
}
inline uint32_t get_u32(const uint8_t* p) {
  return byte_io_detail::load_le<uint32_t>(p);
}
inline uint64_t get_u64(const uint8_t* p) {
  return byte_io_detail::load_le<uint64_t>(p);
}
inline int8_t get_i8(const uint8_t* p) {
  return static_cast<int8_t>(*p);
}
inline int16_t get_i16(const uint8_t* p) {
  // The signed readers reinterpret the unsigned bits, so 0xFFFF reads as -1.
  return static_cast<int16_t>(get_u16(p));
}
inline int32_t get_i32(const uint8_t* p) {
  return static_cast<int32_t>(get_u32(p));
}
inline int64_t get_i64(const uint8_t* p) {
  return static_cast<int64_t>(get_u64(p));
}
inline float get_f32(const uint8_t* p) {
  // The stored four bytes are the float's bit pattern, reinterpreted without conversion.
  return std::bit_cast<float>(get_u32(p));
}
inline double get_f64(const uint8_t* p) {
  return std::bit_cast<double>(get_u64(p));
}

inline void put_u8(uint8_t* p, uint8_t v) {
  *p = v;
}
inline void put_u16(uint8_t* p, uint16_t v) {
  byte_io_detail::store_le(p, v);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  byte_io_detail::store_le(p, v);
}
inline void put_u64(uint8_t* p, uint64_t v) {
  byte_io_detail::store_le(p, v);
}
inline void put_i8(uint8_t* p, int8_t v) {
  *p = static_cast<uint8_t>(v);
}
inline void put_i16(uint8_t* p, int16_t v) {
  // Signed writers store the two's complement bits through the unsigned writer.
  put_u16(p, static_cast<uint16_t>(v));
}
inline void put_i32(uint8_t* p, int32_t v) {
  put_u32(p, static_cast<uint32_t>(v));
}
inline void put_i64(uint8_t* p, int64_t v) {
  put_u64(p, static_cast<uint64_t>(v));
}
inline void put_f32(uint8_t* p, float v) {
  put_u32(p, std::bit_cast<uint32_t>(v));
}
inline void put_f64(uint8_t* p, double v) {
  put_u64(p, std::bit_cast<uint64_t>(v));
}

// Stored booleans are one byte: 0 is false, anything else true; true is written 0xFF.
inline bool get_bool(const uint8_t* p) {
  // Any nonzero byte reads as true, not only 0xFF.
  return *p != 0;
}
inline void put_bool(uint8_t* p, bool v) {
  *p = v ? 0xFF : 0x00;
}

}  // namespace vod
