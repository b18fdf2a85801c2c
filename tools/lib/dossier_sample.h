// Realistic old dossiers for demos, tests and benchmarks: accounts in several currencies with
// their exchange rates, bank operations with split lines and transfers, scheduled operations of
// every kind, loans with their amortisation, budgets, tasks, bank logos and remarks of every
// length, French labels with accents, and NULLs where a real dossier has them. The same seed
// always gives the same dossier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/lib/value_format.h"

namespace tools {

struct SampleOptions {
  uint64_t seed = 1;
  int64_t operations = 1000;
  bool multi_currency = true;
  int version = 550;
};

// Calls emit for every row, table after table in the order of the old dossier's schema; a row
// maps field names to values as zdb dumps them. With no operation only the Dossier row is made.
void generate_sample(const SampleOptions& options,
                     const std::function<void(const std::string& table, const Json& row)>& emit);

// Writes the dossier to a new file (replacing one of that name).
void write_sample(const std::string& path, const SampleOptions& options);

}  // namespace tools
