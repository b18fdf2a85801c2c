// The steps' tests run under the French locale (comma decimal separator, dd/MM/yyyy), the
// user's locale the conversion is written for: the engine reads it once, on first use.
#include <cstdlib>

namespace {
const bool kFrenchLocale = [] {
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  return true;
}();
}  // namespace
