/*
 * Builds the run's step list, which here holds only step 1, and the engine kit that joins the
 * engine databases, these steps and the default template file.
 */
#include "conversion/steps/conversion_steps.h"

#include "conversion/run/engine_databases.h"
#include "conversion/steps/dossier_step.h"

namespace conversion::steps {

std::vector<run::Step> conversion_steps() {
  return {{1, CreeDossier}};
}

run::ConversionKit engine_kit() {
  run::ConversionKit kit{run::make_engine_databases(), conversion_steps(), {}};
  kit.settings.template_file = run::default_template_file();
  return kit;
}

}  // namespace conversion::steps
