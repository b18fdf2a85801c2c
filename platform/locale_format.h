// Format settings of the user's locale, in the platform's picture syntax, with the text
// conversions of dates, times and numbers that follow them.
//
// Picture syntax: d, dd (day), m/M, mm/MM (month; "m" right after an hour means minutes),
// yy, yyyy (year), h, hh (hour; 12-hour when the picture holds "ampm", "am/pm" or "a/p"),
// n, nn (minute), s, ss (second), z, zzz (millisecond), "/" (date separator), ":" (time
// separator), text in single or double quotes is copied; any other character is copied.
// All text is 8-bit Windows-1252, as the engine uses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FormatSettings {
  std::string locale_id;        // ICU locale id, e.g. "fr_FR"
  std::string ShortDateFormat;  // e.g. "dd/MM/yyyy"
  char DateSeparator = '/';
  std::string LongTimeFormat;   // e.g. "hh:nn:ss"
  std::string ShortTimeFormat;  // e.g. "hh:nn"
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  char DecimalSeparator = ',';
  char ThousandSeparator = '\xA0';
};

// Settings for a locale name such as "fr_FR.UTF-8"; an empty name, "C" or "POSIX" gives French.
FormatSettings format_settings_for_locale(std::string_view locale_name);

// The process-wide settings of the user's locale (LC_ALL, then LC_TIME, then LANG), read once.
const FormatSettings& process_format_settings();

// Formatting of a TDateTime (days since 1899-12-30 + fraction).
std::string format_date_time(std::string_view picture, double value, const FormatSettings& fs);
std::string date_to_string(double value, const FormatSettings& fs);  // ShortDateFormat
std::string time_to_string(double value, const FormatSettings& fs);  // LongTimeFormat
// Date, then the long time when the time of day is not zero.
std::string date_time_to_string(double value, const FormatSettings& fs);

// Parsing in the locale's order of day, month and year, with its separators. A date needs two
// or three numbers (two take the current year); two-digit years 00-49 are 20xx, 50-99 19xx.
// A time needs hours and minutes (or hours with an AM/PM mark), seconds and milliseconds are
// optional. Surrounding blanks are ignored; anything else makes the text invalid.
std::optional<double> parse_date(std::string_view text, const FormatSettings& fs);
std::optional<double> parse_time(std::string_view text, const FormatSettings& fs);
// A date optionally followed by a time.
std::optional<double> parse_date_time(std::string_view text, const FormatSettings& fs);

// General number format: up to 15 significant digits, the locale's decimal separator, no
// thousands separator, exponent form for very large or very small values.
std::string format_float(double value, const FormatSettings& fs);
// A currency amount: rounded to four decimals, then as format_float.
std::string format_currency(double value, const FormatSettings& fs);

// Decimal text with an optional sign, the given decimal separator and an optional exponent;
// surrounding blanks are ignored. Empty when the text is not such a number or overflows.
std::optional<double> parse_float(std::string_view text, char decimal_separator);

}  // namespace platform
