// The steps of a conversion run as the program runs them, and the engine's kit: its database
// components, these steps and the template beside the executable.
#pragma once

#include <vector>

#include "conversion/run/conversion_kit.h"

namespace conversion::steps {

// In the order of the step table; steps join the list as they are built.
std::vector<run::Step> conversion_steps();

run::ConversionKit engine_kit();

}  // namespace conversion::steps
