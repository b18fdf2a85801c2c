/*
 * Fills DatabaseOpener with the engine's database component. Each Open builds a TVODDatabase,
 * names it for the run and points it at the file. It sends the engine's repair question and repair
 * log to the run's view, opens the database, and wraps it in an EngineDatabase that forwards
 * ReadOnly, FlushBuffers and Close. The view is captured by reference, so it must outlive every
 * database opened with it.
 */
#include "conversion/run/engine_databases.h"

#include <string>

#include "conversion/run/run_texts.h"
#include "engine/api/database.h"

namespace conversion::run {

namespace {

constexpr int32_t kMaxConnections = 500;

class EngineDatabase : public OpenDatabase {
 public:
  explicit EngineDatabase(std::unique_ptr<vod::TVODDatabase> database)
      : database_(std::move(database)) {}
  bool ReadOnly() const override { return database_->ReadOnly(); }
  void FlushBuffers() override { database_->FlushBuffers(); }
  void Close() override { database_->Close(); }

 private:
  std::unique_ptr<vod::TVODDatabase> database_;  // its destructor closes it quietly
};

class EngineDatabases : public DatabaseOpener {
 public:
  std::unique_ptr<OpenDatabase> Open(std::string_view database_name,
                                     const std::filesystem::path& file, RunView& view) override {
    // Any name other than kSourceDatabase gets the destination component's name.
    const bool source = database_name == kSourceDatabase;
    auto database =
        std::make_unique<vod::TVODDatabase>(nullptr, source ? "dbSource" : "dbDestination");
    database->SetDatabaseName(database_name);
    database->SetSessionName("Default");
    database->SetExclusive(false);
    database->SetMultiUser(false);
    database->SetMaxConnections(kMaxConnections);
    database->SetDatabaseFileName(file.string());
    database->OnNeedRepair = [&view](vod::TVODDatabase&) {
      return view.AskRepair(
          "Database file was not correctly closed last time. Do you want to repair it?");
    };
    // Rows the repair could not copy are missing from everything that follows: said, never
    // passed over (the copy it kept goes with the workspace; the user's file is untouched).
    database->OnRepairLog = [&view](vod::TVODDatabase&, std::string_view log) {
      view.ShowError(texts::kRepairLossInstruction, texts::fill(texts::kRepairLossContent, std::string(log)));
    };
    // When Open raises the engine's error, the unique_ptr destroys the unopened component and
    // nothing is returned.
    database->Open();
    return std::make_unique<EngineDatabase>(std::move(database));
  }
};

}  // namespace

std::unique_ptr<DatabaseOpener> make_engine_databases() {
  return std::make_unique<EngineDatabases>();
}

}  // namespace conversion::run
