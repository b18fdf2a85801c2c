/*
 * Defines the one-for-one copy steps. Each passes copy_table its step number and the computed
 * fields it sets itself, and copy_steps lists them with their numbers for the run. letter maps an
 * integer code to a one-letter text and counts the fallbacks, now stamps the run's clock, and the
 * loan step clears its schedule code when positive_code gives none.
 */
#include "conversion/steps/copy_steps.h"

#include "conversion/computed_values.h"
#include "conversion/run/step_table.h"
#include "conversion/steps/table_copy.h"

namespace conversion::steps {

namespace {

// A one-letter code of step `step` chosen by a source field read as an integer (NULL reads 0);
// a fallback letter is counted for the end report.
ComputedField letter(run::ConversionRun& run, int step, std::string field,
                     const char* source_field, std::string_view (*letter_of)(std::int64_t)) {
  // run is captured by reference, so the field must not be used after the run is gone. field is
  // copied both as the destination name and into the lambda, which needs it for the fallback
  // count.
  return {field, [&run, step, field, source_field, letter_of](const vod::TVODDataSet& source,
                                                              vod::TVODField& to) {
            const vod::TVODField& from = source.FieldByName(source_field);
            to.SetAsString(letter_of(from.AsInteger()));
            // The letter is written first; the count is told the destination table from step's row
            // of the step table, the destination field and the source field.
            count_letter_fallback(run, step, run::step_info(step).destination, field, from);
          }};
}

// The run's current date and time, read anew for every field.
ComputedField now(run::ConversionRun& run, std::string field) {
  return {std::move(field), [&run](const vod::TVODDataSet&, vod::TVODField& to) {
            // The clock is read for each field of each row, so Dtcreat and Dtmodif of one row can
            // differ by the time between the two reads.
            to.SetAsDateTime(run.Now().Now());
          }};
}

}  // namespace

bool TraiteDevises(run::ConversionRun& run) {
  return copy_table(run, 2, {letter(run, 2, "Zoneuro", "ZoneEuro", euro_zone_letter)});
}

bool TraiteChanges(run::ConversionRun& run) {
  return copy_table(run, 3, {});
}

bool TraiteTiers(run::ConversionRun& run) {
  return copy_table(run, 4, {});
}

bool TraitePaiements(run::ConversionRun& run) {
  return copy_table(run, 5, {});
}

bool TraiteComptes(run::ConversionRun& run) {
  return copy_table(run, 6, {now(run, "Dtcreat"), now(run, "Dtmodif")});
}

bool TraiteCategories(run::ConversionRun& run) {
  return copy_table(run, 7, {letter(run, 7, "Categ", "TypeCategorie", category_kind_letter)});
}

bool TraiteEmprunts(run::ConversionRun& run) {
  // The loan keeps its schedule's code only when it names one.
  return copy_table(run, 11, {{"Echeance", [](const vod::TVODDataSet& source, vod::TVODField& to) {
                                 const auto code =
                                     positive_code(source.FieldByName("CodeEcheance").AsInteger());
                                 // With no code from positive_code, Echeance is cleared rather
                                 // than given the source value.
                                 if (code) {
                                   to.SetAsInteger(*code);
                                 } else {
                                   to.Clear();
                                 }
                               }}});
}

bool TraiteAmortissements(run::ConversionRun& run) {
  return copy_table(run, 12, {});
}

bool TraiteBudgets(run::ConversionRun& run) {
  return copy_table(run, 13, {});
}

bool TraiteLignesBudgets(run::ConversionRun& run) {
  return copy_table(run, 14, {});
}

bool TraiteTaches(run::ConversionRun& run) {
  return copy_table(run, 15, {letter(run, 15, "Etat", "EtatTache", task_state_letter)});
}

std::vector<run::Step> copy_steps() {
  // Steps 8 to 10 are not among them; the list follows step order.
  return {{2, TraiteDevises},         {3, TraiteChanges},   {4, TraiteTiers},
          {5, TraitePaiements},       {6, TraiteComptes},   {7, TraiteCategories},
          {11, TraiteEmprunts},       {12, TraiteAmortissements}, {13, TraiteBudgets},
          {14, TraiteLignesBudgets},  {15, TraiteTaches}};
}

}  // namespace conversion::steps
