// The steps whose rows pass one for one from a table of the old dossier to a table of the new
// one: currencies and rates, third parties, payment modes, accounts, categories, loans and their
// amortisation, budgets and their lines, tasks. Each answers true when its loop ended, also when
// the user cancelled; an error leaves the step and the run.
#pragma once

#include <vector>

#include "conversion/run/conversion_run.h"

namespace conversion::steps {

bool TraiteDevises(run::ConversionRun& run);         // step 2
bool TraiteChanges(run::ConversionRun& run);         // step 3
bool TraiteTiers(run::ConversionRun& run);           // step 4
bool TraitePaiements(run::ConversionRun& run);       // step 5
bool TraiteComptes(run::ConversionRun& run);         // step 6
bool TraiteCategories(run::ConversionRun& run);      // step 7
bool TraiteEmprunts(run::ConversionRun& run);        // step 11
bool TraiteAmortissements(run::ConversionRun& run);  // step 12
bool TraiteBudgets(run::ConversionRun& run);         // step 13
bool TraiteLignesBudgets(run::ConversionRun& run);   // step 14
bool TraiteTaches(run::ConversionRun& run);          // step 15

// The eleven steps above with their numbers, for the run's step list.
std::vector<run::Step> copy_steps();

}  // namespace conversion::steps
