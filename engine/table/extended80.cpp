#include "engine/table/extended80.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/byte_io.h"

namespace vod {
namespace {

constexpr int kExtBias = 16383;
constexpr int kDblBias = 1023;

}  // namespace

void EncodeExtended80(double value, uint8_t out[10]) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  uint64_t mant = 0;
  uint16_t e = 0;
  if (exp == 0x7FF) {  // infinities and NaNs
    e = 0x7FFF;
    mant = (uint64_t{1} << 63) | (frac << 11);
  } else if (exp == 0) {
    if (frac != 0) {  // a double denormal is a normal extended value
      int shift = 0;
      uint64_t m = frac;
      while (!(m & (uint64_t{1} << 52))) {
        m <<= 1;
        ++shift;
      }
      mant = m << 11;
      e = static_cast<uint16_t>(1 - kDblBias - shift + kExtBias);
    }
  } else {
    mant = (uint64_t{1} << 63) | (frac << 11);
    e = static_cast<uint16_t>(exp - kDblBias + kExtBias);
  }
  put_u64(out, mant);
  put_u16(out + 8, static_cast<uint16_t>(sign | e));
}

double DecodeExtended80(const uint8_t in[10]) {
  const uint64_t mant = get_u64(in);
  const uint16_t se = get_u16(in + 8);
  const bool neg = (se & 0x8000) != 0;
  const int e = se & 0x7FFF;
  double r;
  if (e == 0x7FFF) {
    const uint64_t frac = mant & ~(uint64_t{1} << 63);
    if (frac == 0) {
      r = std::numeric_limits<double>::infinity();
    } else {
      uint64_t bits = (uint64_t{0x7FF} << 52) | (frac >> 11);
      if ((bits & ((uint64_t{1} << 52) - 1)) == 0) bits |= uint64_t{1} << 51;  // stay a NaN
      std::memcpy(&r, &bits, 8);
    }
  } else if (mant == 0) {
    r = 0.0;
  } else if (e != 0 && !(mant >> 63)) {
    r = std::numeric_limits<double>::quiet_NaN();
  } else {
    // value = mant * 2^(e' - 16383 - 63), with e' = 1 for denormal extended values. ldexp of a
    // 64-bit integer would round twice; split it so the single rounding is done by ldexp on a
    // value with at most 53 significant bits plus sticky information.
    const int unbiased = (e == 0 ? 1 : e) - kExtBias - 63;
    // Round the 64-bit significand to 53 bits (ties to even) unless the result is subnormal,
    // where ldexp rounds the exactly representable shorter value itself.
    int lead = 63;
    while (!(mant >> lead)) --lead;
    const int top_exp = unbiased + lead;  // exponent of the leading bit
    int keep = 53;
    if (top_exp < -1022) keep = 53 - (-1022 - top_exp);  // bits left in a subnormal double
    if (keep <= 0) {
      // Below half the smallest denormal, or a tie rounded to even (zero), or just above it.
      const double half_min = std::ldexp(1.0, -1075);
      if (keep == 0 && (mant & ~(uint64_t{1} << lead)) != 0)
        r = 2 * half_min;  // more than half: rounds up to the smallest denormal
      else
        r = 0.0;
    } else {
      const int drop = lead + 1 - keep;
      uint64_t m = mant;
      int ex = unbiased;
      if (drop > 0) {
        const uint64_t rem = m & ((uint64_t{1} << drop) - 1);
        const uint64_t half = uint64_t{1} << (drop - 1);
        m >>= drop;
        ex += drop;
        if (rem > half || (rem == half && (m & 1))) ++m;
      }
      r = std::ldexp(static_cast<double>(m), ex);  // exact or overflowing to infinity
    }
  }
  return neg ? -r : r;
}

int CompareExtended80(const uint8_t a[10], const uint8_t b[10]) {
  auto key = [](const uint8_t* p, bool& nan, bool& zero, bool& neg, uint16_t& e, uint64_t& m) {
    m = get_u64(p);
    const uint16_t se = get_u16(p + 8);
    neg = (se & 0x8000) != 0;
    e = se & 0x7FFF;
    nan = e == 0x7FFF && (m & ~(uint64_t{1} << 63)) != 0;
    zero = m == 0 && e != 0x7FFF;
  };
  bool na, za, sa, nb, zb, sb;
  uint16_t ea, eb;
  uint64_t ma, mb;
  key(a, na, za, sa, ea, ma);
  key(b, nb, zb, sb, eb, mb);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (za && zb) return 0;
  if (za) return sb ? 1 : -1;
  if (zb) return sa ? -1 : 1;
  if (sa != sb) return sa ? -1 : 1;
  // Same sign: compare magnitudes (exponent, then significand; denormals have exponent 0).
  int mag = ea != eb ? (ea < eb ? -1 : 1) : (ma == mb ? 0 : (ma < mb ? -1 : 1));
  return sa ? -mag : mag;
}

}  // namespace vod
