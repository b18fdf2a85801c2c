// Step 1, CreeDossier: refuses an old dossier not last written by version 5.5 of the old
// product, or lacking a table, field or index of its schema, then writes the new dossier's
// header row (owner, address, currency, creation date, version and maintenance flags) for each
// row of the old Dossier table.
#pragma once

#include <cstdint>

#include "conversion/run/conversion_run.h"

namespace conversion::steps {

inline constexpr std::int64_t kVersionAttendue = 550;

// True when the step completed (also when cancelled); false after the version or the
// incomplete-dossier message.
bool CreeDossier(run::ConversionRun& run);

}  // namespace conversion::steps
