// Shared by the steps' tests: an old dossier and a template written from the declared schemas
// with chosen rows, both opened under the run's database names, a run object for the steps to
// report to (its clock fixed), and the new dossier read back as the tools dump it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/dossier_schema.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/database_seam.h"
#include "engine/api/database.h"
#include "engine/api/table.h"
#include "tests/conversion/run/run_test_support.h"
#include "tests/storage/storage_test_util.h"
#include "tools/lib/database_dump.h"
#include "tools/lib/database_writer.h"

namespace steps_test {

namespace fs = std::filesystem;

using tools::Json;
using Rows = std::vector<std::pair<std::string, Json>>;  // table, row

inline void write_database(const std::string& path, const conversion::SchemaDecl& schema,
                           const Rows& rows) {
  tools::DatabaseWriter writer(path);
  for (const conversion::TableDecl& table : schema.tables) writer.create_table(table);
  for (const auto& [table, row] : rows) {
    auto inserter = writer.open_table(table);
    inserter->insert(row);
    inserter->close();
  }
}

class FixedClock : public conversion::run::Clock {
 public:
  double Now() const override { return 45292.75; }  // 2024-01-01 18:00
};

// The steps never open databases themselves: the test has opened them.
class NoOpener : public conversion::run::DatabaseOpener {
 public:
  std::unique_ptr<conversion::run::OpenDatabase> Open(std::string_view, const fs::path&,
                                                      conversion::run::RunView&) override {
    throw std::logic_error("steps do not open databases");
  }
};

class StepsTest : public ::testing::Test {
 protected:
  // Writes the old dossier with `old_rows` (tables as `old_schema` declares them) and the
  // template with `template_rows`, and opens both.
  void Open(const Rows& old_rows, const Rows& template_rows = {},
            const conversion::SchemaDecl& old_schema = conversion::old_dossier_schema()) {
    write_database(old_path_, old_schema, old_rows);
    write_database(new_path_, conversion::new_dossier_schema(), template_rows);
    OpenWritten();
  }

  // Opens the old dossier and the template already written at their paths.
  void OpenWritten() {
    source_ = open_component("dbSource", conversion::run::kSourceDatabase, old_path_);
    destination_ = open_component("dbDestination", conversion::run::kDestinationDatabase,
                                  new_path_);
    run_ = std::make_unique<conversion::run::ConversionRun>(
        conversion::run::RunSettings{old_path_, dir_.File("target.tvd"), {}, dir_.File("")},
        view_, opener_, std::vector<conversion::run::Step>{}, clock_);
  }

  conversion::run::ConversionRun& run() { return *run_; }

  // Closes both databases (the new one flushed) so that the files can be read.
  void Close() {
    if (destination_) destination_->FlushBuffers();
    destination_.reset();
    source_.reset();
  }

  // The rows of a table of the new dossier in the order of its key, as zdb dumps them.
  std::vector<Json> new_rows(const std::string& table) {
    Close();
    tools::DumpOptions options;
    options.tables = {table};
    options.index = "idxPrimaryKey";
    options.json = true;
    const Json dump = tools::dump_database_json(new_path_, options);
    return dump["tables"][table]["rows"].get<std::vector<Json>>();
  }

  storage_test::TempDir dir_;
  std::string old_path_ = dir_.File("old.tvx");
  std::string new_path_ = dir_.File("new.tvd");
  runtest::RecordingView view_;

 private:
  static std::unique_ptr<vod::TVODDatabase> open_component(const char* name,
                                                           std::string_view database,
                                                           const std::string& path) {
    auto component = std::make_unique<vod::TVODDatabase>(nullptr, name);
    component->SetDatabaseName(database);
    component->SetDatabaseFileName(path);
    component->Open();
    return component;
  }

  FixedClock clock_;
  NoOpener opener_;
  std::unique_ptr<vod::TVODDatabase> source_, destination_;
  std::unique_ptr<conversion::run::ConversionRun> run_;
};

}  // namespace steps_test
