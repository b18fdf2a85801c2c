// Finding the next or previous run of underscores in a text, for the Ctrl+Right and
// Ctrl+Left keys of edit boxes: a template text such as "Compte__de__" is filled in by
// jumping from one blank run to the next.
#pragma once

#include <QStringView>
#include <optional>

namespace app {

struct TextSelection {
  int start = 0;  // 0-based
  int length = 0;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

struct RunSearch {
  TextSelection from;                // the selection the search started from (may collapse it)
  std::optional<TextSelection> run;  // the run to select; none leaves the key to the control
};

RunSearch next_underscore_run(QStringView text, TextSelection selection);
RunSearch previous_underscore_run(QStringView text, TextSelection selection);

}  // namespace app
