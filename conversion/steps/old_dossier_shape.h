// The old dossier's shape, looked at before anything is converted: every table of the old
// product's schema with its fields and indexes. A dossier lacking one of them would otherwise
// fail late, in the middle of the run, with only the engine's words for it; step 1 refuses it at
// once, naming what is missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace conversion::steps {

// What the open database `database` lacks, in French ("la table Taches", "le champ
// Operations.LibelleTiers", "l'index Operations.I_CompteDate"); empty when nothing. A table that
// is there but cannot be opened raises the engine's error.
std::vector<std::string> missing_parts(std::string_view database);

}  // namespace conversion::steps
