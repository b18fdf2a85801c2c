// The component-layer tests run under the French locale (comma decimal separator, dd/MM/yyyy), whatever
// the machine's own: the engine reads the locale once, on first use, after this has run.
#include <cstdlib>

namespace {
const bool kFrenchLocale = [] {
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  return true;
}();
}  // namespace
