#include "engine/storage/database_header.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"

namespace vod {

TVODDBHeader TVODDBHeader::Defaults() {
  TVODDBHeader h;
  std::memcpy(h.Signature.data(), kDatabaseSignature, kDatabaseSignatureSize);
  return h;
}

void TVODDBHeader::Encode(uint8_t* out) const {
  std::memcpy(out, Signature.data(), kDatabaseSignatureSize);
  put_i16(out + 16, HeaderSize);
  put_f64(out + 18, Version);
  put_u16(out + 26, PageSize);
  put_u16(out + 28, PageCountInExtent);
  put_i32(out + 30, TotalPageCount);
  put_i32(out + 34, LastUsedPageNo);
  put_i32(out + 38, State);
  put_u8(out + 42, WriteChangesState);
  put_bool(out + 43, Encrypted);
  std::memcpy(out + 44, Reserved.data(), Reserved.size());
}

TVODDBHeader TVODDBHeader::Decode(const uint8_t* in) {
  TVODDBHeader h;
  std::memcpy(h.Signature.data(), in, kDatabaseSignatureSize);
  h.HeaderSize = get_i16(in + 16);
  h.Version = get_f64(in + 18);
  h.PageSize = get_u16(in + 26);
  h.PageCountInExtent = get_u16(in + 28);
  h.TotalPageCount = get_i32(in + 30);
  h.LastUsedPageNo = get_i32(in + 34);
  h.State = get_i32(in + 38);
  h.WriteChangesState = get_u8(in + 42);
  h.Encrypted = get_bool(in + 43);
  std::memcpy(h.Reserved.data(), in + 44, h.Reserved.size());
  return h;
}

bool TVODDBHeader::HasSignature() const {
  return std::memcmp(Signature.data(), kDatabaseSignature, kDatabaseSignatureSize) == 0;
}

std::string TVODDBHeader::SignatureText() const {
  const auto end = std::find(Signature.begin(), Signature.end(), '\0');
  return std::string(Signature.begin(), end);
}

void TVODCryptoHeader::Encode(uint8_t* out) const {
  put_i16(out, CryptoHeaderSize);
  put_u8(out + 2, CryptoAlgorithm);
  put_u8(out + 3, CryptoMode);
  std::memcpy(out + 4, ControlBlock.data(), ControlBlock.size());
  put_u32(out + 260, ControlBlockCRC);
  std::memcpy(out + 264, Reserverd.data(), Reserverd.size());
}

TVODCryptoHeader TVODCryptoHeader::Decode(const uint8_t* in) {
  TVODCryptoHeader h;
  h.CryptoHeaderSize = get_i16(in);
  h.CryptoAlgorithm = get_u8(in + 2);
  h.CryptoMode = get_u8(in + 3);
  std::memcpy(h.ControlBlock.data(), in + 4, h.ControlBlock.size());
  h.ControlBlockCRC = get_u32(in + 260);
  std::memcpy(h.Reserverd.data(), in + 264, h.Reserverd.size());
  return h;
}

void TVODLockedBytes::Encode(uint8_t* out) const {
  put_i16(out, LockedByteSize);
  put_u8(out + kFSMByteOffset, FSMByte);
  put_u8(out + kTablesByteOffset, TablesByte);
  put_u8(out + kDBHeaderByteOffset, DBHeaderByte);
  std::memcpy(out + 5, Reserved.data(), Reserved.size());
}

TVODLockedBytes TVODLockedBytes::Decode(const uint8_t* in) {
  TVODLockedBytes b;
  b.LockedByteSize = get_i16(in);
  b.FSMByte = get_u8(in + kFSMByteOffset);
  b.TablesByte = get_u8(in + kTablesByteOffset);
  b.DBHeaderByte = get_u8(in + kDBHeaderByteOffset);
  std::memcpy(b.Reserved.data(), in + 5, b.Reserved.size());
  return b;
}

}  // namespace vod
