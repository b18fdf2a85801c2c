// The one source of "now" for everything a run writes (creation and change dates), so that
// tests can fix it.
#pragma once

namespace conversion::run {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time as a date-time number (days since 1899-12-30, time as fraction).
  virtual double Now() const = 0;
};

class SystemClock : public Clock {
 public:
  double Now() const override;
};

}  // namespace conversion::run
