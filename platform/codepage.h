// The 8-bit "ANSI" code page of the engine and the program is Windows-1252. Conversions to and
// from UTF-16 and UTF-8, and the 8-bit case mapping the platform's ANSI upper/lower-casing gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Decodes 8-bit text; every byte maps to one UTF-16 unit (bytes with no character of their
// own map to the C1 control of the same value, as the platform does).
std::u16string ansi_to_utf16(std::string_view text);
std::string ansi_to_utf8(std::string_view text);

// One UTF-16 unit of a Windows-1252 byte.
char16_t ansi_char_to_utf16(unsigned char c);

// Result of narrowing text to the code page: characters without a Windows-1252 byte become '?'.
struct NarrowedText {
  std::string text;
  bool lossy = false;  // at least one character was replaced
};

NarrowedText utf16_to_ansi(std::u16string_view text);
// Malformed UTF-8 sequences count as unmappable characters.
NarrowedText utf8_to_ansi(std::string_view text);

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// The 256-entry case tables of the code page.
const std::array<unsigned char, 256>& ansi_upper_table();
const std::array<unsigned char, 256>& ansi_lower_table();

inline char ansi_upper(char c) {
  return static_cast<char>(ansi_upper_table()[static_cast<unsigned char>(c)]);
}
inline char ansi_lower(char c) {
  return static_cast<char>(ansi_lower_table()[static_cast<unsigned char>(c)]);
}
std::string ansi_upper(std::string_view text);
std::string ansi_lower(std::string_view text);

// Wide upper/lower casing, unit by unit with the simple (one-to-one) case mapping.
std::u16string wide_upper(std::u16string_view text);
std::u16string wide_lower(std::u16string_view text);

}  // namespace platform
