// The engine's error: every failure carries a native error code that names the failing
// operation or stored item, and reads "<text> - Native error: <code>".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace vod {

class EVODException : public std::runtime_error {
 public:
  // Text is final (already formatted).
  EVODException(int native_error, std::string_view text);

  // Formats the message from its arguments; when they do not fit, the unformatted text
  // is kept and " Arguments are invalid!" appended. Without arguments the text is taken as is.
  template <typename... Args>
  static EVODException Format(int native_error, std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      return EVODException(native_error, format);
    } else {
      auto text = platform::try_sprintf(format, args...);
      if (text) return EVODException(native_error, *text);
      return EVODException(native_error, std::string(format) + " Arguments are invalid!");
    }
  }

  int NativeError() const noexcept { return FNativeError; }
  // The message without the native error suffix.
  const std::string& Text() const noexcept { return FText; }

 private:
  int FNativeError;
  std::string FText;
};

template <typename... Args>
[[noreturn]] void RaiseVOD(int native_error, std::string_view format, const Args&... args) {
  throw EVODException::Format(native_error, format, args...);
}

}  // namespace vod
