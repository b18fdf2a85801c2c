// The database header's byte layout, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/byte_io.h"
#include "engine/storage/database_header.h"
#include "storage_test_util.h"

using namespace vod;

TEST(DatabaseHeader, EncodesFieldsAtTheirOffsets) {
  TVODDBHeader h = TVODDBHeader::Defaults();
  h.PageSize = 4096;
  h.PageCountInExtent = 8;
  h.TotalPageCount = 0x01020304;
  h.LastUsedPageNo = -1;
  h.State = 7;
  h.WriteChangesState = kChangesWriting;
  h.Encrypted = true;
  // The buffer starts as 0xAA everywhere, so every byte checked as zero below must have been
  // written by Encode.
  uint8_t bytes[TVODDBHeader::kSize];
  std::memset(bytes, 0xAA, sizeof bytes);
  h.Encode(bytes);

  EXPECT_EQ(std::memcmp(bytes, "ZIREZADUDATABASE", 16), 0);
  EXPECT_EQ(get_i16(bytes + 16), 76);
  // Bytes 18 to 25 hold the default version, compared here as its raw 64-bit pattern.
  EXPECT_EQ(get_u64(bytes + 18), 0x401D333333333333ull);
  EXPECT_EQ(get_u16(bytes + 26), 4096);
  EXPECT_EQ(get_u16(bytes + 28), 8);
  // TotalPageCount is stored little-endian at 30 to 33, so 0x01020304 puts 0x04 first and 0x01
  // last.
  EXPECT_EQ(bytes[30], 0x04);
  EXPECT_EQ(bytes[33], 0x01);
  EXPECT_EQ(get_i32(bytes + 34), -1);
  EXPECT_EQ(get_i32(bytes + 38), 7);
  EXPECT_EQ(bytes[42], 1);
  EXPECT_EQ(bytes[43], 0xFF);
  // Bytes 44 to 75 are written as zeros, filling the header out to its 76 bytes.
  for (int i = 44; i < 76; ++i) EXPECT_EQ(bytes[i], 0) << i;

  const TVODDBHeader back = TVODDBHeader::Decode(bytes);
  EXPECT_TRUE(back.HasSignature());
  EXPECT_EQ(back.TotalPageCount, h.TotalPageCount);
  EXPECT_EQ(back.WriteChangesState, kChangesWriting);
  EXPECT_TRUE(back.Encrypted);

  // The signature shown in messages stops at the first NUL byte; bytes that are not text are
  // shown in hex.
  std::memcpy(bytes, "MZ\x90\0junk", 8);
  EXPECT_EQ(TVODDBHeader::Decode(bytes).SignatureText(), "MZ\\x90");
}

TEST(DatabaseHeader, CryptoHeaderAndLockedBytes) {
  TVODCryptoHeader c;
  c.ControlBlock[255] = 9;
  c.ControlBlockCRC = 0xA1B2C3D4;
  uint8_t crypto[TVODCryptoHeader::kSize] = {};
  c.Encode(crypto);
  EXPECT_EQ(get_i16(crypto), 280);
  // The control block starts at byte 4, so its index 255 lands at 259, and the CRC follows
  // little-endian at 260.
  EXPECT_EQ(crypto[4 + 255], 9);
  EXPECT_EQ(get_u32(crypto + 260), 0xA1B2C3D4u);
  EXPECT_EQ(TVODCryptoHeader::Decode(crypto).ControlBlockCRC, 0xA1B2C3D4u);

  uint8_t locked[TVODLockedBytes::kSize] = {};
  TVODLockedBytes{}.Encode(locked);
  // A default TVODLockedBytes encodes its size, 20, as the leading 16-bit value.
  EXPECT_EQ(get_i16(locked), 20);
  EXPECT_EQ(TVODLockedBytes::Decode(locked).LockedByteSize, 20);
}
