// The end report as JSON for programs (tvx2tvd --report); the schema is described in the README.
#pragma once

#include <nlohmann/json.hpp>

#include "conversion/end_report.h"

namespace tools {

nlohmann::ordered_json end_report_json(const conversion::EndReport& report);

}  // namespace tools
