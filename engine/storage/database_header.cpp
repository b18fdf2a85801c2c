/*
 * Converts the three prologue records between their structs and their packed byte images, at the
 * offsets each struct names. Each Encode and Decode takes a pointer already placed at the start of
 * its record and touches the kSize bytes from there. Each pair mirrors field for field, so a
 * change to one layout needs the same change in both. A signature check and a printable form of
 * the signature serve callers that inspect a header.
 */
#include "engine/storage/database_header.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"

namespace vod {

// Only the signature is set here. Header size 76, version kDatabaseVersion, LastUsedPageNo -1 and
// kChangesWritten come from the member initialisers, and both page sizes stay 0 until chosen.
TVODDBHeader TVODDBHeader::Defaults() {
  TVODDBHeader h;
  std::memcpy(h.Signature.data(), kDatabaseSignature, kDatabaseSignatureSize);
  return h;
}

void TVODDBHeader::Encode(uint8_t* out) const {
  std::memcpy(out + kSignatureOffset, Signature.data(), kDatabaseSignatureSize);
  put_i16(out + kHeaderSizeOffset, HeaderSize);
  put_f64(out + kVersionOffset, Version);
  put_u16(out + kPageSizeOffset, PageSize);
  put_u16(out + kPageCountInExtentOffset, PageCountInExtent);
  put_i32(out + kTotalPageCountOffset, TotalPageCount);
  put_i32(out + kLastUsedPageNoOffset, LastUsedPageNo);
  put_i32(out + kStateOffset, State);
  put_u8(out + kWriteChangesStateOffset, WriteChangesState);
  put_bool(out + kEncryptedOffset, Encrypted);
  std::memcpy(out + kReservedOffset, Reserved.data(), Reserved.size());
}

// Nothing is validated: a wrong signature, header size or version comes back as read, and only
// HasSignature tells a database header from other bytes.
TVODDBHeader TVODDBHeader::Decode(const uint8_t* in) {
  TVODDBHeader h;
  std::memcpy(h.Signature.data(), in + kSignatureOffset, kDatabaseSignatureSize);
  h.HeaderSize = get_i16(in + kHeaderSizeOffset);
  h.Version = get_f64(in + kVersionOffset);
  h.PageSize = get_u16(in + kPageSizeOffset);
  h.PageCountInExtent = get_u16(in + kPageCountInExtentOffset);
  h.TotalPageCount = get_i32(in + kTotalPageCountOffset);
  h.LastUsedPageNo = get_i32(in + kLastUsedPageNoOffset);
  h.State = get_i32(in + kStateOffset);
  h.WriteChangesState = get_u8(in + kWriteChangesStateOffset);
  h.Encrypted = get_bool(in + kEncryptedOffset);
  std::memcpy(h.Reserved.data(), in + kReservedOffset, h.Reserved.size());
  return h;
}

bool TVODDBHeader::HasSignature() const {
  return std::memcmp(Signature.data(), kDatabaseSignature, kDatabaseSignatureSize) == 0;
}

std::string TVODDBHeader::SignatureText() const {
  // With no NUL among the 16 bytes, the whole signature is shown.
  const auto end = std::find(Signature.begin(), Signature.end(), '\0');
  std::string text;
  for (auto it = Signature.begin(); it != end; ++it) {
    const auto byte = static_cast<uint8_t>(*it);
    // The backslash is escaped too, so a literal backslash in the text is never mistaken for the
    // start of an escape. For example, bytes 'A', 0x0A and 0xC3 give A\x0A\xC3 (0xC3 >> 4 = 12
    // gives 'C', and 0xC3 & 15 = 3 gives '3').
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += *it;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return text;
}

// Same scheme as the database header: the caller places out at the crypto header, and 280 bytes
// are written from there.
void TVODCryptoHeader::Encode(uint8_t* out) const {
  put_i16(out + kCryptoHeaderSizeOffset, CryptoHeaderSize);
  put_u8(out + kCryptoAlgorithmOffset, CryptoAlgorithm);
  put_u8(out + kCryptoModeOffset, CryptoMode);
  std::memcpy(out + kControlBlockOffset, ControlBlock.data(), ControlBlock.size());
  put_u32(out + kControlBlockCRCOffset, ControlBlockCRC);
  std::memcpy(out + kReservedOffset, Reserverd.data(), Reserverd.size());
}

TVODCryptoHeader TVODCryptoHeader::Decode(const uint8_t* in) {
  TVODCryptoHeader h;
  h.CryptoHeaderSize = get_i16(in + kCryptoHeaderSizeOffset);
  h.CryptoAlgorithm = get_u8(in + kCryptoAlgorithmOffset);
  h.CryptoMode = get_u8(in + kCryptoModeOffset);
  std::memcpy(h.ControlBlock.data(), in + kControlBlockOffset, h.ControlBlock.size());
  h.ControlBlockCRC = get_u32(in + kControlBlockCRCOffset);
  std::memcpy(h.Reserverd.data(), in + kReservedOffset, h.Reserverd.size());
  return h;
}

// The three named bytes are copied like any other field, though only their file positions serve as
// lock targets.
void TVODLockedBytes::Encode(uint8_t* out) const {
  put_i16(out + kLockedByteSizeOffset, LockedByteSize);
  put_u8(out + kFSMByteOffset, FSMByte);
  put_u8(out + kTablesByteOffset, TablesByte);
  put_u8(out + kDBHeaderByteOffset, DBHeaderByte);
  std::memcpy(out + kReservedOffset, Reserved.data(), Reserved.size());
}

TVODLockedBytes TVODLockedBytes::Decode(const uint8_t* in) {
  TVODLockedBytes b;
  b.LockedByteSize = get_i16(in + kLockedByteSizeOffset);
  b.FSMByte = get_u8(in + kFSMByteOffset);
  b.TablesByte = get_u8(in + kTablesByteOffset);
  b.DBHeaderByte = get_u8(in + kDBHeaderByteOffset);
  std::memcpy(b.Reserved.data(), in + kReservedOffset, b.Reserved.size());
  return b;
}

}  // namespace vod
