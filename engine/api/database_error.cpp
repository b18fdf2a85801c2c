#include "engine/api/database_error.h"

#include "engine/table/cursor.h"

namespace vod {


void RaiseDatabaseError(std::string_view componentName, std::string_view text) {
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
    default: return {};
  }
}

void CheckCursorError(const TVODCursor& cursor) {
  const int32_t code = cursor.ErrorCode();
  if (code == ceNone) return;
  // The error carries its cause's text and native code; a code without a cause, its own.
  const EVODException* cause = cursor.ErrorCause();
  throw EVODException(cause != nullptr ? cause->NativeError() : code,
                      "Zirezadu Engine Error # " + std::to_string(code) + " " +
                          CursorErrorText(code, cause != nullptr ? cause->Text() : ""));
}

}  // namespace vod
