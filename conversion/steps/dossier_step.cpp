/*
 * Runs step 1. It opens the old table named by the step table, and refuses it when its version is
 * not kVersionAttendue or when parts of its schema are missing. Otherwise it empties the
 * destination table and copies every source row through copy_rows, with assign_row filling the
 * header fields. A table or version field that cannot be read surfaces as DossierRefused. Both
 * refusals show a message and answer false; only the second also notes the failure with the list
 * of missing parts.
 */
#include "conversion/steps/dossier_step.h"

#include <exception>
#include <string>
#include <vector>

#include "conversion/run/outcome.h"
#include "conversion/run/run_texts.h"
#include "conversion/run/step_table.h"
#include "conversion/run/table_step.h"
#include "conversion/steps/old_dossier_shape.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/table.h"

namespace conversion::steps {

namespace {

namespace texts = run::texts;
using run::kDestinationDatabase;
using run::kSourceDatabase;

// Fields copied as values, in the order of assignment after Nom, Prenom and Lib.
struct Copy {
  // Destination field name first, then the source field name.
  const char* destination;
  const char* source;
};

void assign_row(vod::TVODTable& source, vod::TVODTable& destination, const run::Clock& clock) {
  auto& nom = destination.FieldByName("Nom");
  copy_value(source.FieldByName("Nom"), nom);
  // The "X" goes into the destination only, after the copy; the source field keeps its empty
  // value.
  if (nom.AsString().empty()) nom.SetAsString("X");
  copy_value(source.FieldByName("Prenom"), destination.FieldByName("Prenom"));
  // The source names, not the "X": a missing first name leaves a leading space.
  destination.FieldByName("Lib").SetAsString(source.FieldByName("Prenom").AsString() + " " +
                                             source.FieldByName("Nom").AsString());
  copy_value(source.FieldByName("Id"), destination.FieldByName("ID"));
  for (const Copy& c :
       {Copy{"Adr1", "Adresse1"}, Copy{"Adr2", "Adresse2"}, Copy{"Adr3", "Adresse3"},
        Copy{"Cp", "CodePostal"}, Copy{"Ville", "Ville"}}) {
    copy_value(source.FieldByName(c.source), destination.FieldByName(c.destination));
  }
  // From here on, fields without a source field are cleared or given fixed values.
  destination.FieldByName("Tel").Clear();
  copy_value(source.FieldByName("Commentaires"), destination.FieldByName("Rmq"));
  destination.FieldByName("Period").Clear();
  copy_value(source.FieldByName("CodeDeviseDossier"), destination.FieldByName("Devise"));
  destination.FieldByName("Motpasse").SetAsString("");
  destination.FieldByName("DtTransiEuro").Clear();
  destination.FieldByName("DtPassEuro").Clear();
  destination.FieldByName("DtCreat").SetAsDateTime(clock.Now());
  destination.FieldByName("DtModif").SetAsDateTime(clock.Now());  // read again
  destination.FieldByName("TmpOuv").SetAsInteger(0);
  destination.FieldByName("NbOuv").SetAsInteger(0);
  destination.FieldByName("DtSvg").Clear();
  destination.FieldByName("NbSvg").SetAsInteger(0);
  // A fixed version text for the new dossier, not taken from the source.
  destination.FieldByName("Ver").SetAsString("09005");
  destination.FieldByName("Type").SetAsString("S");
  destination.FieldByName("Comp").SetAsInteger(0);
  destination.FieldByName("Util").SetAsInteger(0);
  destination.FieldByName("SavRecalc").SetAsInteger(1);
  destination.FieldByName("SavReactu").SetAsInteger(1);
  destination.FieldByName("SavCompact").SetAsInteger(1);
  destination.FieldByName("SavRepair").SetAsInteger(0);
  destination.FieldByName("SavInitPtr").SetAsInteger(1);
}

// The version of the first row; an empty table reads as 0. A file without the table or the
// field is not a dossier of the old product.
std::int64_t version_courante(vod::TVODTable& source) {
  try {
    source.Open();
    // An empty table gives 0, which differs from kVersionAttendue (550), so an empty table is
    // refused by the version test.
    if (source.RecordCount() == 0) return 0;
    return source.FieldByName("VersionCourante").AsInteger();
  } catch (const std::exception& e) {
    // Any std::exception from opening the table or looking up the field becomes DossierRefused
    // with the same text.
    throw run::DossierRefused(e.what());
  }
}

}  // namespace

bool CreeDossier(run::ConversionRun& run) {
  const run::StepInfo& step = run::step_info(1);
  run.View().StepStarted(step);
  vod::TVODTable source("tSource");
  source.SetDatabaseName(kSourceDatabase);
  source.SetTableName(step.source_table);
  // Only exactly 550 passes; 549 or 551 shows the version message.
  if (version_courante(source) != kVersionAttendue) {
    run.View().ShowError(texts::kVersionInstruction, texts::kVersionContent);
    return false;
  }
  if (const std::vector<std::string> missing = missing_parts(kSourceDatabase); !missing.empty()) {
    std::string list;
    // Joins the names with ", ": {"A", "B"} gives "A, B".
    for (const std::string& part : missing) list += (list.empty() ? "" : ", ") + part;
    run.View().ShowError(texts::kUnreadableInstruction,
                         texts::fill(texts::kIncompleteContent, list));
    run.NoteFailure(list);
    return false;
  }

  vod::TVODTable destination("tDestination");
  destination.SetDatabaseName(kDestinationDatabase);
  destination.SetTableName(step.destination);
  // Emptied before opening, so the table holds only the rows this step writes.
  destination.EmptyTable();
  destination.Open();
  // source is already open from version_courante; copy_rows moves it to its first row before the
  // loop.
  run::copy_rows(run, step, source, step.destination, destination,
                 [&] { assign_row(source, destination, run.Now()); });
  return true;
}

}  // namespace conversion::steps
