/*
 * Converts day numbers counted from 0001-01-01 = 1 to and from the platform calendar's day counts
 * through the offset kDay1. It also converts the date and time pair to and from TDateTime by
 * shifting the day by kDateDelta.
 */
#include "engine/table/date_time_codec.h"

namespace vod {
namespace {

// 0001-01-01 relative to 1970-01-01, so that it becomes day 1.
const int64_t kDay1 = platform::days_from_civil(1, 1, 1);

}  // namespace

int32_t EncodeVODDate(int year, int month, int day) {
  // 0001-01-01 gives kDay1 - kDay1 + 1 = 1, and 0001-01-02 gives 2.
  return static_cast<int32_t>(platform::days_from_civil(year, month, day) - kDay1 + 1);
}

platform::CivilDate DecodeVODDate(int32_t day_number) {
  return platform::civil_from_days(static_cast<int64_t>(day_number) - 1 + kDay1);
}

std::optional<TVODDateTime> DateTimeToVODDateTime(double value) {
  auto split = platform::split_tdatetime(value);
  if (!split) return std::nullopt;
  // The sum is formed in 64 bits, so the range check below sees days beyond int32 instead of a
  // wrapped value. TDateTime day 0 becomes 693594.
  const int64_t day = split->day + kDateDelta;
  if (day < INT32_MIN || day > INT32_MAX) return std::nullopt;
  return TVODDateTime{static_cast<int32_t>(day), split->msecs};
}

double VODDateTimeToDateTime(const TVODDateTime& value) {
  return platform::join_tdatetime(static_cast<int64_t>(value.Date) - kDateDelta, value.Time);
}

double VODDateToDateTime(int32_t day_number) {
  // Day number 693594 gives 0.0, and the time part is zero.
  return static_cast<double>(static_cast<int64_t>(day_number) - kDateDelta);
}

double VODTimeToDateTime(int32_t msecs) {
  return static_cast<double>(msecs) / platform::kMSecsPerDay;
}

}  // namespace vod
