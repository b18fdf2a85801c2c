// The engine's stored dates and times: a day number (proleptic Gregorian, 0001-01-01 = 1) and
// milliseconds since midnight, and their conversions to and from the platform's TDateTime
// (days since 1899-12-30 with the time as fraction).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/calendar.h"

namespace vod {

struct TVODDateTime {
  int32_t Date = 0;  // day number
  int32_t Time = 0;  // milliseconds since midnight
};

// Day number of 1899-12-30, TDateTime day 0.
constexpr int32_t kDateDelta = 693594;
// The day number that stands for "no date" (formats as empty text).
constexpr int32_t kNoDate = INT32_MIN;

int32_t EncodeVODDate(int year, int month, int day);
platform::CivilDate DecodeVODDate(int32_t day_number);

// Empty when the value is not finite or its day does not fit the 32-bit day number.
std::optional<TVODDateTime> DateTimeToVODDateTime(double value);
double VODDateTimeToDateTime(const TVODDateTime& value);
double VODDateToDateTime(int32_t day_number);
double VODTimeToDateTime(int32_t msecs);

}  // namespace vod
