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

struct TVODDBHeader {
  static constexpr int kSize = 76;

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
  std::array<uint8_t, 32> Reserved{};

  // A header as a new database gets it (page size and extent size still to be chosen).
  static TVODDBHeader Defaults();

  void Encode(uint8_t* out) const;
  static TVODDBHeader Decode(const uint8_t* in);

  bool HasSignature() const;
  // The stored signature as text, up to its first NUL byte.
  std::string SignatureText() const;
};

struct TVODCryptoHeader {
  static constexpr int kSize = 280;

  int16_t CryptoHeaderSize = kSize;
  uint8_t CryptoAlgorithm = 0;
  uint8_t CryptoMode = 0;
  std::array<uint8_t, 256> ControlBlock{};
  uint32_t ControlBlockCRC = 0;
  std::array<uint8_t, 16> Reserverd{};

  void Encode(uint8_t* out) const;
  static TVODCryptoHeader Decode(const uint8_t* in);
};

// Its three named bytes are never read or written: their file positions are lock targets.
struct TVODLockedBytes {
  static constexpr int kSize = 20;
  static constexpr int kFSMByteOffset = 2;
  static constexpr int kTablesByteOffset = 3;
  static constexpr int kDBHeaderByteOffset = 4;

  int16_t LockedByteSize = kSize;
  uint8_t FSMByte = 0;
  uint8_t TablesByte = 0;
  uint8_t DBHeaderByte = 0;
  std::array<uint8_t, 15> Reserved{};

  void Encode(uint8_t* out) const;
  static TVODLockedBytes Decode(const uint8_t* in);
};

}  // namespace vod
