/*
 * Builds RateMissing's message from the rate report text filled with both currency codes, and
 * keeps the two codes.
 */
#include "conversion/run/outcome.h"

#include <utility>

#include "conversion/run/run_texts.h"

namespace conversion::run {

RateMissing::RateMissing(std::string from, std::string to)
    : std::runtime_error(texts::fill(texts::kRateFormat, from, to)),
      from_(std::move(from)),
      to_(std::move(to)) {}

}  // namespace conversion::run
