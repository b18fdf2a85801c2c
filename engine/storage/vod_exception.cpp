/*
 * Builds the runtime_error message from the text and the native code, which sprintf pads to five
 * characters.
 */
#include "engine/storage/vod_exception.h"

#include <fmt/printf.h>

namespace vod {

EVODException::EVODException(int native_error, std::string_view text)
    : std::runtime_error(std::string(text) +
                         " - Native error: " + fmt::sprintf("%5d", native_error)),
      FNativeError(native_error),
      FText(text) {}

}  // namespace vod
