// printf-style formatting with checked arguments, used for every engine and program message.
#pragma once

#include <fmt/printf.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Formats like printf; answers nullopt when the arguments do not fit the format
// (a missing argument, or one whose type the conversion cannot take).
template <typename... Args>
std::optional<std::string> try_sprintf(std::string_view format, const Args&... args) {
  try {
    return fmt::sprintf(format, args...);
  } catch (const fmt::format_error&) {
    return std::nullopt;
  }
}

}  // namespace platform
