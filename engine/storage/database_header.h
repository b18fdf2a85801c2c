// The prologue of a database file: database header, crypto header, locked-bytes area and the
// last handed-out object id, in this order from the header offset on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vod {

constexpr char kDatabaseSignature[] = "ZIREZADUDATABASE";
constexpr int kDatabaseSignatureSize = 16;
// Files below this version are of an older format and need a rebuild.
constexpr double kFirstCurrentFormatVersion = 2.99;
constexpr double kDatabaseVersion = 7.3;

constexpr uint8_t kChangesWritten = 2;  // WriteChangesState between commits
constexpr uint8_t kChangesWriting = 1;  // WriteChangesState while a commit writes

// The database header, little-endian and packed, at the header offset of the file:
//
//   offset  size  field              meaning
//        0    16  Signature          kDatabaseSignature, not NUL-terminated
//       16     2  HeaderSize         kSize
//       18     8  Version            format version, IEEE double
//       26     2  PageSize           bytes per page
//       28     2  PageCountInExtent  pages one allocation map covers
//       30     4  TotalPageCount     pages the file holds
//       34     4  LastUsedPageNo     highest page in use, -1 for none
//       38     4  State              change counter of the header
//       42     1  WriteChangesState  kChangesWritten, or kChangesWriting during a commit
//       43     1  Encrypted          0 or 1
//       44    32  Reserved
//       76        end
struct TVODDBHeader {
  static constexpr int kSignatureOffset = 0;
  static constexpr int kHeaderSizeOffset = kSignatureOffset + kDatabaseSignatureSize;
  static constexpr int kVersionOffset = kHeaderSizeOffset + 2;
  static constexpr int kPageSizeOffset = kVersionOffset + 8;
  static constexpr int kPageCountInExtentOffset = kPageSizeOffset + 2;
  static constexpr int kTotalPageCountOffset = kPageCountInExtentOffset + 2;
  static constexpr int kLastUsedPageNoOffset = kTotalPageCountOffset + 4;
  static constexpr int kStateOffset = kLastUsedPageNoOffset + 4;
  static constexpr int kWriteChangesStateOffset = kStateOffset + 4;
  static constexpr int kEncryptedOffset = kWriteChangesStateOffset + 1;
  static constexpr int kReservedOffset = kEncryptedOffset + 1;
  static constexpr int kReservedSize = 32;
  static constexpr int kSize = kReservedOffset + kReservedSize;
  static_assert(kSize == 76);

  std::array<char, kDatabaseSignatureSize> Signature{};
  int16_t HeaderSize = kSize;
  double Version = kDatabaseVersion;
  uint16_t PageSize = 0;
  uint16_t PageCountInExtent = 0;
  int32_t TotalPageCount = 0;
  int32_t LastUsedPageNo = -1;
  int32_t State = 0;
  uint8_t WriteChangesState = kChangesWritten;
  bool Encrypted = false;
  std::array<uint8_t, kReservedSize> Reserved{};

  // A header as a new database gets it (page size and extent size still to be chosen).
  static TVODDBHeader Defaults();

  void Encode(uint8_t* out) const;
  static TVODDBHeader Decode(const uint8_t* in);

  bool HasSignature() const;
  // The stored signature for messages, up to its first NUL byte: printable ASCII as it is, any
  // other byte (the backslash included) as \xNN.
  std::string SignatureText() const;
};

// The crypto header, right after the database header:
//
//   offset  size  field             meaning
//        0     2  CryptoHeaderSize  kSize
//        2     1  CryptoAlgorithm   0: none
//        3     1  CryptoMode
//        4   256  ControlBlock      the cipher's check block
//      260     4  ControlBlockCRC
//      264    16  Reserverd
//      280        end
struct TVODCryptoHeader {
  static constexpr int kCryptoHeaderSizeOffset = 0;
  static constexpr int kCryptoAlgorithmOffset = kCryptoHeaderSizeOffset + 2;
  static constexpr int kCryptoModeOffset = kCryptoAlgorithmOffset + 1;
  static constexpr int kControlBlockOffset = kCryptoModeOffset + 1;
  static constexpr int kControlBlockSize = 256;
  static constexpr int kControlBlockCRCOffset = kControlBlockOffset + kControlBlockSize;
  static constexpr int kReservedOffset = kControlBlockCRCOffset + 4;
  static constexpr int kReservedSize = 16;
  static constexpr int kSize = kReservedOffset + kReservedSize;
  static_assert(kSize == 280);

  int16_t CryptoHeaderSize = kSize;
  uint8_t CryptoAlgorithm = 0;
  uint8_t CryptoMode = 0;
  std::array<uint8_t, kControlBlockSize> ControlBlock{};
  uint32_t ControlBlockCRC = 0;
  std::array<uint8_t, kReservedSize> Reserverd{};

  void Encode(uint8_t* out) const;
  static TVODCryptoHeader Decode(const uint8_t* in);
};

// The locked-bytes area, right after the crypto header. Its three named bytes are never read
// or written: their file positions are lock targets.
//
//   offset  size  field           meaning
//        0     2  LockedByteSize  kSize
//        2     1  FSMByte         locked while the allocation maps change
//        3     1  TablesByte      locked while the table list changes
//        4     1  DBHeaderByte    locked while the database header changes
//        5    15  Reserved
//       20        end
struct TVODLockedBytes {
  static constexpr int kLockedByteSizeOffset = 0;
  static constexpr int kFSMByteOffset = kLockedByteSizeOffset + 2;
  static constexpr int kTablesByteOffset = kFSMByteOffset + 1;
  static constexpr int kDBHeaderByteOffset = kTablesByteOffset + 1;
  static constexpr int kReservedOffset = kDBHeaderByteOffset + 1;
  static constexpr int kReservedSize = 15;
  static constexpr int kSize = kReservedOffset + kReservedSize;
  static_assert(kSize == 20);

  int16_t LockedByteSize = kSize;
  uint8_t FSMByte = 0;
  uint8_t TablesByte = 0;
  uint8_t DBHeaderByte = 0;
  std::array<uint8_t, kReservedSize> Reserved{};

  void Encode(uint8_t* out) const;
  static TVODLockedBytes Decode(const uint8_t* in);
};

// The last handed-out object id follows the locked-bytes area, a little-endian int32; the first
// page follows it.
constexpr int kLastObjectIDSize = 4;

}  // namespace vod
