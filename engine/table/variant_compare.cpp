// Common types of two operands and the comparison of values.
#include <string>

#include "engine/storage/vod_exception.h"
#include "engine/table/extended80.h"
#include "engine/storage/byte_io.h"
#include "engine/table/vod_variant.h"
#include "platform/collation.h"

namespace vod {
namespace {

// GetCommonType gives bftUnknown whenever either side is one of these types, even when both sides
// share the same type.
bool meets_nothing(int t) {
  return t == bftUnknown || t == bftBlob || t == bftBytes || t == bftVarBytes || t == bftBFile;
}

// Rows: left operand, columns: right operand, both integer types (Int8..UInt32).
constexpr TVODBaseFieldType kIntegerCommon[7][7] = {
    {bftSignedInt8, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftSignedInt16,
     bftUnsignedInt16, bftUnsignedInt32},
    {bftSignedInt16, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftSignedInt16,
     bftUnsignedInt16, bftUnsignedInt32},
    {bftSignedInt32, bftSignedInt32, bftSignedInt32, bftSignedInt64, bftSignedInt32, bftSignedInt32,
     bftSignedInt64},
    {bftSignedInt64, bftSignedInt64, bftSignedInt64, bftSignedInt64, bftSignedInt64, bftSignedInt64,
     bftSignedInt64},
    {bftSignedInt16, bftSignedInt16, bftSignedInt32, bftSignedInt64, bftUnsignedInt8,
     bftUnsignedInt16, bftUnsignedInt32},
    {bftSignedInt32, bftSignedInt32, bftSignedInt32, bftSignedInt64, bftUnsignedInt16,
     bftUnsignedInt16, bftUnsignedInt32},
    {bftSignedInt64, bftSignedInt64, bftSignedInt64, bftSignedInt64, bftUnsignedInt32,
     bftUnsignedInt32, bftUnsignedInt32},
};

// Either order of a pair.
bool pair_is(int a, int b, int x, int y) {
  return (a == x && b == y) || (a == y && b == x);
}

template <typename T>
TVODCompareResult order(T a, T b) {
  // Uses only operator<, so two values where neither is below the other count as equal.
  return a < b ? cmprLower : (b < a ? cmprGreater : cmprEqual);
}

TVODCompareResult from_sign(int c) {
  return c < 0 ? cmprLower : (c > 0 ? cmprGreater : cmprEqual);
}

// Raises 30053 when a buffer is shorter than the fixed width of its type, before any of its bytes
// are read.
void require(size_t have, size_t need, TVODBaseFieldType t) {
  if (have < need)
    RaiseVOD(30053, "Invalid data size %d for data type '%s'", static_cast<int>(have),
             BaseTypeName(t));
}

// Collects units up to the first zero unit, and an odd final byte is ignored.
std::u16string wide_units(const uint8_t* p, size_t size) {
  std::u16string s;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t u = get_u16(p + i);
    if (u == 0) break;
    s.push_back(u);
  }
  return s;
}

}  // namespace

// Folds NULL results into an order where NULL sorts below every value and two NULLs are equal.
// Non-NULL results pass through unchanged.
TVODCompareResult ToTwoValued(TVODCompareResult r) {
  switch (r) {
    case cmprLeftNull:
      return cmprLower;
    case cmprRightNull:
      return cmprGreater;
    case cmprBothNull:
      return cmprEqual;
    default:
      return r;
  }
}

// Maps results to -1, 0 or 1 with the same NULL-lowest order as ToTwoValued, so BothNull and Equal
// both give 0.
int ToShortCompare(TVODCompareResult r) {
  switch (r) {
    case cmprLower:
    case cmprLeftNull:
      return -1;
    case cmprGreater:
    case cmprRightNull:
      return 1;
    default:
      return 0;
  }
}

TVODBaseFieldType GetCommonType(TVODBaseFieldType a, TVODBaseFieldType b, bool comparison) {
  if (meets_nothing(a) || meets_nothing(b)) return bftUnknown;
  const bool str_a = IsStringType(a), str_b = IsStringType(b);
  const bool text_a = str_a || IsClobType(a), text_b = str_b || IsClobType(b);
  // A wide variable string absorbs every other type that is left.
  if (a == bftWideVarchar || b == bftWideVarchar) return bftWideVarchar;
  if (text_a && text_b) {
    // Equal text types meet as themselves, except that CLOBs meet as the matching fixed string
    // type, Char or WideChar.
    if (a == b) return a == bftClob ? bftChar : (a == bftWideClob ? bftWideChar : a);
    // Otherwise wide beats narrow and variable beats fixed. For example, Varchar with WideClob
    // gives WideVarchar, and Char with WideClob gives WideChar.
    if (a == bftWideChar || b == bftWideChar) return bftWideChar;
    if (pair_is(a, b, bftVarchar, bftChar) || pair_is(a, b, bftVarchar, bftClob)) return bftVarchar;
    if (pair_is(a, b, bftVarchar, bftWideClob)) return bftWideVarchar;
    if (pair_is(a, b, bftChar, bftClob)) return bftChar;
    if (pair_is(a, b, bftChar, bftWideClob) || pair_is(a, b, bftClob, bftWideClob))
      return bftWideChar;
    return bftUnknown;
  }
  if (IsClobType(a) || IsClobType(b)) return bftUnknown;  // a CLOB meets only text
  const bool num_a = IsIntegerType(a) || IsFloatType(a), num_b = IsIntegerType(b) || IsFloatType(b);
  if (str_a || str_b) {
    const TVODBaseFieldType s = str_a ? a : b, other = str_a ? b : a;
    // When comparing, text against a date-time meets as the date-time, so the text gets parsed.
    // For other uses the date-time becomes text.
    if (IsDateTimeType(other)) return comparison ? other : s;
    return s;  // numbers, logical and currency values meet text as text
  }
  // The table is indexed from bftSignedInt8, so the seven integer types must be consecutive in the
  // order Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32. For example, Int8 with UInt8 gives
  // Int16, and Int32 with UInt32 gives Int64.
  if (IsIntegerType(a) && IsIntegerType(b))
    return kIntegerCommon[a - bftSignedInt8][b - bftSignedInt8];
  // Between two float types, the one with the higher enum value wins.
  if (IsFloatType(a) && IsFloatType(b)) return a > b ? a : b;
  // An integer type meeting a float type gives the float type.
  if (num_a && num_b) return IsFloatType(a) ? a : b;
  if (a == bftLogical && b == bftLogical) return bftLogical;
  if (a == bftLogical && num_b) return b;
  if (b == bftLogical && num_a) return a;
  if (a == bftCurrency && b == bftCurrency) return bftCurrency;
  if (a == bftCurrency && IsIntegerType(b)) return bftCurrency;
  if (b == bftCurrency && IsIntegerType(a)) return bftCurrency;
  if (IsFloatType(a) && b == bftCurrency) return bftCurrency;
  if (a == bftCurrency && IsFloatType(b)) return b;
  const bool dt_a = IsDateTimeType(a), dt_b = IsDateTimeType(b);
  // A date-time meeting a number gives the date-time, with the number read in engine units as Cast
  // does.
  if ((dt_a && num_b) || (dt_b && num_a)) return dt_a ? a : b;
  // Two different date-time kinds meet as DateTime.
  if (dt_a && dt_b) return a == b ? a : bftDateTime;
  return bftUnknown;  // logical and currency meet no date-time type, nor each other
}

TVODCompareResult CompareEncodedValues(TVODBaseFieldType t, const uint8_t* l, size_t ls,
                                       const uint8_t* r, size_t rs, bool case_insensitive,
                                       int32_t length) {
  switch (t) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
      // Char, Varchar and Bytes compare as narrow text through the platform collation, with
      // case_insensitive and length passed through.
      return from_sign(platform::compare_ansi(
          std::string_view(reinterpret_cast<const char*>(l), ls),
          std::string_view(reinterpret_cast<const char*>(r), rs), case_insensitive, length));
    case bftWideChar:
    case bftWideVarchar:
      return from_sign(
          platform::compare_wide(wide_units(l, ls), wide_units(r, rs), case_insensitive, length));
    default:
      break;
  }
  // Every remaining type needs a fixed width, and a zero width raises 30047.
  const int32_t width = FixedDataSize(t);
  if (width == 0 || t == bftUnknown) RaiseVOD(30047, "Unknown DataType: '%s'", BaseTypeName(t));
  require(ls, static_cast<size_t>(width), t);
  require(rs, static_cast<size_t>(width), t);
  switch (t) {
    case bftSignedInt8:
      return order(get_i8(l), get_i8(r));
    case bftSignedInt16:
      return order(get_i16(l), get_i16(r));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return order(get_i32(l), get_i32(r));
    case bftSignedInt64:
      return order(get_i64(l), get_i64(r));
    case bftUnsignedInt8:
      return order(l[0], r[0]);
    case bftUnsignedInt16:
      return order(get_u16(l), get_u16(r));
    case bftUnsignedInt32:
      return order(get_u32(l), get_u32(r));
    case bftSingle:
      return order(get_f32(l), get_f32(r));
    case bftDouble:
    case bftCurrency:
      return order(get_f64(l), get_f64(r));
    case bftExtended:
      return from_sign(CompareExtended80(l, r));
    case bftDateTime: {
      // DateTime orders by day first, then by milliseconds.
      TVODCompareResult c = order(get_i32(l), get_i32(r));
      return c != cmprEqual ? c : order(get_i32(l + 4), get_i32(r + 4));
    }
    case bftLogical:
      // Any non-zero logical counts as true, and false sorts below true.
      return order(get_u16(l) != 0, get_u16(r) != 0);
    default:
      RaiseVOD(30047, "Unknown DataType: '%s'", BaseTypeName(t));
  }
}

TVODCompareResult TVODVariant::Compare(const TVODVariant& other, bool three_valued,
                                       bool case_insensitive, int32_t length) const {
  auto nulls = [three_valued](bool ln, bool rn) {
    // Reports which side is NULL. With three_valued false, ToTwoValued turns this into an order
    // where NULL sorts lowest.
    TVODCompareResult r = ln && rn ? cmprBothNull : (ln ? cmprLeftNull : cmprRightNull);
    return three_valued ? r : ToTwoValued(r);
  };
  if (GetIsNull() || other.GetIsNull()) return nulls(GetIsNull(), other.GetIsNull());
  const TVODBaseFieldType lt = FDataType, rt = other.FDataType;
  // Same non-CLOB types compare their bytes directly. CLOBs always go through the common type,
  // which maps them to a fixed string type.
  if (lt == rt && !IsClobType(lt))
    return CompareEncodedValues(lt, FPData, static_cast<size_t>(FDataSize), other.FPData,
                                static_cast<size_t>(other.FDataSize), case_insensitive, length);
  const TVODBaseFieldType common = GetCommonType(lt, rt, true);
  if (common == bftUnknown)
    RaiseVOD(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", BaseTypeName(lt),
             BaseTypeName(rt));
  TVODVariant left, right;
  // With copy false, the working copies link to the operands' bytes, so only the casts allocate
  // new storage and *this and other stay unchanged.
  left.Assign(*this, false);
  right.Assign(other, false);
  // Either cast raises if its value does not convert, for example text that is not a date when
  // compared with a date-time.
  left.Cast(common);
  right.Cast(common);
  // A value may turn into an empty, hence NULL, string.
  if (left.GetIsNull() || right.GetIsNull()) return nulls(left.GetIsNull(), right.GetIsNull());
  return CompareEncodedValues(common, left.FPData, static_cast<size_t>(left.FDataSize),
                              right.FPData, static_cast<size_t>(right.FDataSize), case_insensitive,
                              length);
}

}  // namespace vod
