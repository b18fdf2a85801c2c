/*
 * Compares text through two ICU collators built for one locale: tertiary strength for
 * case-sensitive comparison and secondary for case-insensitive. Each operand is first cut at its
 * first zero and then at the limit. 8-bit text that is all ASCII goes to the collator directly as
 * UTF-8; other 8-bit text is decoded unit by unit into UTF-16, on the stack when both operands are
 * at most 128 bytes. The process-wide instance is built once from the environment's locale.
 */
#include "platform/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/codepage.h"

namespace platform {
namespace {

std::string_view cut_at_zero(std::string_view s, int limit) {
  // The zero cut comes before the limit: "ab\0cd" with limit 3 gives "ab", and a negative limit
  // keeps the whole view.
  if (auto z = s.find('\0'); z != std::string_view::npos) s = s.substr(0, z);
  if (limit >= 0 && s.size() > static_cast<size_t>(limit))
    s = s.substr(0, static_cast<size_t>(limit));
  return s;
}

std::u16string_view cut_at_zero(std::u16string_view s, int limit) {
  if (auto z = s.find(u'\0'); z != std::u16string_view::npos) s = s.substr(0, z);
  if (limit >= 0 && s.size() > static_cast<size_t>(limit))
    s = s.substr(0, static_cast<size_t>(limit));
  return s;
}

bool is_ascii(std::string_view s) {
  // OR-ing every byte leaves the high bit set if any byte is 0x80 or more; an empty view counts as
  // ASCII.
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

int sign_of(UCollationResult r) {
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

struct Collation::Impl {
  // Tertiary strength tells case apart; secondary keeps accents but ignores case. Both keep
  // punctuation significant (non-ignorable), as a string sort does.
  std::unique_ptr<icu::Collator> with_case;
  std::unique_ptr<icu::Collator> without_case;

  static std::unique_ptr<icu::Collator> make(const icu::Locale& loc,
                                             icu::Collator::ECollationStrength strength) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, err));
    if (U_FAILURE(err) || !c) throw std::runtime_error("Cannot create the text collation");
    c->setStrength(strength);
    // ICU calls do nothing once err holds a failure, so the single check after them covers both
    // attributes.
    c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, err);
    c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, err);
    if (U_FAILURE(err)) throw std::runtime_error("Cannot set up the text collation");
    return c;
  }

  int compare_utf8(std::string_view a, std::string_view b, bool ci) const {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Collator& c = ci ? *without_case : *with_case;
    return sign_of(c.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), err));
  }

  int compare(std::u16string_view a, std::u16string_view b, bool ci) const {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Collator& c = ci ? *without_case : *with_case;
    UCollationResult r = c.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                   static_cast<int32_t>(b.size()), err);
    return sign_of(r);
  }
};

std::string locale_id_from_posix(std::string_view value) {
  std::string v(value);
  // "de_DE.UTF-8@euro" is cut at the dot to "de_DE"; "C.UTF-8" becomes "C", and so French.
  if (auto p = v.find_first_of(".@"); p != std::string::npos) v.resize(p);
  if (v.empty() || v == "C" || v == "POSIX") return "fr_FR";
  return v;
}

std::string environment_locale(const char* category_variable) {
  for (const char* name : {"LC_ALL", category_variable, "LANG"}) {
    // A null category variable is skipped, and a variable set to the empty string counts as unset.
    if (!name) continue;
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

Collation::Collation(std::string_view locale_name)
    : impl_(std::make_unique<Impl>()), locale_id_(locale_id_from_posix(locale_name)) {
  // locale_id_ is declared after impl_, so both are set before the body reads them.
  icu::Locale loc(locale_id_.c_str());
  impl_->with_case = Impl::make(loc, icu::Collator::TERTIARY);
  impl_->without_case = Impl::make(loc, icu::Collator::SECONDARY);
}

// Defined here, where Impl is complete, since the unique_ptr's deleter needs its full type.
Collation::~Collation() = default;

const Collation& Collation::process() {
  // A function-local static is built on first use, and its initialization is safe under concurrent
  // first calls.
  static const Collation c(environment_locale("LC_COLLATE"));
  return c;
}

int Collation::compare_ansi(std::string_view a, std::string_view b, bool case_insensitive,
                            int limit) const {
  a = cut_at_zero(a, limit);
  b = cut_at_zero(b, limit);
  // Plain ASCII reads the same in the code page and in UTF-8: the collator takes it as it is.
  if (is_ascii(a) && is_ascii(b)) return impl_->compare_utf8(a, b, case_insensitive);
  // Keys are short: decode them on the stack, longer text on the heap.
  constexpr size_t kShort = 128;
  if (a.size() <= kShort && b.size() <= kShort) {
    // Each byte decodes to exactly one UTF-16 unit, so 128 units per buffer always suffice.
    char16_t wa[kShort], wb[kShort];
    for (size_t i = 0; i < a.size(); ++i)
      wa[i] = ansi_char_to_utf16(static_cast<unsigned char>(a[i]));
    for (size_t i = 0; i < b.size(); ++i)
      wb[i] = ansi_char_to_utf16(static_cast<unsigned char>(b[i]));
    return impl_->compare(std::u16string_view(wa, a.size()), std::u16string_view(wb, b.size()),
                          case_insensitive);
  }
  return impl_->compare(ansi_to_utf16(a), ansi_to_utf16(b), case_insensitive);
}

int Collation::compare_wide(std::u16string_view a, std::u16string_view b, bool case_insensitive,
                            int limit) const {
  return impl_->compare(cut_at_zero(a, limit), cut_at_zero(b, limit), case_insensitive);
}

}  // namespace platform
