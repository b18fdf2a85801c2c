// The steps of the movements: bank operations with their companions and split lines (step 8),
// the links of transfers (step 9), and scheduled operations with the entries, companions, links
// and split lines made for them (step 10). Entry codes and numbers never pass the 32-bit range
// and never collide: the entries made for schedules are numbered above every converted entry and
// every code a copied link names. A code the steps need as a number that is NULL or unusable
// stops the run with a French message naming the table and the row.
#pragma once

#include <string_view>
#include <vector>

#include "conversion/run/conversion_run.h"

namespace conversion::steps {

// Counted for the end report: copied transfer links that name an entry the dossier lacks.
inline constexpr std::string_view kDanglingLinks = "liens de virement sans écriture";

bool TraiteOperations(run::ConversionRun& run);  // step 8
bool TraiteVirements(run::ConversionRun& run);   // step 9
bool TraiteEcheances(run::ConversionRun& run);   // step 10

// The three steps above with their numbers, for the run's step list.
std::vector<run::Step> movement_steps();

}  // namespace conversion::steps
