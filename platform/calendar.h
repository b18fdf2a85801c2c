// Proleptic Gregorian calendar arithmetic and the platform's date-time number (TDateTime):
// days since 1899-12-30 with the time of day as the fraction.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

constexpr int32_t kMSecsPerDay = 86400000;

bool is_leap_year(int year);
int days_in_month(int year, int month);
// Years 1 to 9999, as the platform accepts.
bool is_valid_date(int year, int month, int day);
bool is_valid_time(int hour, int minute, int second, int millisecond);

// Days relative to 1970-01-01 (negative before it).
int64_t days_from_civil(int year, int month, int day);
CivilDate civil_from_days(int64_t days);

// Days of 1899-12-30, the platform's day 0, relative to 1970-01-01.
constexpr int64_t kTDateTimeEpochDays = -25569;

// A date as a TDateTime (whole days).
double encode_tdate(int year, int month, int day);
double encode_ttime(int hour, int minute, int second, int millisecond);

// Splits a TDateTime into its day (relative to 1899-12-30) and the milliseconds of its time,
// rounded half to even. The time is the fraction's magnitude, so negative values keep the
// platform's meaning (-1.25 is 1899-12-29 06:00); a time that rounds up to a whole day moves to
// the next day. Empty when the value is not finite or outside the representable day range.
struct SplitDateTime {
  int64_t day = 0;
  int32_t msecs = 0;
};
std::optional<SplitDateTime> split_tdatetime(double value);
// The reverse of split_tdatetime.
double join_tdatetime(int64_t day, int32_t msecs);

TimeOfDay time_from_msecs(int32_t msecs);

}  // namespace platform
