// The split lines of operations and schedules (TraiteVentilation). The old dossier keeps a split
// code's lines once, and several operations or schedules may name the same code; the new dossier
// keeps them once too. A code's lines go to Ventil the first time the code is referred to, and
// their Ventildv companions (currency and factor of the reference) the first time a reference in
// a currency other than its account's needs them. Whether a code is already there is asked of
// the keys of Ventil and Ventildv, so the work per reference does not grow with the dossier.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "conversion/run/conversion_run.h"

namespace vod {
class TVODTable;
}  // namespace vod

namespace conversion::steps {

// Counted for the end report: each reference to a split code whose lines were already copied
// (a code shared by k operations or schedules counts k - 1).
inline constexpr std::string_view kSharedSplitReferences =
    "références à un code de ventilation déjà copié";

class SplitLines {
 public:
  // Opens the old Ventilation and the new Ventil and Ventildv (without emptying them) for the
  // rest of step `step`.
  SplitLines(run::ConversionRun& run, int step);
  ~SplitLines();
  SplitLines(const SplitLines&) = delete;
  SplitLines& operator=(const SplitLines&) = delete;

  // The lines of split code `code` of an amount in `operation_currency` on an account in
  // `account_currency`; `factor` turns the first into the second.
  void TraiteVentilation(std::int32_t code, std::string_view account_currency, double factor,
                         std::string_view operation_currency);

 private:
  struct Fields;
  // Calls `visit` on each old line of `code`, in key order, until the user cancels.
  template <typename Visit>
  void for_each_line(std::int32_t code, Visit&& visit);
  void copy_line();
  void copy_companion(std::string_view currency, double factor);

  run::ConversionRun& run_;
  int step_;
  std::unique_ptr<vod::TVODTable> source_, lines_, companions_;
  std::unique_ptr<Fields> fields_;
};

}  // namespace conversion::steps
