// What a conversion run is made with, besides its view: the databases it opens, its steps, and
// the settings that do not depend on the dossier (template, temporary folder). The program and
// the batch converter take the engine's kit; tests make their own.
#pragma once

#include <memory>
#include <vector>

#include "conversion/run/conversion_run.h"
#include "conversion/run/database_seam.h"

namespace conversion::run {

struct ConversionKit {
  std::unique_ptr<DatabaseOpener> databases;
  std::vector<Step> steps;
  RunSettings settings;  // template and temporary folder; the dossiers' paths are set per run
};

}  // namespace conversion::run
