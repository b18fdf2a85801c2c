// Day numbers and date-time values.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/table/date_time_codec.h"

namespace vod {
namespace {

TEST(DateTimeCodec, DayNumbersAndTDateTime) {
  EXPECT_EQ(EncodeVODDate(1, 1, 1), 1);
  EXPECT_EQ(EncodeVODDate(1899, 12, 30), kDateDelta);
  EXPECT_EQ(EncodeVODDate(2014, 1, 1), 735234);
  auto d = DecodeVODDate(735234);
  EXPECT_EQ(d.year, 2014);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  auto dt = DateTimeToVODDateTime(41640.5);
  ASSERT_TRUE(dt);
  EXPECT_EQ(dt->Date, 735234);
  EXPECT_EQ(dt->Time, 43200000);
  EXPECT_EQ(VODDateTimeToDateTime(*dt), 41640.5);
  // Half a millisecond rounds to even.
  EXPECT_EQ(DateTimeToVODDateTime(0.5 / 86400000.0)->Time, 0);
  EXPECT_EQ(DateTimeToVODDateTime(1.5 / 86400000.0)->Time, 2);
  // A time that rounds to midnight moves to the next day.
  dt = DateTimeToVODDateTime(41640.99999999999);
  EXPECT_EQ(dt->Date, 735235);
  EXPECT_EQ(dt->Time, 0);
  // Before 1899-12-30 the fraction is still the time of day.
  dt = DateTimeToVODDateTime(-1.25);
  EXPECT_EQ(dt->Date, kDateDelta - 1);
  EXPECT_EQ(dt->Time, 21600000);
  EXPECT_EQ(VODDateTimeToDateTime(*dt), -1.25);
  EXPECT_FALSE(DateTimeToVODDateTime(std::nan("")));
  EXPECT_FALSE(DateTimeToVODDateTime(1e300));
}

}  // namespace
}  // namespace vod
