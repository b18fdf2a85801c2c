#include "conversion/amount_rounding.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "conversion/data_error.h"

namespace conversion {

// The results depend on the 64-bit mantissa of the x87 extended type.
static_assert(std::numeric_limits<long double>::digits == 64,
              "Arrondi needs long double to be the x87 extended type");

namespace {

// Powers of ten up to 10^10 are exact in single precision.
constexpr int kMaxDecimals = 10;
// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr long double kInt64Limit = 9223372036854775808.0L;

// Nearest integer, halves to the even neighbour, whatever rounding mode the process has set.
// The fraction of an extended value is exact, so the comparison with one half is too.
long double round_half_even(long double value) {
  const long double low = std::floor(value);
  const long double fraction = value - low;
  if (fraction > 0.5L) return low + 1;
  if (fraction < 0.5L) return low;
  return std::fmod(low, 2.0L) == 0 ? low : low + 1;
}

}  // namespace

double Arrondi(int n, double x) {
  if (n < 0 || n > kMaxDecimals) {
    throw std::invalid_argument(fmt::format("Arrondi: {} decimals is out of range", n));
  }
  const float power = std::pow(10.0f, static_cast<float>(n));
  const long double product = static_cast<long double>(x) * static_cast<long double>(power);
  if (!std::isfinite(product) || product >= kInt64Limit || product < -kInt64Limit) {
    throw DataError(fmt::format("Le montant {} ne peut pas être arrondi à {} décimales.", x, n));
  }
  const auto whole = static_cast<long long>(round_half_even(product));
  return static_cast<double>(static_cast<long double>(whole) / static_cast<long double>(power));
}

}  // namespace conversion
