// The record loop of the steps whose rows are copied one for one, driven by the mapping
// inventory: the inventory says, field by field, what each destination row receives (a copied
// value, a joined text, a constant, NULL), and the step supplies only the values it works out
// itself (letter codes, kept codes, dates of the run). A field the destination cannot take
// stops the run with a French message naming the tables, the fields and the source row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/mapping_inventory.h"
#include "conversion/run/conversion_run.h"
#include "engine/api/dataset.h"
#include "engine/api/field.h"
#include "engine/api/table.h"

namespace conversion::steps {

// Fills one destination field from the current source row.
using FieldRule = std::function<void(const vod::TVODDataSet& source, vod::TVODField& destination)>;

struct ComputedField {
  std::string field;  // the destination field, as the inventory names it
  FieldRule rule;
};

// The inventory's loop of `step` into `destination_table`; raises std::logic_error when the
// inventory has none.
const TableMapping& inventory_loop(std::string_view step, std::string_view destination_table);

// Runs step `number` of the step table: shows its text, opens its source in index order, empties
// and opens its destination, and copies every source row as the inventory's loop says. `computed`
// must give a rule for exactly the fields the loop marks computed or copied under a test.
// Returns true, also when the user cancelled.
bool copy_table(run::ConversionRun& run, int number, const std::vector<ComputedField>& computed);

// A table dataset (closed) on one of the run's two databases, in the order of `index` when named.
std::unique_ptr<vod::TVODTable> open_table(std::string_view database, std::string_view table,
                                           std::string_view index);

// A source field's value into a destination field, NULL staying NULL; the field refuses what it
// cannot hold rather than cut it.
void copy_value(const vod::TVODField& from, vod::TVODField& to);

// Counts, for the end report, a row of `table` whose letter `field`, chosen from the old field
// `source` read as an integer, is the mapping's fallback (letter_fallback).
void count_letter_fallback(run::ConversionRun& run, int step, std::string_view table,
                           std::string_view field, const vod::TVODField& source);

// "CodeDevise1 = USD, CodeDevise2 = EUR, ...": the current row of an old-dossier table by the
// fields of its primary key, for messages.
std::string source_row_label(const vod::TVODDataSet& source, std::string_view table);

}  // namespace conversion::steps
