// The three routines through which every message of the program reaches the user:
// MsgErreur (an error with OK), MsgQuestion (a Yes/No question, 6 = Yes, 7 = No) and
// ErreurAppli (the application error report, after which the program ends).
#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "app/task_dialog.h"
#include "platform/format.h"

class QWidget;

namespace app {

int MsgErreur(QWidget* owner, const QString& title, const QString& instruction,
              const QString& content, const QString& expanded_text = {},
              bool expanded_by_default = false, const QString& footer = {},
              FooterIcon footer_icon = FooterIcon::kNone);

int MsgQuestion(QWidget* owner, const QString& title, const QString& instruction,
                const QString& content, const QString& expanded_text = {},
                bool expanded_by_default = false, const QString& footer = {},
                FooterIcon footer_icon = FooterIcon::kNone);

// Stops a handler silently once its message has been shown.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "silent abort"; }
};

// A printf-style format that does not fit its arguments.
class FormatMismatch : public std::runtime_error {
 public:
  explicit FormatMismatch(const QString& format);
};

// printf-style formatting of program messages; throws FormatMismatch when the arguments do
// not fit the format.
namespace detail {
inline std::string format_arg(const QString& s) {
  return s.toStdString();
}
inline const std::string& format_arg(const std::string& s) {
  return s;
}
inline const char* format_arg(const char* s) {
  return s;
}
template <typename T>
requires std::is_arithmetic_v<T> T format_arg(T v) {
  return v;
}
}  // namespace detail

template <typename... Args>
QString FormatMsg(const QString& format, const Args&... args) {
  const auto text = platform::try_sprintf(format.toStdString(), detail::format_arg(args)...);
  if (!text) throw FormatMismatch(format);
  return QString::fromStdString(*text);
}

// Shows the report form with the ten report lines (also put on the clipboard), then closes
// the application's main form. The caller then stops with SilentAbort.
void ShowApplicationError(const QString& unit, const QString& routine, int number,
                          const QString& message);

template <typename... Args>
void ErreurAppli(const QString& unit, const QString& routine, int number, const QString& format,
                 const Args&... args) {
  ShowApplicationError(unit, routine, number, FormatMsg(format, args...));
}

// The desktop's own report of an error that no handler dealt with: a message box with the
// error's text and the application's name as title.
void ShowDefaultErrorReport(QWidget* owner, const QString& text);

// Runs an event handler: SilentAbort ends it without a word, any other error is shown by
// the default report. Keeps exceptions from crossing the event loop.
template <typename Handler>
void RunHandler(QWidget* owner, Handler&& handler) {
  try {
    handler();
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    ShowDefaultErrorReport(owner, QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace app
