/*
 * Builds the texts of component and cursor errors and raises them. RaiseDatabaseError prefixes the
 * component's name. CheckCursorError reads the cursor's error code and message, maps the code to a
 * fixed text, and takes any " - Native error: <n>" tail off the message. The raised EVODException
 * then carries n as its code instead of the cursor's code.
 */
#include "engine/api/database_error.h"

#include <charconv>

#include "engine/table/cursor.h"

namespace vod {

namespace {

constexpr std::string_view kNativeErrorSuffix = " - Native error: ";

// A cursor keeps the whole message of the error behind code -8; its text and native code are
// taken apart again so that the raised error carries them once.
std::pair<std::string, int> SplitNativeError(std::string_view message, int fallbackCode) {
  // rfind splits at the last occurrence: "Check failed - Native error: 123" gives ("Check failed",
  // 123).
  const size_t at = message.rfind(kNativeErrorSuffix);
  if (at == std::string_view::npos) return {std::string(message), fallbackCode};
  std::string_view digits = message.substr(at + kNativeErrorSuffix.size());
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  int code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // No digits, trailing characters or a value out of int range: the whole message is kept together
  // with the cursor's own code.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return {std::string(message), fallbackCode};
  return {std::string(message.substr(0, at)), code};
}

}  // namespace

void RaiseDatabaseError(std::string_view componentName, std::string_view text) {
  // With an empty component name, the text is raised with no prefix and no colon.
  if (componentName.empty()) throw EDatabaseError(std::string(text));
  throw EDatabaseError(std::string(componentName) + ": " + std::string(text));
}

std::string CursorErrorText(int32_t code, std::string_view cursorMessage) {
  switch (code) {
    case ceInsertFailed: return "Error adding record";
    case ceUpdateFailed: return "Error updating record";
    case ceDeleteFailed: return "Error deleting record";
    case ceUpdateChangedByOther:
      return "Error updating record - record was modified by other process";
    case ceDeleteChangedByOther:
      return "Error deleting record - record was modified by other process";
    case ceUpdateDeletedByOther:
      return "Error updating record - record was deleted by other process";
    case ceDeleteDeletedByOther:
      return "Error deleting record - record was deleted by other process";
    case ceCheckFailed: return std::string(cursorMessage);
    case ceUpdateTemporary: return "Cannot update record in temporary mode";
    case ceDeleteTemporary: return "Cannot delete record in temporary mode";
    case ceCancelTemporary: return "Cannot cancel operation in temporary mode";
    case ceRecordLocked: return "Record is locked";
    case ceTableLocked: return "Table is locked";
    // An unknown code gives an empty text, so the raised message ends in "# <code> ".
    default: return {};
  }
}

void CheckCursorError(const TVODCursor& cursor) {
  const int32_t code = cursor.FErrorCode;
  if (code == ceNone) return;
  // The split runs for every code, but the trimmed message is shown only for ceCheckFailed; the
  // native code replaces the cursor code for any code whose message has the tail.
  const auto [message, nativeCode] = SplitNativeError(cursor.FErrorMessage, code);
  throw EVODException(nativeCode, "Zirezadu Engine Error # " + std::to_string(code) + " " +
                                      CursorErrorText(code, message));
}

}  // namespace vod
