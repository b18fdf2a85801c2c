#include "app/underscore_runs.h"

namespace app {

namespace {

// 1-based access, as the positions of the search are counted; outside the text is no '_'.
bool underscore_at(QStringView text, int position) {
  return position >= 1 && position <= text.size() && text[position - 1] == u'_';
}

bool whole_text_selected(QStringView text, TextSelection s) {
  return !text.isEmpty() && s.start == 0 && s.length == text.size();
}

}  // namespace

RunSearch next_underscore_run(QStringView text, TextSelection selection) {
  RunSearch result{selection, std::nullopt};
  if (text.isEmpty()) return result;
  if (whole_text_selected(text, selection)) result.from.length = 0;
  const int len = static_cast<int>(text.size());
  int p = result.from.start + result.from.length + 1;
  while (p < len && !underscore_at(text, p)) ++p;
  if (!underscore_at(text, p)) return result;
  int q = p;
  while (q < len && underscore_at(text, q)) ++q;
  // q stops on the first character after the run, or on the last character of the text,
  // which belongs to the run when it is an underscore.
  const int run_end = underscore_at(text, q) ? q : q - 1;
  result.run = TextSelection{p - 1, run_end - p + 1};
  return result;
}

RunSearch previous_underscore_run(QStringView text, TextSelection selection) {
  RunSearch result{selection, std::nullopt};
  if (text.isEmpty()) return result;
  const int len = static_cast<int>(text.size());
  if (whole_text_selected(text, selection)) result.from = {len, 0};
  int i = result.from.start;
  while (i > 0 && !underscore_at(text, i)) --i;
  int j = i;
  while (j > 0 && underscore_at(text, j)) --j;
  // An empty run (nothing before the caret) is no run.
  if (underscore_at(text, j + 1) && i > j) result.run = TextSelection{j, i - j};
  return result;
}

}  // namespace app
