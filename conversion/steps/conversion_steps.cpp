#include "conversion/steps/conversion_steps.h"

#include <algorithm>
#include <utility>

#include "conversion/run/engine_databases.h"
#include "conversion/steps/copy_steps.h"
#include "conversion/steps/dossier_step.h"
#include "conversion/steps/movement_steps.h"
#include "conversion/steps/parameter_step.h"

namespace conversion::steps {

std::vector<run::Step> conversion_steps() {
  std::vector<run::Step> steps{{1, CreeDossier}, {16, PrepareParametres}};
  for (run::Step& step : copy_steps()) steps.push_back(std::move(step));
  for (run::Step& step : movement_steps()) steps.push_back(std::move(step));
  std::sort(steps.begin(), steps.end(),
            [](const run::Step& a, const run::Step& b) { return a.number < b.number; });
  return steps;
}

run::ConversionKit engine_kit() {
  run::ConversionKit kit{run::make_engine_databases(), conversion_steps(), {}};
  kit.settings.template_file = run::default_template_file();
  return kit;
}

}  // namespace conversion::steps
