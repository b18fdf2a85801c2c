/*
 * Builds the run's current local date and time as one date-time number, with millisecond
 * precision.
 */
#include "conversion/run/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>

#include "platform/calendar.h"

namespace conversion::run {

double SystemClock::Now() const {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // A leap second (tm_sec 60) is held at 59, and 123456 microseconds give 123 milliseconds.
  return platform::encode_tdate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         platform::encode_ttime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                static_cast<int>(now.tv_usec / 1000));
}

}  // namespace conversion::run
