// Little-endian loads and stores, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/byte_io.h"
#include "storage_test_util.h"

using namespace vod;

// Offsets 1 and 3 are unaligned. 7.3 is stored as its IEEE 754 bit pattern, lowest byte first, so
// buf[3] holds 0x33 and buf[10] the top byte 0x40. true is written as 0xFF.
TEST(ByteIo, LittleEndianAtAnyAlignment) {
  uint8_t buf[12] = {};
  put_i32(buf + 1, -2);
  EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 5), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(get_i32(buf + 1), -2);
  put_u16(buf + 5, 0x1234);
  EXPECT_EQ(buf[5], 0x34);
  EXPECT_EQ(buf[6], 0x12);
  put_f64(buf + 3, 7.3);
  EXPECT_EQ(get_u64(buf + 3), 0x401D333333333333ull);
  EXPECT_EQ(buf[3], 0x33);
  EXPECT_EQ(buf[10], 0x40);
  EXPECT_DOUBLE_EQ(get_f64(buf + 3), 7.3);
  put_i64(buf, INT64_MIN + 5);
  EXPECT_EQ(get_i64(buf), INT64_MIN + 5);
  put_bool(buf, true);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_TRUE(get_bool(buf));
}
