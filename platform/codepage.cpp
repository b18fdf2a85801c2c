#include "platform/codepage.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Tables built once from ICU's Windows-1252 converter; conversions then never touch the
// converter again, so they are cheap and safe from any thread.
struct CodePageTables {
  std::array<char16_t, 256> to_utf16{};
  // (UTF-16 unit, byte) for every byte, sorted by unit for the reverse look-up.
  std::vector<std::pair<char16_t, unsigned char>> from_utf16;
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};

  CodePageTables() {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1252", &err);
    if (U_FAILURE(err)) throw std::runtime_error("The Windows-1252 converter is not available");
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      UChar out[4];
      err = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &err);
      // A byte without a character keeps its value as a C1 control, as the platform maps it.
      to_utf16[b] = (U_SUCCESS(err) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A)
                        ? static_cast<char16_t>(out[0])
                        : static_cast<char16_t>(b);
    }
    ucnv_close(conv);
    for (int b = 0; b < 256; ++b)
      from_utf16.emplace_back(to_utf16[b], static_cast<unsigned char>(b));
    std::sort(from_utf16.begin(), from_utf16.end());
    for (int b = 0; b < 256; ++b) {
      upper[b] = map_case(static_cast<unsigned char>(b), u_toupper(to_utf16[b]));
      lower[b] = map_case(static_cast<unsigned char>(b), u_tolower(to_utf16[b]));
    }
  }

  // The byte of a code point, or -1 when the code page has none.
  int find(UChar32 cp) const {
    if (cp < 0 || cp > 0xFFFF) return -1;
    auto it =
        std::lower_bound(from_utf16.begin(), from_utf16.end(),
                         std::make_pair(static_cast<char16_t>(cp), static_cast<unsigned char>(0)));
    if (it == from_utf16.end() || it->first != cp) return -1;
    return it->second;
  }

  // A character whose case partner lies outside the code page keeps its own byte.
  unsigned char map_case(unsigned char b, UChar32 mapped) const {
    int m = find(mapped);
    return m < 0 ? b : static_cast<unsigned char>(m);
  }
};

const CodePageTables& tables() {
  static const CodePageTables t;
  return t;
}

}  // namespace

char16_t ansi_char_to_utf16(unsigned char c) {
  return tables().to_utf16[c];
}

std::u16string ansi_to_utf16(std::string_view text) {
  const auto& t = tables();
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(t.to_utf16[static_cast<unsigned char>(c)]);
  return out;
}

std::string ansi_to_utf8(std::string_view text) {
  // ASCII reads the same in both: most texts are, and need no detour through UTF-16.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string(text);
  return utf16_to_utf8(ansi_to_utf16(text));
}

NarrowedText utf16_to_ansi(std::u16string_view text) {
  const auto& t = tables();
  NarrowedText r;
  r.text.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    UChar32 cp;
    U16_NEXT(text.data(), i, text.size(), cp);
    int b = t.find(cp);
    if (b < 0 || U_IS_SURROGATE(cp)) {
      r.text.push_back('?');
      r.lossy = true;
    } else {
      r.text.push_back(static_cast<char>(b));
    }
  }
  return r;
}

NarrowedText utf8_to_ansi(std::string_view text) {
  const auto& t = tables();
  NarrowedText r;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 cp;
    U8_NEXT(s, i, n, cp);
    int b = cp < 0 ? -1 : t.find(cp);
    if (b < 0) {
      r.text.push_back('?');
      r.lossy = true;
    } else {
      r.text.push_back(static_cast<char>(b));
    }
  }
  return r;
}

std::u16string utf8_to_utf16(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string utf16_to_utf8(std::u16string_view text) {
  icu::UnicodeString u(text.data(), static_cast<int32_t>(text.size()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

const std::array<unsigned char, 256>& ansi_upper_table() {
  return tables().upper;
}
const std::array<unsigned char, 256>& ansi_lower_table() {
  return tables().lower;
}

std::string ansi_upper(std::string_view text) {
  const auto& up = tables().upper;
  std::string out(text);
  for (char& c : out) c = static_cast<char>(up[static_cast<unsigned char>(c)]);
  return out;
}

std::string ansi_lower(std::string_view text) {
  const auto& low = tables().lower;
  std::string out(text);
  for (char& c : out) c = static_cast<char>(low[static_cast<unsigned char>(c)]);
  return out;
}

std::u16string wide_upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (!U16_IS_SURROGATE(c)) c = static_cast<char16_t>(u_toupper(c));
  return out;
}

std::u16string wide_lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (!U16_IS_SURROGATE(c)) c = static_cast<char16_t>(u_tolower(c));
  return out;
}

}  // namespace platform
