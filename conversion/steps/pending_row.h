// The two guards every row of the movement steps goes through: a destination row that is
// inserted, filled and posted, or cancelled when anything on the way raises; and the errors of
// one source row turned into a French message that names the old table and the row.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <string_view>

#include "conversion/data_error.h"
#include "conversion/run/outcome.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/dataset.h"

namespace conversion::steps {

template <typename Assign>
void insert_row(vod::TVODDataSet& table, Assign&& assign) {
  table.Insert();
  try {
    assign();
    table.Post();
  } catch (...) {
    try {
      table.Cancel();
    } catch (...) {
      // The error that broke the row is the one to report.
    }
    throw;
  }
}

// Runs `work` on the current row of old table `table`.
template <typename Work>
void convert_source_row(const vod::TVODDataSet& source, std::string_view table, Work&& work) {
  try {
    work();
  } catch (const DataError&) {
    throw;  // already says where
  } catch (const run::RateMissing&) {
    throw;  // the run shows its own report
  } catch (const std::exception& e) {
    throw DataError(fmt::format("Impossible de convertir la ligne {} de la table {} : {}",
                                source_row_label(source, table), table, e.what()));
  }
}

}  // namespace conversion::steps
