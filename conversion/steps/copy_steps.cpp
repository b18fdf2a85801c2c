#include "conversion/steps/copy_steps.h"

#include "conversion/computed_values.h"
#include "conversion/steps/table_copy.h"

namespace conversion::steps {

namespace {

// A one-letter code chosen by a source field read as an integer (NULL reads 0).
ComputedField letter(std::string field, const char* source_field,
                     std::string_view (*letter_of)(std::int64_t)) {
  return {std::move(field), [source_field, letter_of](const vod::TVODDataSet& source,
                                                      vod::TVODField& to) {
            to.SetAsString(letter_of(source.FieldByName(source_field).AsInteger()));
          }};
}

// The run's current date and time, read anew for every field.
ComputedField now(run::ConversionRun& run, std::string field) {
  return {std::move(field), [&run](const vod::TVODDataSet&, vod::TVODField& to) {
            to.SetAsDateTime(run.Now().Now());
          }};
}

}  // namespace

bool TraiteDevises(run::ConversionRun& run) {
  return copy_table(run, 2, {letter("Zoneuro", "ZoneEuro", euro_zone_letter)});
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
  return copy_table(run, 7, {letter("Categ", "TypeCategorie", category_kind_letter)});
}

bool TraiteEmprunts(run::ConversionRun& run) {
  // The loan keeps its schedule's code only when it names one.
  return copy_table(run, 11, {{"Echeance", [](const vod::TVODDataSet& source, vod::TVODField& to) {
                                 const auto code =
                                     positive_code(source.FieldByName("CodeEcheance").AsInteger());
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
  return copy_table(run, 15, {letter("Etat", "EtatTache", task_state_letter)});
}

std::vector<run::Step> copy_steps() {
  return {{2, TraiteDevises},         {3, TraiteChanges},   {4, TraiteTiers},
          {5, TraitePaiements},       {6, TraiteComptes},   {7, TraiteCategories},
          {11, TraiteEmprunts},       {12, TraiteAmortissements}, {13, TraiteBudgets},
          {14, TraiteLignesBudgets},  {15, TraiteTaches}};
}

}  // namespace conversion::steps
