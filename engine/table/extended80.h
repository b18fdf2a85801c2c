// The x87 80-bit extended precision format (10 bytes, little-endian: 64-bit significand with an
// explicit integer bit, then sign and 15-bit exponent), encoded and decoded by hand so that the
// stored bytes never depend on the compiler's long double.
#pragma once

#include <cstdint>

namespace vod {

// Every double is exactly representable; NaNs keep their sign and payload's top bits.
void EncodeExtended80(double value, uint8_t out[10]);
// Rounded to the nearest double (ties to even); too large values become infinities, too small
// ones denormals or zeros. Unnormal encodings (exponent set, integer bit clear) read as NaN.
double DecodeExtended80(const uint8_t in[10]);
// Orders two stored values exactly (more precisely than their doubles): -1, 0, 1. +0 equals -0;
// NaNs are equal to each other and greater than any number.
int CompareExtended80(const uint8_t a[10], const uint8_t b[10]);

}  // namespace vod
