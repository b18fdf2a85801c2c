// Errors of the component layer: the database components and datasets refuse an operation with
// a message prefixed by the component's name and a colon when the component has a name. The
// engine's own errors keep their form ("<text> - Native error: <code>"); the errors a cursor
// leaves after a change become engine errors here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/storage/vod_exception.h"
#include "platform/format.h"

namespace vod {

class TVODCursor;

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<component>: <text>", or the text alone for a component without a name.
[[noreturn]] void RaiseDatabaseError(std::string_view componentName, std::string_view text);

template <typename... Args>
[[noreturn]] void RaiseDatabaseErrorFmt(std::string_view componentName, std::string_view format,
                                        const Args&... args) {
  const auto text = platform::try_sprintf(format, args...);
  RaiseDatabaseError(componentName, text ? *text : std::string(format));
}

// The text a cursor error code stands for ("Error adding record" for -1 ...); code -8 answers
// the cursor's own message, unknown codes an empty text.
std::string CursorErrorText(int32_t code, std::string_view cursorMessage);

// Raises the error the cursor's last insert, edit, post, cancel or delete left, if any:
// "Zirezadu Engine Error # <code> <text>" as an engine error.
void CheckCursorError(const TVODCursor& cursor);

}  // namespace vod
