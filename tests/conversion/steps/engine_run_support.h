// Shared pieces of the steps' engine tests: an old dossier written with the declared old schema,
// the template the build writes, a run of the program's steps, and tables read back through the
// datasets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conversion/run/engine_databases.h"
#include "conversion/steps/conversion_steps.h"
#include "engine/api/database.h"
#include "engine/api/table.h"
#include "tests/conversion/run/run_test_support.h"
#include "tools/lib/database_writer.h"

namespace enginetest {

namespace fs = std::filesystem;
using conversion::run::RunOutcome;
using conversion::run::RunResult;
using tools::Json;

inline const char* const kTemplate = TVX_BINARY_DIR "/bin/ConvTvx2Qztv.qzt";

inline Json dossier_row(const std::string& id, int version) {
  return Json{{"Id", id},
              {"VersionCourante", version},
              {"Nom", "Martin"},
              {"Prenom", "Élise"},
              {"Adresse1", "3 rue des Lilas"},
              {"Adresse2", nullptr},
              {"Adresse3", nullptr},
              {"CodePostal", "69003"},
              {"Ville", "Lyon"},
              {"Commentaires", "Comptes de la famille"},
              {"CodeDeviseDossier", "EUR"}};
}

// The rows of a table of a database file, each as field name -> text (NULL as "<null>").
using Row = std::map<std::string, std::string>;
inline std::vector<Row> read_table(const fs::path& file, const std::string& table) {
  vod::TVODDatabase database(nullptr, "dbCheck");
  database.SetDatabaseName("dbnCheck");
  database.SetDatabaseFileName(file.string());
  database.Open();
  vod::TVODTable rows("tCheck");
  rows.SetDatabaseName("dbnCheck");
  rows.SetTableName(table);
  rows.Open();
  std::vector<Row> all;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Row row;
    for (int i = 0; i < rows.FieldCount(); ++i) {
      const vod::TVODField& f = rows.Fields(i);
      row[f.FieldName()] = f.IsNull() ? "<null>" : f.AsString();
    }
    all.push_back(row);
  }
  rows.Close();
  database.Close();
  return all;
}

// A run of the program's steps through the engine, in a scratch folder.
class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(kTemplate, scratch.template_file(), fs::copy_options::overwrite_existing);
  }

  // An old dossier whose Dossier table holds `rows`, its other tables empty.
  void WriteOld(const std::vector<Json>& rows) {
    tools::DatabaseWriter writer(scratch.old_dossier().string());
    for (const auto& table : conversion::old_dossier_schema().tables) writer.create_table(table);
    auto table = writer.open_table("Dossier");
    for (const Json& row : rows) table->insert(row);
    table->close();
  }

  RunOutcome Run() {
    view = runtest::RecordingView();
    auto databases = conversion::run::make_engine_databases();
    conversion::run::ConversionRun run(scratch.settings(), view, *databases,
                                       conversion::steps::conversion_steps(), clock);
    return run.Execute();
  }

  runtest::Scratch scratch;
  runtest::RecordingView view;
  runtest::FixedClock clock;
};

}  // namespace enginetest
