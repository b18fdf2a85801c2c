// TVODVariant::Cast: the conversions between base types.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/storage/vod_exception.h"
#include "engine/table/extended80.h"
#include "engine/storage/byte_io.h"
#include "engine/table/vod_variant.h"
#include "platform/codepage.h"
#include "platform/locale_format.h"

namespace vod {
namespace {

// Ok means out.bytes holds the result. Failed means this value could not be converted, such as bad
// text or a value out of range, and Cast raises 30051. NoConversion means this pair of types has
// no conversion at all, and Cast raises 30052.
enum class CastStatus { Ok, Failed, NoConversion };

// Carries the encoded result from convert back to Cast, which hands the bytes to SetOwned.
struct CastOut {
  std::vector<uint8_t> bytes;  // empty: the result is NULL (an empty string)
};

// Narrow and wide strings and CLOBs all count as text, so convert copies text to text without
// parsing it.
bool is_text_type(int t) {
  return IsStringType(t) || IsClobType(t);
}
// Wide text is stored as 16-bit units, and the wide CLOB is the one wide text type kept without a
// terminator.
bool is_wide_text_type(int t) {
  return IsWideStringType(t) || t == bftWideClob;
}

// The text of a string or CLOB value, without terminator.
std::string ansi_text(const TVODVariant& v) {
  const auto* p = reinterpret_cast<const char*>(v.Data());
  const size_t n = static_cast<size_t>(v.DataSize());
  // Stops at the first zero byte, or takes all DataSize bytes when there is none, so both
  // terminated strings and unterminated CLOBs read correctly.
  const void* z = std::memchr(p, 0, n);
  return std::string(p, z ? static_cast<const char*>(z) - p : n);
}

std::u16string wide_text(const TVODVariant& v) {
  std::u16string s;
  // Reads whole 16-bit units up to the first zero unit. An odd trailing byte is ignored, because i
  // + 1 must stay inside DataSize.
  for (int32_t i = 0; i + 1 < v.DataSize(); i += 2) {
    char16_t u = get_u16(v.Data() + i);
    if (u == 0) break;
    s.push_back(u);
  }
  return s;
}

std::vector<uint8_t> encode_text(std::string_view text, TVODBaseFieldType target) {
  // Empty text encodes to no bytes, which SetOwned turns into NULL, since the engine keeps no
  // empty non-NULL string.
  if (text.empty()) return {};
  if (is_wide_text_type(target)) {
    std::u16string w = platform::ansi_to_utf16(text);
    // Wide strings get a zero 16-bit terminator and the wide CLOB gets none. The vector starts
    // zeroed, so the terminator needs no write. For example, 3 UTF-16 units to bftWideVarchar give
    // 8 bytes.
    std::vector<uint8_t> b(2 * (w.size() + (target == bftWideClob ? 0 : 1)), 0);
    for (size_t i = 0; i < w.size(); ++i) put_u16(b.data() + 2 * i, w[i]);
    return b;
  }
  std::vector<uint8_t> b(text.begin(), text.end());
  // Narrow strings end in one zero byte, while a CLOB holds just its characters.
  if (target != bftClob) b.push_back(0);
  return b;
}

std::vector<uint8_t> encode_wide_text(std::u16string_view w, TVODBaseFieldType target) {
  if (w.empty()) return {};
  // For a narrow target, the units are first narrowed through the code page and then encoded as
  // ANSI text.
  if (!is_wide_text_type(target)) return encode_text(platform::utf16_to_ansi(w).text, target);
  std::vector<uint8_t> b(2 * (w.size() + (target == bftWideClob ? 0 : 1)), 0);
  for (size_t i = 0; i < w.size(); ++i) put_u16(b.data() + 2 * i, w[i]);
  return b;
}

// Widens any integer type to 64 bits. Unsigned types are zero-extended, so UInt32 values above
// INT32_MAX stay positive. Non-integer types give 0.
int64_t int_value(TVODBaseFieldType t, const uint8_t* p) {
  switch (t) {
    case bftSignedInt8:
      return get_i8(p);
    case bftSignedInt16:
      return get_i16(p);
    case bftSignedInt32:
      return get_i32(p);
    case bftSignedInt64:
      return get_i64(p);
    case bftUnsignedInt8:
      return p[0];
    case bftUnsignedInt16:
      return get_u16(p);
    case bftUnsignedInt32:
      return get_u32(p);
    default:
      return 0;
  }
}

// Currency shares the 8-byte double layout, and Extended is decoded to a double.
double float_value(TVODBaseFieldType t, const uint8_t* p) {
  switch (t) {
    case bftSingle:
      return get_f32(p);
    case bftDouble:
    case bftCurrency:
      return get_f64(p);
    case bftExtended:
      return DecodeExtended80(p);
    default:
      return 0;
  }
}

// The low bytes of a 64-bit value, as integer narrowing drops the high ones.
std::vector<uint8_t> encode_int(int64_t v, TVODBaseFieldType target) {
  // FixedDataSize gives the target width, and byte i takes bits 8i to 8i+7, in little-endian
  // order. For example, 300 written to an 8-bit type keeps 0x2C, which is 44.
  std::vector<uint8_t> b(static_cast<size_t>(FixedDataSize(target)));
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  return b;
}

std::vector<uint8_t> encode_float(double v, TVODBaseFieldType target) {
  std::vector<uint8_t> b(static_cast<size_t>(FixedDataSize(target)));
  if (target == bftSingle) {
    float f;
    // A finite double beyond float range is set to a signed infinity explicitly, because
    // converting it to float directly is undefined behaviour. NaN and infinities pass through the
    // plain cast.
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
      f = v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    else
      f = static_cast<float>(v);
    put_f32(b.data(), f);
  } else if (target == bftExtended) {
    EncodeExtended80(v, b.data());
  } else {
    put_f64(b.data(), v);
  }
  return b;
}

std::vector<uint8_t> encode_date_time(TVODBaseFieldType target, int32_t day, int32_t ms) {
  std::vector<uint8_t> b(static_cast<size_t>(FixedDataSize(target)));
  // Date writes only the day number and Time only the milliseconds, 4 bytes each. DateTime writes
  // the day and then the milliseconds in 8 bytes.
  if (target == bftDate)
    put_i32(b.data(), day);
  else if (target == bftTime)
    put_i32(b.data(), ms);
  else {
    put_i32(b.data(), day);
    put_i32(b.data() + 4, ms);
  }
  return b;
}

std::vector<uint8_t> encode_logical(bool v) {
  std::vector<uint8_t> b(2);
  // True is stored as all bits set and false as zero. Readers in this code treat any non-zero
  // value as true.
  put_u16(b.data(), v ? 0xFFFF : 0);
  return b;
}

bool fits_int64(double v) {
  // The bounds are -2^63 inclusive and 2^63 exclusive, both exact in double, so a value that
  // passes converts to int64_t without overflow.
  return v >= -9223372036854775808.0 && v < 9223372036854775808.0;
}

bool fits_int32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// Decimal integer text: optional blanks and sign, digits.
std::optional<int64_t> parse_integer(std::string_view s, bool wide64) {
  // Only spaces and tabs are trimmed, at both ends. Any other blank fails the digit check below.
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  bool neg = false;
  if (b < e && (s[b] == '+' || s[b] == '-')) neg = s[b++] == '-';
  // A lone sign, or text with nothing but blanks, has no digits and fails.
  if (b == e) return std::nullopt;
  uint64_t v = 0;
  // The magnitude limit is one larger for negatives: 2^63 or 2^31, against 2^63-1 or 2^31-1.
  // Integer targets narrower than 32 bits are still checked against the 32-bit limit, and
  // encode_int then drops their high bytes.
  const uint64_t limit = wide64 ? (neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)
                                : (neg ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1);
  for (size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // The overflow check runs before the multiply: v*10+d fits exactly when v <= (limit-d)/10. For
    // "2147483648" against the 32-bit limit, the last digit has v=214748364 and d=8, and
    // (2147483647-8)/10 is 214748363, so parsing fails. "2147483647" passes.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without
  // signed overflow.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Fixed forms: four-digit year, two-digit parts, each part ended by one non-digit character,
// the whole text used. widths lists the digit counts of the parts.
bool parse_fixed(std::string_view s, std::initializer_list<int> widths, int* parts) {
  size_t pos = 0;
  int k = 0;
  for (int w : widths) {
    if (k > 0) {
      // Exactly one character is skipped between parts, and it must not be a digit. So "14:30:05"
      // and "14.30.05" both parse, but "143005" does not.
      if (pos >= s.size() || (s[pos] >= '0' && s[pos] <= '9')) return false;
      ++pos;
    }
    int v = 0;
    for (int i = 0; i < w; ++i, ++pos) {
      if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
      v = v * 10 + (s[pos] - '0');
    }
    parts[k++] = v;
  }
  // Trailing text, even a single blank, makes the fixed form fail, which leaves the text to the
  // locale parsers in from_text.
  return pos == s.size();
}

std::optional<TVODDateTime> fixed_date_time(std::string_view s) {
  int p[6];
  if (!parse_fixed(s, {4, 2, 2, 2, 2, 2}, p)) return std::nullopt;
  if (!platform::is_valid_date(p[0], p[1], p[2]) || !platform::is_valid_time(p[3], p[4], p[5], 0))
    return std::nullopt;
  // The time of day is in milliseconds since midnight: 14:30:05 gives ((14*60+30)*60+5)*1000 =
  // 52205000.
  return TVODDateTime{EncodeVODDate(p[0], p[1], p[2]), ((p[3] * 60 + p[4]) * 60 + p[5]) * 1000};
}

std::optional<int32_t> fixed_date(std::string_view s) {
  int p[3];
  if (!parse_fixed(s, {4, 2, 2}, p) || !platform::is_valid_date(p[0], p[1], p[2]))
    return std::nullopt;
  return EncodeVODDate(p[0], p[1], p[2]);
}

std::optional<int32_t> fixed_time(std::string_view s) {
  int p[3];
  if (!parse_fixed(s, {2, 2, 2}, p) || !platform::is_valid_time(p[0], p[1], p[2], 0))
    return std::nullopt;
  return ((p[0] * 60 + p[1]) * 60 + p[2]) * 1000;
}

CastStatus from_text(const std::string& text, TVODBaseFieldType target, CastOut& out) {
  const auto& fs = platform::process_format_settings();
  if (IsIntegerType(target)) {
    // Only the 64-bit target gets the 64-bit range; every other integer target is checked against
    // the 32-bit range.
    auto v = parse_integer(text, target == bftSignedInt64);
    if (!v) return CastStatus::Failed;
    out.bytes = encode_int(*v, target);
    return CastStatus::Ok;
  }
  if (IsFloatType(target) || target == bftCurrency) {
    // Currency text uses the locale decimal separator, while float text always uses a period.
    auto v = platform::parse_float(text, target == bftCurrency ? fs.DecimalSeparator : '.');
    if (!v) return CastStatus::Failed;
    out.bytes = encode_float(*v, target);
    return CastStatus::Ok;
  }
  if (target == bftLogical) {
    const std::string up = platform::ansi_upper(text);
    // Compares the upper-cased text, so "1" or "true" in any case gives true. Any other text,
    // including "0", gives false, and this branch never fails.
    out.bytes = encode_logical(up == "1" || up == "TRUE");
    return CastStatus::Ok;
  }
  if (IsDateTimeType(target)) {
    // Fixed forms are tried before locale formats. A Time target accepts only hh:mm:ss. A Date
    // target also accepts a full date-time and drops its time, and a DateTime target also accepts
    // a bare date at midnight.
    std::optional<TVODDateTime> dt;
    if (target == bftTime) {
      if (auto t = fixed_time(text)) dt = TVODDateTime{0, *t};
    } else if (auto full = fixed_date_time(text)) {
      dt = full;
      if (target == bftDate) dt->Time = 0;
    } else if (auto d = fixed_date(text)) {
      dt = TVODDateTime{*d, 0};
    }
    if (!dt) {
      // As a fallback, the locale parser for the target kind gives a platform date-time double,
      // which is converted to an engine day and milliseconds. An empty optional from either step
      // means Failed.
      std::optional<double> v = target == bftDate   ? platform::parse_date(text, fs)
                                : target == bftTime ? platform::parse_time(text, fs)
                                                    : platform::parse_date_time(text, fs);
      if (v) dt = DateTimeToVODDateTime(*v);
    }
    if (!dt) return CastStatus::Failed;
    out.bytes = encode_date_time(target, dt->Date, dt->Time);
    return CastStatus::Ok;
  }
  // Target types without a text conversion, such as the byte types, end here.
  return CastStatus::NoConversion;
}

// The text of a non-text value; NoConversion for types without one.
CastStatus to_text(const TVODVariant& v, std::string& text) {
  const auto& fs = platform::process_format_settings();
  const TVODBaseFieldType t = v.DataType();
  const uint8_t* p = v.Data();
  if (IsIntegerType(t)) {
    text = std::to_string(int_value(t, p));
  } else if (IsFloatType(t)) {
    text = platform::format_float(float_value(t, p), fs);
  } else if (t == bftCurrency) {
    text = platform::format_currency(float_value(t, p), fs);
  } else if (t == bftLogical) {
    // The text is "True" or "False", which from_text reads back because it compares upper-cased
    // text.
    text = get_u16(p) != 0 ? "True" : "False";
  } else if (t == bftDate) {
    const int32_t day = get_i32(p);
    // The kNoDate day gives empty text, which encode_text turns into NULL. Time has no such
    // marker.
    text = day == kNoDate ? "" : platform::date_to_string(VODDateToDateTime(day), fs);
  } else if (t == bftTime) {
    text = platform::time_to_string(VODTimeToDateTime(get_i32(p)), fs);
  } else if (t == bftDateTime) {
    const TVODDateTime dt{get_i32(p), get_i32(p + 4)};
    text = dt.Date == kNoDate ? "" : platform::date_time_to_string(VODDateTimeToDateTime(dt), fs);
  } else {
    // Byte types and any type not handled above have no text form.
    return CastStatus::NoConversion;
  }
  return CastStatus::Ok;
}

CastStatus convert(const TVODVariant& v, TVODBaseFieldType target, CastOut& out) {
  const TVODBaseFieldType s = v.DataType();
  const uint8_t* p = v.Data();

  if (is_text_type(s)) {
    if (is_text_type(target)) {
      // Text to text copies the characters, converting only between narrow and wide. The source
      // terminator is dropped and the target's own terminator is added.
      out.bytes = is_wide_text_type(s) ? encode_wide_text(wide_text(v), target)
                                       : encode_text(ansi_text(v), target);
      return CastStatus::Ok;
    }
    // Wide text is narrowed through the code page before parsing, since from_text reads narrow
    // text only.
    const std::string text =
        is_wide_text_type(s) ? platform::utf16_to_ansi(wide_text(v)).text : ansi_text(v);
    return from_text(text, target, out);
  }
  if (is_text_type(target)) {
    std::string text;
    CastStatus st = to_text(v, text);
    // Empty text, such as that of a kNoDate date, yields no bytes and so a NULL string.
    if (st == CastStatus::Ok) out.bytes = encode_text(text, target);
    return st;
  }

  const bool int_src = IsIntegerType(s);
  const bool float_src = IsFloatType(s) || s == bftCurrency;
  const bool logical_src = s == bftLogical;
  const bool dt_src = IsDateTimeType(s);
  // Date-time values as numbers are in engine units.
  int32_t day = 0, ms = 0;
  // Date and DateTime sources fill day, and Time and DateTime sources fill ms. For every other
  // source both stay 0.
  if (s == bftDate) day = get_i32(p);
  if (s == bftTime) ms = get_i32(p);
  if (s == bftDateTime) {
    day = get_i32(p);
    ms = get_i32(p + 4);
  }

  if (IsIntegerType(target)) {
    int64_t iv;
    if (int_src)
      iv = int_value(s, p);
    else if (float_src) {
      // Floats truncate toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and values
      // outside the int64 range fail, and encode_int drops the high bytes for narrower targets.
      const double f = std::trunc(float_value(s, p));
      if (!fits_int64(f)) return CastStatus::Failed;
      iv = static_cast<int64_t>(f);
    } else if (logical_src)
      iv = get_u16(p) != 0 ? 1 : 0;
    else if (s == bftTime)
      iv = ms;
    else if (dt_src)
      iv = day;
    else
      return CastStatus::NoConversion;
    out.bytes = encode_int(iv, target);
    return CastStatus::Ok;
  }
  if (IsFloatType(target) || target == bftCurrency) {
    double fv;
    if (int_src)
      fv = static_cast<double>(int_value(s, p));
    else if (float_src)
      fv = float_value(s, p);
    else if (logical_src)
      fv = get_u16(p) != 0 ? 1 : 0;
    else if (s == bftDate)
      fv = day;
    else if (s == bftTime)
      fv = ms;
    else if (s == bftDateTime)
      fv = day + static_cast<double>(ms) / platform::kMSecsPerDay;
    else
      return CastStatus::NoConversion;
    out.bytes = encode_float(fv, target);
    return CastStatus::Ok;
  }
  if (IsDateTimeType(target)) {
    int32_t d = 0, t = 0;
    if (int_src) {
      const int64_t iv = int_value(s, p);
      // An integer is a day number for Date and DateTime targets, with time 0, and a count of
      // milliseconds for a Time target. Values outside 32 bits fail.
      if (!fits_int32(iv)) return CastStatus::Failed;
      (target == bftTime ? t : d) = static_cast<int32_t>(iv);
    } else if (float_src) {
      const double f = float_value(s, p);
      const double whole = std::trunc(f);
      // NaN and infinities fail here, before the truncated value is cast.
      if (!std::isfinite(f) || !fits_int64(whole)) return CastStatus::Failed;
      if (target == bftTime) {
        // For a Time target, the whole part counts milliseconds wrapped into one day, so -1 gives
        // kMSecsPerDay - 1.
        int64_t m = static_cast<int64_t>(whole) % platform::kMSecsPerDay;
        if (m < 0) m += platform::kMSecsPerDay;  // a time of day is never negative
        t = static_cast<int32_t>(m);
      } else {
        if (!fits_int32(static_cast<int64_t>(whole))) return CastStatus::Failed;
        d = static_cast<int32_t>(whole);
        if (target == bftDateTime)
          t = static_cast<int32_t>(std::trunc(std::fabs(f - whole) * platform::kMSecsPerDay));
      }
    } else if (s == bftDate) {
      d = day;  // to a time: midnight
    } else if (s == bftTime) {
      d = kDateDelta;  // a bare time lies on the platform's day 0
      t = ms;
    } else if (s == bftDateTime) {
      d = day;
      t = ms;
    } else {
      return CastStatus::NoConversion;
    }
    out.bytes = encode_date_time(target, d, t);
    return CastStatus::Ok;
  }
  if (target == bftLogical) {
    bool b;
    if (int_src)
      b = int_value(s, p) != 0;
    else if (float_src)
      b = float_value(s, p) != 0;
    else if (s == bftDateTime)
      b = day != 0 || ms != 0;
    else if (dt_src)
      b = (s == bftTime ? ms : day) != 0;
    else
      return CastStatus::NoConversion;
    out.bytes = encode_logical(b);
    return CastStatus::Ok;
  }
  // The two byte types convert into each other by copying the bytes unchanged.
  if ((target == bftBytes || target == bftVarBytes) && (s == bftBytes || s == bftVarBytes)) {
    out.bytes.assign(p, p + v.DataSize());
    return CastStatus::Ok;
  }
  return CastStatus::NoConversion;
}

}  // namespace

void TVODVariant::Cast(TVODBaseFieldType type) {
  // A cast to the current type does nothing, so a linked value stays linked.
  if (type == FDataType) return;
  if (GetIsNull()) {
    // NULL converts to NULL of the new type without calling convert.
    Clear(type);
    return;
  }
  CastOut out;
  const CastStatus st = convert(*this, type, out);
  // Nothing has changed before this raise, so on failure the variant keeps its old type and value.
  if (st != CastStatus::Ok)
    RaiseVOD(st == CastStatus::Failed ? 30051 : 30052, "Cannot cast from '%s' to '%s'",
             BaseTypeName(FDataType), BaseTypeName(type));
  // convert read the old bytes through Data(), so they are replaced only after it finishes. Empty
  // bytes make SetOwned store NULL.
  SetOwned(type, std::move(out.bytes));
}

}  // namespace vod
