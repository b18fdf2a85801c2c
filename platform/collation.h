// Locale-aware text comparison with string-sort semantics: punctuation and symbols count (they
// sort before letters and digits), optionally without regard to case. It follows the user's
// locale (LC_ALL, then LC_COLLATE, then LANG; French when none is set or it is "C"/"POSIX").
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Collation {
 public:
  // A collation for a locale name such as "fr_FR.UTF-8" or "de_DE@euro"; an empty name, "C" or
  // "POSIX" gives French.
  explicit Collation(std::string_view locale_name);
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  // The process-wide collation of the user's locale, read once from the environment.
  static const Collation& process();

  // The ICU locale id in use (e.g. "fr_FR").
  const std::string& locale_id() const { return locale_id_; }

  // -1, 0 or 1. Text ends at the first zero character or at the end of the view, whichever
  // comes first; a limit of 0 or more keeps at most that many characters (bytes for 8-bit text,
  // UTF-16 units for wide text) of each operand. 8-bit text is Windows-1252. Safe to call from
  // any thread.
  int compare_ansi(std::string_view a, std::string_view b, bool case_insensitive,
                   int limit = -1) const;
  int compare_wide(std::u16string_view a, std::u16string_view b, bool case_insensitive,
                   int limit = -1) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string locale_id_;
};

// The ICU locale id for an environment locale value: codeset and modifier dropped; French for
// an empty value, "C" or "POSIX".
std::string locale_id_from_posix(std::string_view value);

// The environment's locale for a category: LC_ALL, then the category's variable, then LANG.
std::string environment_locale(const char* category_variable);

// Shorthands on the process-wide collation.
inline int compare_ansi(std::string_view a, std::string_view b, bool case_insensitive,
                        int limit = -1) {
  return Collation::process().compare_ansi(a, b, case_insensitive, limit);
}
inline int compare_wide(std::u16string_view a, std::u16string_view b, bool case_insensitive,
                        int limit = -1) {
  return Collation::process().compare_wide(a, b, case_insensitive, limit);
}

}  // namespace platform
