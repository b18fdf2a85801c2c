/*
 * Converts between civil dates and day counts from 1970-01-01 with era-based integer arithmetic.
 * TDateTime values are built and split on top of it by shifting by kTDateTimeEpochDays and scaling
 * the time of day by kMSecsPerDay.
 */
#include "platform/calendar.h"

#include <cmath>

namespace platform {

bool is_leap_year(int year) {
  // Every fourth year is a leap year, except centuries not divisible by 400: 1900 is common, 2000
  // is leap.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

bool is_valid_time(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

// Civil-from-days and days-from-civil in the well-known era-based form.
int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end of the year; mp is 0 for March
  // and 11 for February, and 146097 is the number of days in 400 years. Trace of 1970-01-01: y
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t days) {
  days += 719468;
  // Subtracting 146096 makes the division floor for negative day counts, so era stays correct
  // before year 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

double encode_tdate(int year, int month, int day) {
  return static_cast<double>(days_from_civil(year, month, day) - kTDateTimeEpochDays);
}

double encode_ttime(int hour, int minute, int second, int millisecond) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMSecsPerDay;
}

std::optional<SplitDateTime> split_tdatetime(double value) {
  // Far beyond any calendar date the platform handles, and safely inside int64.
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return std::nullopt;
  double whole = std::trunc(value);
  SplitDateTime r;
  r.day = static_cast<int64_t>(whole);
  // -1.25 truncates to day -1, and its 0.25 becomes 21600000 ms.
  double ms = std::nearbyint(std::fabs(value - whole) * kMSecsPerDay);
  r.msecs = static_cast<int32_t>(ms);
  if (r.msecs >= kMSecsPerDay) {
    r.msecs -= kMSecsPerDay;
    ++r.day;
  }
  return r;
}

double join_tdatetime(int64_t day, int32_t msecs) {
  double frac = static_cast<double>(msecs) / kMSecsPerDay;
  return day < 0 ? static_cast<double>(day) - frac : static_cast<double>(day) + frac;
}

// Assumes msecs is not negative; 45296789 gives 12:34:56.789.
TimeOfDay time_from_msecs(int32_t msecs) {
  TimeOfDay t;
  t.millisecond = msecs % 1000;
  msecs /= 1000;
  t.second = msecs % 60;
  msecs /= 60;
  t.minute = msecs % 60;
  t.hour = msecs / 60;
  return t;
}

}  // namespace platform
