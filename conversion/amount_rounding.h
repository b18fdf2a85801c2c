// Rounding of converted amounts to a number of decimals, as the new product computes it: the
// product is formed in x87 extended precision and rounded half to even, so that amounts whose
// double product falls on a half (81.234565 at five decimals) round as the extended product
// says. A product that is not finite or does not fit 64 bits is refused, never rounded wrongly.
#pragma once

namespace conversion {

// x rounded to n decimals (0 to 10; the conversion uses 5). Raises DataError when x is not
// finite or x times 10^n does not fit a signed 64-bit integer.
double Arrondi(int n, double x);

}  // namespace conversion
