/*
 * Builds FormatSettings from ICU's short date pattern, medium and short time patterns, AM/PM
 * strings and decimal symbols, turning ICU pattern letters into the picture syntax and narrowing
 * text to the code page. format_date_time walks a picture and emits each field from a TDateTime
 * split into a civil date and a time of day; the *_to_string helpers only choose the picture.
 * Parsing runs a small Scanner that skips blanks before every token and reads numbers in the order
 * date_order infers from ShortDateFormat. Numbers go through printf's %.15G, reshaped, and are
 * parsed by normalising the text for std::from_chars.
 */
#include "platform/locale_format.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/calendar.h"
#include "platform/codepage.h"
#include "platform/collation.h"

namespace platform {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
// ASCII only, so picture letters compare without any locale case rules.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One character of an ICU pattern literal in the code page; the various spaces become ' '.
std::string literal_char(UChar c) {
  // The narrow no-break space and the no-break space are tested by code, so both become a plain
  // space in pictures.
  if (u_isspace(c) || c == 0x202F || c == 0x00A0) return " ";
  char16_t u = static_cast<char16_t>(c);
  return utf16_to_ansi(std::u16string_view(&u, 1)).text;
}

// A single code-page character for an ICU symbol, or the fallback when it has none.
char symbol_char(const icu::UnicodeString& s, char fallback) {
  // The settings hold a single char, so a symbol longer than one UTF-16 unit takes the fallback.
  if (s.length() != 1) return fallback;
  UChar c = s.charAt(0);
  if (c == 0x202F) return '\xA0';  // narrow no-break space: the code page's no-break space
  char16_t u = static_cast<char16_t>(c);
  NarrowedText n = utf16_to_ansi(std::u16string_view(&u, 1));
  // A lossy or multi-byte narrowing also falls back: a grouping separator with no code-page form
  // becomes ' '.
  return n.lossy || n.text.size() != 1 ? fallback : n.text[0];
}

// Turns an ICU date or time pattern into our picture; the first separator met becomes the
// locale's separator and is written as '/' (dates) or ':' (times).
std::string picture_from_icu(const icu::UnicodeString& p, bool date, char& separator) {
  std::string out;
  bool sep_found = false;
  int32_t i = 0;
  while (i < p.length()) {
    UChar c = p.charAt(i);
    // Inside a literal, two quotes give one: 'o''clock' becomes "o'clock" in the picture.
    if (c == u'\'') {  // quoted literal; '' is a quote
      int32_t j = i + 1;
      std::string lit;
      while (j < p.length()) {
        if (p.charAt(j) == u'\'') {
          if (j + 1 < p.length() && p.charAt(j + 1) == u'\'') {
            lit += '\'';
            j += 2;
            continue;
          }
          break;
        }
        lit += literal_char(p.charAt(j));
        ++j;
      }
      // The text is wrapped in double quotes so that format_date_time copies it instead of reading
      // its letters as fields.
      if (!lit.empty()) out += "\"" + lit + "\"";
      // j stops on the closing quote, or at the end for an unterminated literal; j + 1 steps past
      // it.
      i = j + 1;
      continue;
    }
    // A run of the same letter is one field, and its length n picks the width.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      int32_t n = 1;
      while (i + n < p.length() && p.charAt(i + n) == c) ++n;
      i += n;
      switch (c) {
        case u'y':
        case u'Y':
        case u'u':
          // Any year run becomes four digits, so ICU's "yy" still yields yyyy.
          out += "yyyy";
          break;
        case u'M':
        case u'L':
          out += n >= 2 ? "MM" : "M";
          break;
        case u'd':
          out += n >= 2 ? "dd" : "d";
          break;
        case u'H':
        case u'k':
        case u'h':
        case u'K':
          // All four ICU hour letters map to h; whether it is read as 12-hour depends only on an
          // "ampm" being emitted too.
          out += n >= 2 ? "hh" : "h";
          break;
        case u'm':
          // ICU's m (minute) becomes n, because in our pictures m means month unless it follows an
          // hour.
          out += n >= 2 ? "nn" : "n";
          break;
        case u's':
          out += n >= 2 ? "ss" : "s";
          break;
        case u'S':
          out += "zzz";
          break;
        case u'a':
          // Emitting ampm also makes format_date_time print every h field in 12-hour form.
          out += "ampm";
          break;
        default:
          break;  // eras, week days, zones: not part of the platform's formats
      }
      continue;
    }
    std::string lit = literal_char(c);
    // The first non-space single-byte literal becomes the separator; "dd.MM.y" sets '.' and yields
    // "dd/MM/yyyy".
    if (!sep_found && lit != " " && lit.size() == 1) {
      separator = lit[0];
      sep_found = true;
    }
    // Later copies of that character become the placeholder too; any other literal, such as a ',',
    // is copied as is.
    if (sep_found && lit.size() == 1 && lit[0] == separator) {
      out += date ? '/' : ':';
    } else {
      out += lit;
    }
    ++i;
  }
  // Trailing blanks left by dropped fields (e.g. before a removed zone) are noise.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A format that is not a SimpleDateFormat gives an empty pattern, which picture_from_icu turns
// into an empty picture and so into the caller's fallback.
icu::UnicodeString icu_pattern_u(icu::DateFormat* f) {
  icu::UnicodeString p;
  if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f)) s->toPattern(p);
  return p;
}

}  // namespace

FormatSettings format_settings_for_locale(std::string_view locale_name) {
  FormatSettings fs;
  fs.locale_id = locale_id_from_posix(locale_name);
  icu::Locale loc(fs.locale_id.c_str());

  // The kMedium time instance (with seconds) feeds the long time, and kShort feeds the short time;
  // a null instance leaves that picture empty.
  std::unique_ptr<icu::DateFormat> df(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
  std::unique_ptr<icu::DateFormat> lt(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc));
  std::unique_ptr<icu::DateFormat> st(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
  // sep is written only when a separator is found, so a pattern without one keeps '/'.
  char sep = '/';
  fs.ShortDateFormat = df ? picture_from_icu(icu_pattern_u(df.get()), true, sep) : "";
  fs.DateSeparator = sep;
  // This is also reached when the pattern had no usable fields; the separator is reset to match
  // the '/' of the fallback.
  if (fs.ShortDateFormat.empty()) {
    fs.ShortDateFormat = "dd/MM/yyyy";
    fs.DateSeparator = '/';
  }
  char tsep = ':';
  fs.LongTimeFormat = lt ? picture_from_icu(icu_pattern_u(lt.get()), false, tsep) : "";
  fs.TimeSeparator = tsep;
  // TimeSeparator follows the long time pattern only; tsep2 absorbs whatever the short pattern
  // finds.
  char tsep2 = tsep;
  fs.ShortTimeFormat = st ? picture_from_icu(icu_pattern_u(st.get()), false, tsep2) : "";
  if (fs.LongTimeFormat.empty()) fs.LongTimeFormat = "hh:nn:ss";
  if (fs.ShortTimeFormat.empty()) fs.ShortTimeFormat = "hh:nn";

  // On ICU failure, and when either string is empty or narrows lossily, the defaults "AM" and "PM"
  // stay.
  UErrorCode err = U_ZERO_ERROR;
  icu::DateFormatSymbols dfs(loc, err);
  if (U_SUCCESS(err)) {
    int32_t count = 0;
    const icu::UnicodeString* ampm = dfs.getAmPmStrings(count);
    if (count >= 2) {
      NarrowedText am = utf16_to_ansi(
          std::u16string_view(ampm[0].getBuffer(), static_cast<size_t>(ampm[0].length())));
      NarrowedText pm = utf16_to_ansi(
          std::u16string_view(ampm[1].getBuffer(), static_cast<size_t>(ampm[1].length())));
      if (!am.lossy && !pm.lossy && !am.text.empty() && !pm.text.empty()) {
        fs.TimeAMString = am.text;
        fs.TimePMString = pm.text;
      }
    }
  }
  // err must be reset, because ICU calls do nothing when passed a code that already holds a
  // failure.
  err = U_ZERO_ERROR;
  icu::DecimalFormatSymbols sym(loc, err);
  if (U_SUCCESS(err)) {
    // If DecimalFormatSymbols fails, the struct defaults ',' and '\xA0' stay instead of these
    // fallbacks.
    fs.DecimalSeparator =
        symbol_char(sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
    fs.ThousandSeparator =
        symbol_char(sym.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ' ');
  }
  return fs;
}

const FormatSettings& process_format_settings() {
  // Built on the first call; later changes to the environment are not seen.
  static const FormatSettings fs = format_settings_for_locale(environment_locale("LC_TIME"));
  return fs;
}

// ---- formatting ------------------------------------------------------------------------------

namespace {

// Markers count only outside quotes and case-insensitively; a lone 'a' or "am" not in one of the
// three forms leaves h as 24-hour.
bool picture_has_ampm(std::string_view p) {
  char quote = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (ascii_lower(c) == 'a') {
      auto rest = p.substr(i);
      auto starts = [&](std::string_view w) {
        if (rest.size() < w.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
          if (ascii_lower(rest[k]) != w[k]) return false;
        return true;
      };
      if (starts("ampm") || starts("am/pm") || starts("a/p")) return true;
    }
  }
  return false;
}

// Zero-pads up to width but never truncates: width 2 with 2024 still gives "2024".
void append_num(std::string& out, long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  out += buf;
}

}  // namespace

std::string format_date_time(std::string_view p, double value, const FormatSettings& fs) {
  auto split = split_tdatetime(value);
  // When split_tdatetime gives nothing, the result is empty rather than partial.
  if (!split) return {};
  const CivilDate d = civil_from_days(split->day + kTDateTimeEpochDays);
  const TimeOfDay t = time_from_msecs(split->msecs);
  // This is decided once for the whole picture, so a marker anywhere makes every h field 12-hour.
  const bool twelve = picture_has_ampm(p);
  std::string out;
  // Set by an h field so that a following m or mm reads minutes; fields clear it but literals and
  // separators do not, so in "hh:mm" the mm is minutes.
  bool after_hour = false;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    const char lc = ascii_lower(c);
    // Quoted text is copied without its quotes; with an unclosed quote, everything to the end is
    // copied and i passes the end.
    if (c == '"' || c == '\'') {
      size_t j = p.find(c, i + 1);
      if (j == std::string_view::npos) j = p.size();
      out.append(p.substr(i + 1, j - i - 1));
      i = j + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < p.size() && ascii_lower(p[i + n]) == lc) ++n;
    switch (lc) {
      case 'd':
        append_num(out, d.day, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'm':
        if (after_hour)
          append_num(out, t.minute, n >= 2 ? 2 : 1);
        else
          append_num(out, d.month, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'y':
        // y and yy give two digits of year % 100 (2024 gives "24"); three or more letters give
        // four digits.
        if (n <= 2)
          append_num(out, d.year % 100, 2);
        else
          append_num(out, d.year, 4);
        after_hour = false;
        break;
      case 'h': {
        int h = t.hour;
        // In 12-hour form hour 0 gives 12, 13 gives 1 and 12 stays 12.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        append_num(out, h, n >= 2 ? 2 : 1);
        after_hour = true;
        break;
      }
      case 'n':
        append_num(out, t.minute, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 's':
        append_num(out, t.second, n >= 2 ? 2 : 1);
        after_hour = false;
        break;
      case 'z':
        // z and zz give unpadded milliseconds; only zzz or longer pads to three.
        append_num(out, t.millisecond, n >= 3 ? 3 : 1);
        after_hour = false;
        break;
      // n is reset to the marker's length so i skips it whole; an 'a' that starts no marker copies
      // its run as is.
      case 'a': {
        auto rest = p.substr(i);
        auto starts = [&](std::string_view w) {
          if (rest.size() < w.size()) return false;
          for (size_t k = 0; k < w.size(); ++k)
            if (ascii_lower(rest[k]) != w[k]) return false;
          return true;
        };
        const bool pm = t.hour >= 12;
        if (starts("ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          n = 4;
        } else if (starts("am/pm")) {
          // The case of the picture's letters is kept.
          out += pm ? std::string(rest.substr(3, 2)) : std::string(rest.substr(0, 2));
          n = 5;
        } else if (starts("a/p")) {
          // Only the chosen letter is written, with its case.
          out += pm ? rest[2] : rest[0];
          n = 3;
        } else {
          out.append(p.substr(i, n));
        }
        after_hour = false;
        break;
      }
      case '/':
        // Each character of the run gives one separator, so "//" writes two.
        out.append(n, fs.DateSeparator);
        break;
      case ':':
        out.append(n, fs.TimeSeparator);
        break;
      default:
        out.append(p.substr(i, n));
        break;
    }
    i += n;
  }
  return out;
}

std::string date_to_string(double value, const FormatSettings& fs) {
  return format_date_time(fs.ShortDateFormat, value, fs);
}

std::string time_to_string(double value, const FormatSettings& fs) {
  return format_date_time(fs.LongTimeFormat, value, fs);
}

std::string date_time_to_string(double value, const FormatSettings& fs) {
  auto split = split_tdatetime(value);
  if (!split) return {};
  std::string out = date_to_string(value, fs);
  // The time is left out only when the time of day is exactly zero (midnight).
  if (split->msecs != 0) out += " " + time_to_string(value, fs);
  return out;
}

// ---- parsing ---------------------------------------------------------------------------------

namespace {

// A cursor over the text; every token method first skips spaces and tabs, so blanks are allowed
// around any number, separator or word.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  void skip_blanks() {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
  }
  bool at_end() {
    skip_blanks();
    return pos >= s.size();
  }
  // A number of at most max_digits digits; digits_out says how many were read.
  bool number(int& value, int& digits_out, int max_digits = 9) {
    skip_blanks();
    size_t start = pos;
    long long v = 0;
    while (pos < s.size() && is_digit(s[pos]) && static_cast<int>(pos - start) < max_digits)
      v = v * 10 + (s[pos++] - '0');
    if (pos < s.size() && is_digit(s[pos])) return false;  // too many digits
    digits_out = static_cast<int>(pos - start);
    value = static_cast<int>(v);
    return digits_out > 0;
  }
  bool accept(char c) {
    skip_blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Case-insensitive word (code-page case mapping).
  bool accept_word(std::string_view w) {
    skip_blanks();
    // An empty word never matches.
    if (w.empty() || s.size() - pos < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (ansi_upper(s[pos + k]) != ansi_upper(w[k])) return false;
    pos += w.size();
    return true;
  }
};

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y outside quotes fixes the order; "yyyy-MM-dd" gives YMD, and a picture with
// none of them gives DMY.
DateOrder date_order(std::string_view picture) {
  char quote = 0;
  for (char c : picture) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    switch (ascii_lower(c)) {
      case 'd':
        return DateOrder::DMY;
      case 'm':
        return DateOrder::MDY;
      case 'y':
        return DateOrder::YMD;
      default:
        break;
    }
  }
  return DateOrder::DMY;
}

int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

bool scan_date(Scanner& sc, const FormatSettings& fs, double& out) {
  int n[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  // Each date part takes at most four digits.
  if (!sc.number(n[0], digits[0], 4)) return false;
  count = 1;
  if (!sc.accept(fs.DateSeparator) || !sc.number(n[1], digits[1], 4)) return false;
  count = 2;
  {
    // The third part is optional: a trailing separator with no number after it is rolled back, so
    // in parse_date_time the text "1/2 10:30" leaves " 10:30" for scan_time.
    Scanner save = sc;
    int v, dg;
    if (sc.accept(fs.DateSeparator) && sc.number(v, dg, 4)) {
      n[2] = v;
      digits[2] = dg;
      count = 3;
    } else {
      sc = save;
    }
  }
  int y, m, d, ydigits;
  const DateOrder order = date_order(fs.ShortDateFormat);
  if (count == 3) {
    switch (order) {
      case DateOrder::DMY:
        d = n[0];
        m = n[1];
        y = n[2];
        ydigits = digits[2];
        break;
      case DateOrder::MDY:
        m = n[0];
        d = n[1];
        y = n[2];
        ydigits = digits[2];
        break;
      default:
        y = n[0];
        m = n[1];
        d = n[2];
        ydigits = digits[0];
        break;
    }
    // Two-digit years pivot at 50: 49 gives 2049 and 50 gives 1950. A year typed with three or
    // four digits stands, so "0049" stays 49.
    if (ydigits <= 2) y += y < 50 ? 2000 : 1900;
  } else {
    // With two numbers the year is the current one, and a YMD picture reads month then day.
    y = current_year();
    if (order == DateOrder::DMY) {
      d = n[0];
      m = n[1];
    } else {
      m = n[0];
      d = n[1];
    }
  }
  if (!is_valid_date(y, m, d)) return false;
  out = encode_tdate(y, m, d);
  return true;
}

bool scan_time(Scanner& sc, const FormatSettings& fs, double& out) {
  int h = 0, mi = 0, s = 0, ms = 0, dg = 0;
  // Hours, minutes and seconds are each capped at two digits.
  if (!sc.number(h, dg, 2)) return false;
  bool have_minutes = false;
  if (sc.accept(fs.TimeSeparator)) {
    if (!sc.number(mi, dg, 2)) return false;
    have_minutes = true;
    if (sc.accept(fs.TimeSeparator)) {
      if (!sc.number(s, dg, 2)) return false;
      // The locale's decimal separator or '.' starts the fraction, which is scaled to
      // milliseconds: "5" gives 500 and "25" gives 250.
      if (sc.accept(fs.DecimalSeparator) || sc.accept('.')) {
        if (!sc.number(ms, dg, 3)) return false;
        for (; dg < 3; ++dg) ms *= 10;
      }
    }
  }
  int ampm = 0;  // 1 AM, 2 PM
  // The locale's marks are tried first, then English AM and PM, all case-insensitively.
  if (sc.accept_word(fs.TimeAMString) || sc.accept_word("AM"))
    ampm = 1;
  else if (sc.accept_word(fs.TimePMString) || sc.accept_word("PM"))
    ampm = 2;
  // A bare hour is rejected unless a mark follows: "9" fails, while "9 PM" gives 21:00.
  if (!have_minutes && ampm == 0) return false;
  if (ampm) {
    if (h < 1 || h > 12) return false;
    // 12 maps to 0 and PM then adds 12, so 12 AM is 0 h and 12 PM is 12 h.
    if (h == 12) h = 0;
    if (ampm == 2) h += 12;
  }
  if (!is_valid_time(h, mi, s, ms)) return false;
  out = encode_ttime(h, mi, s, ms);
  return true;
}

}  // namespace

std::optional<double> parse_date(std::string_view text, const FormatSettings& fs) {
  Scanner sc{text};
  double d;
  // at_end passes only when blanks alone remain after the date.
  if (!scan_date(sc, fs, d) || !sc.at_end()) return std::nullopt;
  return d;
}

std::optional<double> parse_time(std::string_view text, const FormatSettings& fs) {
  Scanner sc{text};
  double t;
  if (!scan_time(sc, fs, t) || !sc.at_end()) return std::nullopt;
  return t;
}

std::optional<double> parse_date_time(std::string_view text, const FormatSettings& fs) {
  Scanner sc{text};
  double d;
  if (!scan_date(sc, fs, d)) return std::nullopt;
  if (sc.at_end()) return d;
  double t;
  if (!scan_time(sc, fs, t) || !sc.at_end()) return std::nullopt;
  // Before the epoch, the day part is negative and the time is added to its magnitude: day -1 at
  // 06:00 gives -1.25.
  return d < 0 ? d - t : d + t;
}

// ---- numbers ---------------------------------------------------------------------------------

std::string format_float(double value, const FormatSettings& fs) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // -0 == 0 holds, so this assignment turns negative zero into +0.
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  // %.15G drops trailing zeros and switches to exponent form when the exponent is below -4 or at
  // least 15. 1.5e-7 prints as "1.5E-07", and the code below reshapes it to "1.5E-7".
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s(buf);
  // The platform writes exponents without '+' and without leading zeros: 1E20, 1.5E-7.
  if (auto e = s.find('E'); e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + exp;
  }
  for (char& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  return s;
}

std::string format_currency(double value, const FormatSettings& fs) {
  if (std::isfinite(value) && std::fabs(value) < 9e14)
    value = std::nearbyint(value * 10000.0) / 10000.0;
  return format_float(value, fs);
}

std::optional<double> parse_float(std::string_view text, char decimal_separator) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  std::string norm;
  size_t i = b;
  bool neg = false;
  // The sign is removed here and applied after from_chars, which accepts no leading '+'.
  if (i < e && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  size_t digits = 0;
  while (i < e && is_digit(text[i])) norm += text[i++], ++digits;
  if (i < e && text[i] == decimal_separator) {
    norm += '.';
    ++i;
    while (i < e && is_digit(text[i])) norm += text[i++], ++digits;
  }
  // digits counts both sides of the separator, so ",5" and "5," are accepted (with ',') but a lone
  // "," is not.
  if (digits == 0) return std::nullopt;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) norm += text[i++];
    size_t ed = 0;
    while (i < e && is_digit(text[i])) norm += text[i++], ++ed;
    // An exponent needs at least one digit, so "1e" is rejected.
    if (ed == 0) return std::nullopt;
  }
  // Anything left over, such as a thousands separator, makes the text invalid.
  if (i != e) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  // On overflow, such as "1e400", from_chars reports result_out_of_range and the answer is empty.
  if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) return std::nullopt;
  return neg ? -v : v;
}

}  // namespace platform
