/*
 * Tests TVODVariant, a typed value that can be NULL. Small helpers build one variant per setter,
 * or from raw bytes. The same() check compares type, null flag and payload bytes. The tests cover
 * null and terminator rules, buffer copies, linking versus copying in Assign, the Cast conversion
 * table, typed getters, narrowing wide text to 8-bit, GetCommonType, Compare, and saving to and
 * loading from a stream. Expected failures are checked by the native error number of the thrown
 * EVODException, either through native_error_of or by catching the exception so its text can also
 * be read.
 */
#include "engine/table/vod_variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/storage/vod_exception.h"
#include "engine/table/metadata_stream.h"

#include "tests/table/native_error_of.h"
namespace vod {
namespace {

// Builds an 8-bit text variant; an empty argument gives a NULL, which the first test checks.
TVODVariant str(std::string_view s) {
  TVODVariant v;
  v.SetAsAnsiString(s);
  return v;
}
// Wide counterpart of str(); it is also empty-means-NULL, and StrLen counts its characters rather
// than bytes.
TVODVariant wstr(std::u16string_view s) {
  TVODVariant v;
  v.SetAsWideString(s);
  return v;
}
// Default-constructs a variant and lets the callable set it, so each typed helper below is a
// single setter call.
template <typename F>
TVODVariant make(F f) {
  TVODVariant v;
  f(v);
  return v;
}
TVODVariant i8(int8_t x) {
  return make([=](TVODVariant& v) { v.SetAsShortint(x); });
}
TVODVariant i16(int16_t x) {
  return make([=](TVODVariant& v) { v.SetAsSmallint(x); });
}
TVODVariant i32(int32_t x) {
  return make([=](TVODVariant& v) { v.SetAsInteger(x); });
}
TVODVariant i64(int64_t x) {
  return make([=](TVODVariant& v) { v.SetAsInt64(x); });
}
TVODVariant u8(uint8_t x) {
  return make([=](TVODVariant& v) { v.SetAsByte(x); });
}
TVODVariant u16(uint16_t x) {
  return make([=](TVODVariant& v) { v.SetAsWord(x); });
}
TVODVariant u32(uint32_t x) {
  return make([=](TVODVariant& v) { v.SetAsCardinal(x); });
}
TVODVariant f32(float x) {
  return make([=](TVODVariant& v) { v.SetAsSingle(x); });
}
TVODVariant f64(double x) {
  return make([=](TVODVariant& v) { v.SetAsDouble(x); });
}
// Takes a double, so extended values in these tests never exceed what a double can hold.
TVODVariant f80(double x) {
  return make([=](TVODVariant& v) { v.SetAsExtended(x); });
}
TVODVariant cur(double x) {
  return make([=](TVODVariant& v) { v.SetAsCurrency(x); });
}
TVODVariant logical(bool x) {
  return make([=](TVODVariant& v) { v.SetAsBoolean(x); });
}
// Stores the day number that EncodeVODDate gives; the tests pair 2014-01-01 with day 735234.
TVODVariant date(int y, int m, int d) {
  return make([=](TVODVariant& v) { v.SetAsVODDate(EncodeVODDate(y, m, d)); });
}
// Time is milliseconds since midnight: 23:59:58 gives ((23*60+59)*60+58)*1000 = 86398000.
TVODVariant time(int h, int mi, int s) {
  return make([=](TVODVariant& v) { v.SetAsVODTime(((h * 60 + mi) * 60 + s) * 1000); });
}
// Pairs a day number with milliseconds in the day, the same two fields GetAsVODDateTime later
// returns as Date and Time.
TVODVariant datetime(int y, int m, int d, int h, int mi, int s) {
  return make([=](TVODVariant& v) {
    v.SetAsVODDateTime({EncodeVODDate(y, m, d), ((h * 60 + mi) * 60 + s) * 1000});
  });
}
// Hands raw bytes to SetData with an explicit type, so tests can build payloads no setter would
// give, such as text without a terminator or an integer of two bytes.
TVODVariant typed(TVODBaseFieldType t, std::vector<uint8_t> bytes) {
  TVODVariant v;
  v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, t);
  return v;
}

// Type and null flag must match. Two NULLs of one type are equal whatever their buffers hold;
// otherwise the size and every byte must match.
bool same(const TVODVariant& a, const TVODVariant& b) {
  if (a.DataType() != b.DataType() || a.GetIsNull() != b.GetIsNull()) return false;
  if (a.GetIsNull()) return true;
  return a.DataSize() == b.DataSize() && std::memcmp(a.Data(), b.Data(), a.DataSize()) == 0;
}

TEST(VODVariant, NullRulesAndEmptyStrings) {
  TVODVariant v(bftSignedInt32);
  EXPECT_TRUE(v.GetIsNull());
  // Reading a typed value from a NULL raises 30016, whereas the string getter gives empty text and
  // StrLen gives -1.
  EXPECT_EQ(native_error_of([&] { v.GetAsInteger(); }), 30016);
  EXPECT_EQ(v.GetAsAnsiString(), "");
  EXPECT_EQ(v.StrLen(), -1);
  // Empty text is stored as NULL, whether it is 8-bit, wide, or raw bytes that start with a
  // terminator.
  EXPECT_TRUE(str("").GetIsNull());
  EXPECT_TRUE(wstr(u"").GetIsNull());
  EXPECT_TRUE(typed(bftVarchar, {0, 'a', 0}).GetIsNull());
  // An empty string keeps its text type even though it is NULL.
  EXPECT_EQ(str("").DataType(), bftVarchar);
  // Strings are cut at the terminator and always end with one.
  TVODVariant s = typed(bftChar, {'a', 'b', 0, 'x', 0});
  // Only 'ab' and one terminator are kept: 3 bytes, length 2. The 'x' after the first zero is
  // dropped.
  EXPECT_EQ(s.DataSize(), 3);
  EXPECT_EQ(s.StrLen(), 2);
  // Without a terminator one is appended, so two bytes become 3.
  s = typed(bftChar, {'a', 'b'});
  EXPECT_EQ(s.DataSize(), 3);
  EXPECT_EQ(s.GetAsAnsiString(), "ab");
  // The wide text has 3 characters, so StrLen is 3 whatever the byte size.
  EXPECT_EQ(wstr(u"\u00E9t\u00E9").StrLen(), 3);
  // A fixed-width type needs its width.
  EXPECT_EQ(native_error_of([] { typed(bftSignedInt32, {1, 2}); }), 30053);
  // SetDataType keeps NULL, casts values, and falls back to NULL when the cast fails.
  TVODVariant n(bftVarchar);
  // A NULL changes type with no conversion attempted and stays NULL.
  n.SetDataType(bftDate);
  EXPECT_TRUE(n.GetIsNull());
  EXPECT_EQ(n.DataType(), bftDate);
  TVODVariant bad = str("abc");
  // 'abc' is not an integer. SetDataType makes the variant a NULL of the new type instead of
  // throwing, unlike Cast, which keeps the old value on failure.
  bad.SetDataType(bftSignedInt32);
  EXPECT_TRUE(bad.GetIsNull());
  EXPECT_EQ(bad.DataType(), bftSignedInt32);
}

TEST(VODVariant, CopyDataToAddressChecksTheBuffer) {
  uint8_t buf[12] = {};
  TVODVariant s = str("0123456789");  // 11 bytes with the terminator
  // The size passed counts the terminator, so ten characters need exactly 11 bytes.
  EXPECT_TRUE(s.CopyDataToAddress(buf, 11));
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "0123456789");
  // Twelve bytes with the terminator, one more than the size passed below.
  TVODVariant longer = str("01234567890");
  std::memset(buf, 'x', sizeof buf);
  try {
    // The size is checked before copying, so when 20056 is raised the buffer still holds its 'x'
    // fill.
    longer.CopyDataToAddress(buf, 11);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 20056);
    EXPECT_EQ(e.Text(), "Buffer size exceeded");
  }
  EXPECT_EQ(buf[0], 'x');  // nothing copied
  // A size of -1 skips the check. The 12 bytes fit in buf, which is 12 bytes long.
  EXPECT_TRUE(longer.CopyDataToAddress(buf, -1));
  // A NULL copies nothing and returns false rather than throwing.
  EXPECT_FALSE(TVODVariant(bftSignedInt32).CopyDataToAddress(buf, 4));
}

TEST(VODVariant, AssignCopiesOrLinks) {
  TVODVariant src = str("abc");
  TVODVariant linked, copied;
  // With false, linked shares src's buffer (same Data pointer) instead of copying, so what linked
  // reads depends on src's data staying in place.
  linked.Assign(src, false);
  copied.Assign(src, true);
  EXPECT_TRUE(linked.IsDataLinked());
  EXPECT_EQ(linked.Data(), src.Data());
  EXPECT_FALSE(copied.IsDataLinked());
  EXPECT_NE(copied.Data(), src.Data());
  EXPECT_TRUE(same(copied, src));
  // Moving a copied variant leaves its value readable in the target.
  TVODVariant moved = std::move(copied);
  EXPECT_EQ(moved.GetAsAnsiString(), "abc");
}

// Conversions the engine meets: strings, integers, doubles, currency, dates, date-times and
// Booleans (French locale: decimal comma, dd/MM/yyyy).
TEST(VODVariant, CastTable) {
  // One conversion: the source value, the target type, and either the exact expected result or the
  // native error that Cast must raise.
  struct Case {
    const char* what;
    TVODVariant from;
    TVODBaseFieldType to;
    TVODVariant expected;  // ignored when error is set
    int error = 0;
  };
  // '300' is read as a 32-bit integer and then cut to its low byte: 300 = 0x12C, so an 8-bit
  // target gets 0x2C = 44, while text beyond 32 bits fails. Numbers narrow the same way (0x12345
  // keeps 0x2345). A 16-bit -1 widened to unsigned 32 gives 65535*65537 = 0xFFFFFFFF.
  // 9007199254740993 is 2^53+1, which a double cannot hold, so it rounds to 2^53. A time of
  // 86400000+1000 ms wraps past one day to 0:00:01.
  const std::vector<Case> cases = {
      // text to numbers
      {"int text", str("42"), bftSignedInt32, i32(42)},
      {"negative int text", str(" -7 "), bftSignedInt16, i16(-7)},
      {"32-bit then narrowed", str("300"), bftUnsignedInt8, u8(44)},
      {"beyond 32 bits", str("4294967296"), bftSignedInt32, TVODVariant(), 30051},
      {"64-bit text", str("9223372036854775807"), bftSignedInt64, i64(INT64_MAX)},
      {"not a number", str("12a"), bftSignedInt32, TVODVariant(), 30051},
      {"double text with dot", str("1.5"), bftDouble, f64(1.5)},
      {"double text with comma", str("1,5"), bftDouble, TVODVariant(), 30051},
      {"single text", str("2.25"), bftSingle, f32(2.25f)},
      {"extended text", str("-3.5e2"), bftExtended, f80(-350)},
      {"currency uses the locale", str("12,34"), bftCurrency, cur(12.34)},
      {"currency refuses the dot", str("12.34"), bftCurrency, TVODVariant(), 30051},
      {"wide text", wstr(u"17"), bftSignedInt32, i32(17)},
      // text to dates
      {"iso date", str("2014-01-31"), bftDate, date(2014, 1, 31)},
      {"iso date-time to date", str("2014-01-31 10:20:30"), bftDate, date(2014, 1, 31)},
      {"any single separator", str("2014/01/31"), bftDate, date(2014, 1, 31)},
      {"locale date", str("15/03/2004"), bftDate, date(2004, 3, 15)},
      {"bad date", str("31/02/2004"), bftDate, TVODVariant(), 30051},
      {"iso date-time", str("2014-01-31T10:20:30"), bftDateTime, datetime(2014, 1, 31, 10, 20, 30)},
      {"iso date to date-time", str("2014-01-31"), bftDateTime, datetime(2014, 1, 31, 0, 0, 0)},
      {"locale date-time", str("15/03/2004 08:09:10"), bftDateTime,
       datetime(2004, 3, 15, 8, 9, 10)},
      {"fixed time", str("23:59:58"), bftTime, time(23, 59, 58)},
      {"locale time", str("7:05"), bftTime, time(7, 5, 0)},
      // text to Booleans
      {"TRUE", str("true"), bftLogical, logical(true)},
      {"1", str("1"), bftLogical, logical(true)},
      {"anything else", str("oui"), bftLogical, logical(false)},
      // values to text
      {"int to text", i32(-12), bftVarchar, str("-12")},
      {"cardinal to text", u32(4000000000u), bftVarchar, str("4000000000")},
      {"double to text", f64(1.5), bftVarchar, str("1,5")},
      {"currency to text", cur(2.5), bftVarchar, str("2,5")},
      {"logical to text", logical(true), bftVarchar, str("True")},
      {"false to text", logical(false), bftChar, typed(bftChar, {'F', 'a', 'l', 's', 'e', 0})},
      {"date to text", date(2004, 3, 15), bftVarchar, str("15/03/2004")},
      {"no date is NULL text", make([](TVODVariant& v) { v.SetAsVODDate(kNoDate); }), bftVarchar,
       TVODVariant(bftVarchar)},
      {"date-time to text", datetime(2004, 3, 15, 8, 9, 10), bftVarchar,
       str("15/03/2004 08:09:10")},
      {"midnight date-time to text", datetime(2004, 3, 15, 0, 0, 0), bftVarchar, str("15/03/2004")},
      {"time to text", time(8, 9, 10), bftVarchar, str("08:09:10")},
      {"text to wide", str("\xE9t\xE9"), bftWideVarchar, wstr(u"\u00E9t\u00E9")},
      {"wide narrowed with '?'", wstr(u"\u0100b"), bftVarchar, str("?b")},
      {"clob gains a terminator", typed(bftClob, {'a', 'b'}), bftVarchar, str("ab")},
      {"text to clob", str("ab"), bftClob, typed(bftClob, {'a', 'b'})},
      // between numbers
      {"narrowed by bytes", i32(0x12345), bftSignedInt16, i16(0x2345)},
      {"signed widened", i8(-1), bftSignedInt64, i64(-1)},
      {"unsigned widened", u8(255), bftSignedInt32, i32(255)},
      {"-1 as unsigned", i16(-1), bftUnsignedInt32, u32(65535u * 65537u)},
      {"int to double", i64(9007199254740993), bftDouble, f64(9007199254740992.0)},
      {"double truncated", f64(-2.9), bftSignedInt32, i32(-2)},
      {"double too big for integers", f64(1e30), bftSignedInt64, TVODVariant(), 30051},
      {"currency to int", cur(7.99), bftSignedInt32, i32(7)},
      {"int to currency", i32(5), bftCurrency, cur(5)},
      {"double to single", f64(0.5), bftSingle, f32(0.5f)},
      {"single to extended", f32(0.25f), bftExtended, f80(0.25)},
      // numbers and dates
      {"int to date: day number", i32(735234), bftDate, date(2014, 1, 1)},
      {"int to time: msecs", i32(3600000), bftTime, time(1, 0, 0)},
      {"int to date-time", i32(735234), bftDateTime, datetime(2014, 1, 1, 0, 0, 0)},
      {"double to date-time", f64(735234.5), bftDateTime, datetime(2014, 1, 1, 12, 0, 0)},
      {"double to time", f64(86400000.0 + 1000), bftTime, time(0, 0, 1)},
      {"date to date-time", date(2014, 1, 1), bftDateTime, datetime(2014, 1, 1, 0, 0, 0)},
      {"date-time to date", datetime(2014, 1, 1, 5, 0, 0), bftDate, date(2014, 1, 1)},
      {"date-time to time", datetime(2014, 1, 1, 5, 0, 0), bftTime, time(5, 0, 0)},
      {"date to int", date(2014, 1, 1), bftSignedInt32, i32(735234)},
      // Booleans
      {"int to logical", i32(-5), bftLogical, logical(true)},
      {"zero to logical", f64(0), bftLogical, logical(false)},
      {"logical to int", logical(true), bftSignedInt32, i32(1)},
      {"non-zero logical bytes", typed(bftLogical, {1, 0}), bftSignedInt32, i32(1)},
      {"logical to date", logical(true), bftDate, TVODVariant(), 30052},
      // types without conversions
      {"blob to text", typed(bftBlob, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}), bftVarchar, TVODVariant(),
       30052},
      {"text to bytes", str("ab"), bftBytes, TVODVariant(), 30052},
      {"bytes to varbytes", typed(bftBytes, {1, 2}), bftVarBytes, typed(bftVarBytes, {1, 2})},
      // NULL stays NULL of the new type
      {"NULL", TVODVariant(bftVarchar), bftDate, TVODVariant(bftDate)},
  };
  // An error case must also leave v exactly as it was, so a failed Cast never half-converts.
  for (const auto& c : cases) {
    TVODVariant v = c.from;
    if (c.error) {
      EXPECT_EQ(native_error_of([&] { v.Cast(c.to); }), c.error) << c.what;
      EXPECT_TRUE(same(v, c.from)) << c.what << ": the value is kept";
      continue;
    }
    // An unexpected throw is reported under the case name, and the remaining cases still run.
    try {
      v.Cast(c.to);
    } catch (const EVODException& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    // On a mismatch the message shows the result read back as text, plus its numeric type.
    EXPECT_TRUE(same(v, c.expected))
        << c.what << ": got '" << v.GetAsAnsiString() << "' type " << int(v.DataType());
  }
}

// Cast's message names both types by their display names: 'STRING' for bftVarchar and 'INTEGER'
// for bftSignedInt32.
TEST(VODVariant, CastErrorNamesBothTypes) {
  TVODVariant v = str("x");
  try {
    v.Cast(bftSignedInt32);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.Text(), "Cannot cast from 'STRING' to 'INTEGER'");
  }
}

TEST(VODVariant, TypedGettersConvertWithoutChangingTheHolder) {
  // '41640,5' parses with the decimal comma. The getter returns the converted number while the
  // holder stays bftVarchar.
  TVODVariant v = str("41640,5");
  EXPECT_EQ(v.GetAsCurrency(), 41640.5);
  EXPECT_EQ(v.DataType(), bftVarchar);
  TVODVariant d;
  // TDateTime 41640.5 maps to day 735234 and 43200000 ms (noon). The date and time getters split
  // it back into 41640.0 and 0.5.
  d.SetAsTDateTime(41640.5);
  EXPECT_EQ(d.GetAsVODDateTime().Date, 735234);
  EXPECT_EQ(d.GetAsVODDateTime().Time, 43200000);
  EXPECT_EQ(d.GetAsTDateTime(), 41640.5);
  EXPECT_EQ(d.GetAsTDate(), 41640.0);
  EXPECT_EQ(d.GetAsTTime(), 0.5);
  EXPECT_EQ(d.GetAsAnsiString(), "01/01/2014 12:00:00");
  // The getter follows the same read-as-32-bit-then-narrow path as Cast, so 300 reads as 44.
  EXPECT_EQ(str("300").GetAsByte(), 44);
  EXPECT_EQ(f32(1.5f).GetAsWideString(), u"1,5");
  // A wide character with an 8-bit form is mapped to it rather than replaced by '?'.
  EXPECT_EQ(wstr(u"\u0152uvre").GetAsAnsiString(), "\x8Cuvre");
  EXPECT_TRUE(str("TRUE").GetAsBoolean());
  EXPECT_EQ(f80(2.5).GetAsExtended(), 2.5);
  EXPECT_EQ(native_error_of([] { TVODVariant(bftVarchar).GetAsDouble(); }), 30016);
  // A value that converts to no date reads as empty text, not as an error.
  EXPECT_EQ(make([](TVODVariant& x) { x.SetAsVODDate(kNoDate); }).GetAsAnsiString(), "");
}

TEST(VODVariant, ReduceWideString) {
  // Every character here has an 8-bit form, so the variant is rewritten in place as the 8-bit text
  // checked below.
  TVODVariant w = wstr(u"\u00E9t\u00E9 \u20AC");
  EXPECT_TRUE(w.TryToReduceWideStringToAnsiString());
  EXPECT_TRUE(same(w, str("\xE9t\xE9 \x80")));
  TVODVariant lossy = wstr(u"\u0100");
  // One character without an 8-bit form makes the whole reduction fail, and the variant keeps its
  // wide type.
  EXPECT_FALSE(lossy.TryToReduceWideStringToAnsiString());
  EXPECT_EQ(lossy.DataType(), bftWideVarchar);
  TVODVariant not_wide = str("a");
  // Only wide text is reduced; 8-bit input returns false and is left as it is.
  EXPECT_FALSE(not_wide.TryToReduceWideStringToAnsiString());
}

TEST(VODVariant, CommonTypes) {
  // comparison is the expected result of GetCommonType with true, plain the result with false. In
  // this table they differ only where 8-bit text meets a date or date-time: that pair compares as
  // the date type but otherwise stays text.
  struct Case {
    TVODBaseFieldType a, b, comparison, plain;
  };
  // Mixed signs widen to a type that holds both ranges: int8 with uint8 gives int16, and int32
  // with uint32 gives int64. int8 with uint16 stays uint16.
  const Case cases[] = {
      {bftSingle, bftCurrency, bftCurrency, bftCurrency},
      {bftCurrency, bftSingle, bftSingle, bftSingle},
      {bftSignedInt32, bftCurrency, bftCurrency, bftCurrency},
      {bftVarchar, bftDate, bftDate, bftVarchar},
      {bftDateTime, bftChar, bftDateTime, bftChar},
      {bftVarchar, bftSignedInt32, bftVarchar, bftVarchar},
      {bftLogical, bftWideChar, bftWideChar, bftWideChar},
      {bftWideVarchar, bftDate, bftWideVarchar, bftWideVarchar},
      {bftWideVarchar, bftClob, bftWideVarchar, bftWideVarchar},
      {bftWideChar, bftVarchar, bftWideChar, bftWideChar},
      {bftClob, bftVarchar, bftVarchar, bftVarchar},
      {bftVarchar, bftWideClob, bftWideVarchar, bftWideVarchar},
      {bftChar, bftClob, bftChar, bftChar},
      {bftClob, bftClob, bftChar, bftChar},
      {bftWideClob, bftClob, bftWideChar, bftWideChar},
      {bftClob, bftSignedInt32, bftUnknown, bftUnknown},
      {bftSignedInt8, bftUnsignedInt8, bftSignedInt16, bftSignedInt16},
      {bftUnsignedInt16, bftSignedInt8, bftSignedInt32, bftSignedInt32},
      {bftSignedInt8, bftUnsignedInt16, bftUnsignedInt16, bftUnsignedInt16},
      {bftSignedInt32, bftUnsignedInt32, bftSignedInt64, bftSignedInt64},
      {bftUnsignedInt32, bftUnsignedInt8, bftUnsignedInt32, bftUnsignedInt32},
      {bftUnsignedInt8, bftUnsignedInt8, bftUnsignedInt8, bftUnsignedInt8},
      {bftSignedInt64, bftDouble, bftDouble, bftDouble},
      {bftExtended, bftSingle, bftExtended, bftExtended},
      {bftLogical, bftSignedInt16, bftSignedInt16, bftSignedInt16},
      {bftDouble, bftLogical, bftDouble, bftDouble},
      {bftLogical, bftLogical, bftLogical, bftLogical},
      {bftSignedInt32, bftDate, bftDate, bftDate},
      {bftTime, bftDouble, bftTime, bftTime},
      {bftDate, bftTime, bftDateTime, bftDateTime},
      {bftDateTime, bftDate, bftDateTime, bftDateTime},
      {bftLogical, bftDate, bftUnknown, bftUnknown},
      {bftCurrency, bftDateTime, bftUnknown, bftUnknown},
      {bftLogical, bftCurrency, bftUnknown, bftUnknown},
      {bftBlob, bftBlob, bftUnknown, bftUnknown},
      {bftBytes, bftVarchar, bftUnknown, bftUnknown},
  };
  // Order matters: single with currency gives currency, but currency with single gives single.
  // Each pair is therefore checked only as listed.
  for (const auto& c : cases) {
    EXPECT_EQ(GetCommonType(c.a, c.b, true), c.comparison) << int(c.a) << "," << int(c.b);
    EXPECT_EQ(GetCommonType(c.a, c.b, false), c.plain) << int(c.a) << "," << int(c.b);
  }
}

TEST(VODVariant, CompareValues) {
  // NULLs in both modes.
  TVODVariant null_int(bftSignedInt32);
  // With true, a NULL side is its own result. With false, NULL sorts below any value and two NULLs
  // of any types are equal.
  EXPECT_EQ(null_int.Compare(i32(1), true), cmprLeftNull);
  EXPECT_EQ(null_int.Compare(i32(1), false), cmprLower);
  EXPECT_EQ(i32(1).Compare(null_int, true), cmprRightNull);
  EXPECT_EQ(i32(1).Compare(null_int, false), cmprGreater);
  EXPECT_EQ(null_int.Compare(TVODVariant(bftVarchar), true), cmprBothNull);
  EXPECT_EQ(null_int.Compare(TVODVariant(bftVarchar), false), cmprEqual);
  // ToShortCompare folds the NULL results into -1, 1 and 0, matching the order of the false mode.
  EXPECT_EQ(ToShortCompare(cmprLeftNull), -1);
  EXPECT_EQ(ToShortCompare(cmprRightNull), 1);
  EXPECT_EQ(ToShortCompare(cmprBothNull), 0);

  // ci asks for case-insensitive comparison; a length, when given, caps the characters compared,
  // as the 3 in 'length limit' shows.
  struct Case {
    const char* what;
    TVODVariant a, b;
    TVODCompareResult expected;
    bool ci = false;
    int32_t length = -1;
  };
  // Text meeting a date is parsed as a date, but text meeting a number compares as text, so '10'
  // sorts before 9.
  const std::vector<Case> cases = {
      {"text and date compare as dates", str("2014-01-31"), date(2014, 2, 1), cmprLower},
      {"locale text and date", str("15/03/2004"), date(2004, 3, 15), cmprEqual},
      {"text and number compare as text", str("10"), i32(9), cmprLower},
      {"signed and unsigned", i8(-1), u8(1), cmprLower},
      {"uint32 above int32", u32(3000000000u), i32(5), cmprGreater},
      {"int and double", i32(2), f64(2.5), cmprLower},
      {"single and currency", f32(1.5f), cur(1.5), cmprEqual},
      {"currency and double", cur(3), f64(2.75), cmprGreater},
      {"dates", date(2014, 1, 1), date(2013, 12, 31), cmprGreater},
      {"date-time by time", datetime(2014, 1, 1, 1, 0, 0), datetime(2014, 1, 1, 2, 0, 0),
       cmprLower},
      {"date and date-time", date(2014, 1, 1), datetime(2014, 1, 1, 0, 0, 1), cmprLower},
      {"false before true", logical(false), logical(true), cmprLower},
      {"all true values equal", typed(bftLogical, {1, 0}), logical(true), cmprEqual},
      {"case counts", str("Eur"), str("EUR"), cmprLower},
      {"case ignored", str("Eur"), str("EUR"), cmprEqual, true},
      {"wide and 8-bit", wstr(u"\u00E9t\u00E9"), str("\xE9t\xE9"), cmprEqual},
      {"accent after plain letter", str("cote"), str("c\xF4t\xE9"), cmprLower},
      {"length limit", str("abcdef"), str("abcxyz"), cmprEqual, false, 3},
      {"clobs as text", typed(bftClob, {'b'}), typed(bftClob, {'a'}), cmprGreater},
      {"extended", f80(1e300), f80(-1e300), cmprGreater},
  };
  for (const auto& c : cases) {
    try {
      // Every case runs in the mode with distinct NULL results.
      EXPECT_EQ(c.a.Compare(c.b, true, c.ci, c.length), c.expected) << c.what;
    } catch (const EVODException& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

TEST(VODVariant, CompareErrors) {
  // Blobs have no comparison, not even with themselves.
  TVODVariant blob = typed(bftBlob, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  try {
    blob.Compare(blob);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30047);
    EXPECT_EQ(e.Text(), "Unknown DataType: 'BLOB'");
  }
  // Logical and date have no common type, so Compare raises 30044 and names both types.
  try {
    logical(true).Compare(date(2014, 1, 1));
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30044);
    EXPECT_EQ(e.Text(), "Cannot compare Incompatible DataTypes: 'LOGICAL' and 'DATE'");
  }
  // Text that does not parse as a date raises the parse error 30051 rather than a compare error.
  EXPECT_EQ(native_error_of([] { str("pas une date").Compare(date(2014, 1, 1)); }), 30051);
}

TEST(VODVariant, StreamRoundTripOfEveryType) {
  // Covers each setter, the raw types and two NULLs, so mishandling any size or null flag breaks
  // the round trip.
  const std::vector<TVODVariant> values = {str("abc"),
                                           wstr(u"\u00E9"),
                                           i8(-3),
                                           i16(-300),
                                           i32(70000),
                                           i64(INT64_MIN),
                                           u8(200),
                                           u16(60000),
                                           u32(4000000000u),
                                           f32(1.25f),
                                           f64(-0.1),
                                           f80(3.5),
                                           date(2014, 1, 1),
                                           time(1, 2, 3),
                                           datetime(2014, 1, 1, 1, 2, 3),
                                           logical(true),
                                           cur(9.99),
                                           typed(bftBytes, {1, 2, 0}),
                                           typed(bftVarBytes, {0, 1}),
                                           typed(bftClob, {'m'}),
                                           typed(bftWideClob, {'w', 0}),
                                           TVODVariant(bftSignedInt32),
                                           TVODVariant(bftVarchar)};
  TVODMemoryStream stream;
  TVODStreamWriter w(stream);
  // Values are written back to back and read in the same order from position 0.
  for (const auto& v : values) v.SaveToStream(w);
  stream.SetPosition(0);
  TVODStreamReader r(stream);
  for (const auto& v : values) {
    TVODVariant back;
    back.LoadFromStream(r);
    EXPECT_TRUE(same(back, v)) << int(v.DataType());
  }
  // Nothing may be left after the last value, so each load must consume exactly what its save
  // wrote.
  EXPECT_EQ(r.Remaining(), 0);
  // The bytes of one value: type, null flag, size, data.
  TVODMemoryStream one;
  TVODStreamWriter w1(one);
  i16(-2).SaveToStream(w1);
  TVODVariant(bftDate).SaveToStream(w1);
  // The stream is compared byte for byte, so any change to field order or widths fails here.
  EXPECT_EQ(one.Memory(), (std::vector<uint8_t>{6, 0, 2, 0, 0, 0, 0xFE, 0xFF, 15, 0xFF}));
}

TEST(VODVariant, DamagedStreamsGiveClearErrors) {
  // Each damaged input must fail with its own native error, never load a value.
  struct Case {
    std::vector<uint8_t> bytes;
    int error;
  };
  const Case cases[] = {
      {{}, 10183},
      {{7}, 10184},
      {{7, 0, 4, 0}, 10185},
      {{7, 0, 4, 0, 0, 0, 1, 2}, 10186},
      {{7, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 10186},  // a huge size is refused before any allocation
      {{7, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 10186},  // negative size
      {{7, 0, 2, 0, 0, 0, 1, 2}, 30053},        // an integer of two bytes
      {{99, 0, 1, 0, 0, 0, 1}, 10183},          // no such type
  };
  for (const auto& c : cases) {
    // Each case reads a fresh stream, so one failure cannot shift the next.
    TVODMemoryStream s(c.bytes);
    TVODStreamReader r(s);
    TVODVariant v;
    EXPECT_EQ(native_error_of([&] { v.LoadFromStream(r); }), c.error);
  }
  // The header declares 4 bytes but only 2 follow, so the message gives the position after the
  // header, the block size and the bytes actually read.
  TVODMemoryStream s({7, 0, 4, 0, 0, 0, 1, 2});
  TVODStreamReader r(s);
  try {
    TVODVariant v;
    v.LoadFromStream(r);
  } catch (const EVODException& e) {
    EXPECT_EQ(
        e.Text(),
        "Cannot read from stream. Position = 6, Stream size = 8, Block size = 4, Bytes Read = 2");
  }
}

}  // namespace
}  // namespace vod
