/*
 * Checks how locale names map to date, time and number settings, and that parsing and formatting
 * with those settings agree. An empty name and the C and POSIX names get the same French settings
 * as fr_FR, while other locales bring their own field order and separators. Most formatting checks
 * are paired with a parse of the same text, so both directions are held to one spelling.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace {

TEST(LocaleFormat, FrenchSettingsWhetherNamedOrUnset) {
  // The empty name and the C and POSIX names must yield exactly the fr_FR settings, down to the
  // non-breaking space (0xA0) used between thousands.
  for (const char* name : {"fr_FR.UTF-8", "", "C", "POSIX"}) {
    auto fs = platform::format_settings_for_locale(name);
    EXPECT_EQ(fs.ShortDateFormat, "dd/MM/yyyy") << name;
    EXPECT_EQ(fs.DateSeparator, '/') << name;
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss") << name;
    EXPECT_EQ(fs.TimeSeparator, ':') << name;
    EXPECT_EQ(fs.DecimalSeparator, ',') << name;
    EXPECT_EQ(fs.ThousandSeparator, '\xA0') << name;
    auto d = platform::parse_date("15/03/2004", fs);
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(*d, platform::encode_tdate(2004, 3, 15));
    EXPECT_EQ(platform::date_to_string(*d, fs), "15/03/2004");
  }
}

TEST(LocaleFormat, OtherLocalesTakeTheirOrderAndSeparators) {
  auto us = platform::format_settings_for_locale("en_US.UTF-8");
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(platform::parse_date("3/15/2004", us), platform::encode_tdate(2004, 3, 15));
  EXPECT_EQ(platform::time_to_string(platform::encode_ttime(15, 4, 5, 0), us), "3:04:05 PM");
  EXPECT_EQ(platform::parse_time("3:04:05 PM", us), platform::encode_ttime(15, 4, 5, 0));
  auto de = platform::format_settings_for_locale("de_DE");
  // German keeps the slash in its pattern but sets DateSeparator to '.', so the slash acts as a
  // placeholder: 5 March 2004 prints as 05.03.2004.
  EXPECT_EQ(de.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(platform::date_to_string(platform::encode_tdate(2004, 3, 5), de), "05.03.2004");
}

TEST(LocaleFormat, DatesAndTimesRoundTrip) {
  auto fs = platform::format_settings_for_locale("fr_FR");
  double dt = platform::encode_tdate(2014, 1, 1) + platform::encode_ttime(13, 5, 9, 0);
  EXPECT_EQ(platform::date_time_to_string(dt, fs), "01/01/2014 13:05:09");
  EXPECT_EQ(platform::parse_date_time("01/01/2014 13:05:09", fs), dt);
  EXPECT_EQ(platform::date_time_to_string(platform::encode_tdate(2014, 1, 1), fs), "01/01/2014");
  // The first mm follows no hour and means month, while the one after hh means minutes; a quarter
  // second added as 0.25/86400 of a day shows as 250 in the zzz field.
  EXPECT_EQ(platform::format_date_time("yyyy-mm-dd hh:mm:ss.zzz", dt + 0.25 / 86400, fs),
            "2014-01-01 13:05:09.250");
  EXPECT_EQ(platform::format_date_time("d/m/yy \"le\" h:nn", dt, fs), "1/1/14 le 13:05");
  EXPECT_EQ(platform::parse_time(" 7:30 ", fs), platform::encode_ttime(7, 30, 0, 0));
  // Two-digit years are widened: 04 becomes 2004 but 75 becomes 1975.
  EXPECT_EQ(platform::parse_date("1/2/04", fs), platform::encode_tdate(2004, 2, 1));
  EXPECT_EQ(platform::parse_date("1/2/75", fs), platform::encode_tdate(1975, 2, 1));
  // Negative date-times keep the platform's meaning: the fraction is the time of day.
  EXPECT_EQ(platform::date_time_to_string(-1.25, fs), "29/12/1899 06:00:00");
}

TEST(LocaleFormat, InvalidDatesAndTimesAreRefused) {
  auto fs = platform::format_settings_for_locale("fr_FR");
  for (const char* bad : {"", "15", "31/02/2004", "15/13/2004", "15-03-2004", "15/03/2004x",
                          "15/03/2004 25:00", "aa/bb/cccc", "15/03/12345"})
    EXPECT_FALSE(platform::parse_date_time(bad, fs)) << bad;
  for (const char* bad : {"", "7", "24:00", "12:60", "12:30:61", "1:2:3:4", "13:00 PM"})
    EXPECT_FALSE(platform::parse_time(bad, fs)) << bad;
}

TEST(LocaleFormat, Numbers) {
  auto fr = platform::format_settings_for_locale("fr_FR");
  struct Case {
    double v;
    const char* text;
  };
  // The sign of negative zero is dropped, very large and very small values switch to an E
  // exponent, and output is rounded to the digits a double carries, so 0.1 + 0.2 prints as 0,3.
  for (Case c :
       {Case{1.5, "1,5"}, Case{-0.25, "-0,25"}, Case{0, "0"}, Case{-0.0, "0"}, Case{1e20, "1E20"},
        Case{1.5e-7, "1,5E-7"}, Case{123456789012345.0, "123456789012345"}, Case{0.1 + 0.2, "0,3"}})
    EXPECT_EQ(platform::format_float(c.v, fr), c.text) << c.v;
  // Currency keeps four decimals, so 12.345678 rounds to 12,3457.
  EXPECT_EQ(platform::format_currency(12.345678, fr), "12,3457");
  EXPECT_EQ(platform::parse_float("1.5", '.'), 1.5);
  EXPECT_EQ(platform::parse_float(" -1,25e2 ", ','), -125.0);
  EXPECT_EQ(platform::parse_float("+.5", '.'), 0.5);
  for (const char* bad : {"", "1,5", "1.5.2", "e5", "1e", "1 5", "1e999", "-"})
    EXPECT_FALSE(platform::parse_float(bad, '.')) << bad;
}

}  // namespace
