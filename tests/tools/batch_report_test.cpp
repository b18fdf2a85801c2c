// tvx2tvd's --report, --strict and --dry-run over whole runs of a sample dossier with the
// engine's databases: the JSON report, nothing published by a dry run or by a strict run whose
// accounts do not reconcile, and no workspace left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "conversion/run/engine_databases.h"
#include "conversion/steps/conversion_steps.h"
#include "engine/api/database.h"
#include "engine/api/field.h"
#include "engine/api/table.h"
#include "tests/storage/storage_test_util.h"
#include "tools/lib/batch_converter.h"
#include "tools/lib/dossier_sample.h"

namespace {

namespace fs = std::filesystem;
namespace run = conversion::run;
using Json = nlohmann::json;

// Each test starts from a fresh temporary folder holding a generated old dossier, a target path, a
// report path and an empty temp folder; every conversion it runs gets its kit from Kit(), so
// tamper_ takes effect only for runs made after it is set.
class BatchReport : public ::testing::Test {
 protected:
  BatchReport() {
    tools::SampleOptions options;
    // Seed 4 with 150 operations gives a known dossier: the dry-run test expects the accounts' old
    // counts to add up to exactly this 150.
    options.seed = 4;
    options.operations = 150;
    tools::write_sample(old_, options);
    // The temp folder must exist before any run, because the tests call fs::is_empty on it and a
    // missing folder would make that call fail rather than report emptiness.
    fs::create_directories(temp_);
  }

  // run_batch_converter calls this through its factory lambda, so each run gets a new kit with the
  // engine's databases, the standard steps, the template built beside the binaries and this test's
  // temp folder as workspace.
  run::ConversionKit Kit() {
    run::ConversionKit kit{run::make_engine_databases(), conversion::steps::conversion_steps(),
                           {}};
    if (tamper_) {
      // Stands in the last step's place: one entry amount changed in the working file.
      kit.steps.push_back({16, [](run::ConversionRun&) {
                             vod::TVODTable entries;
                             entries.SetDatabaseName(run::kDestinationDatabase);
                             entries.SetTableName("Ecri");
                             entries.SetIndexName("idxPrimaryKey");  // a converted one first
                             entries.Open();
                             entries.First();
                             entries.Edit();
                             // Doubling and adding one changes any amount, zero included (0
                             // becomes 1, 10 becomes 21), so the account holding this entry can no
                             // longer reconcile.
                             entries.FieldByName("Mt").SetAsFloat(
                                 entries.FieldByName("Mt").AsFloat() * 2 + 1);
                             entries.Post();
                             return true;
                           }});
    }
    kit.settings.template_file = fs::path(TVX_BINARY_DIR) / "bin" / "ConvTvx2Qztv.qzt";
    kit.settings.temp_folder = temp_;
    return kit;
  }

  // The program name, old dossier and target go before the given options, so Run({"--strict"})
  // acts as "tvx2tvd OLD TARGET --strict"; argv points into args, which lives until the call
  // returns.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tvx2tvd", old_, target_});
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // Cleared so each check reads only the messages of this run.
    err_.str("");
    return tools::run_batch_converter(static_cast<int>(argv.size()), argv.data(),
                                      [this] { return Kit(); },
                                      tools::BatchConsole{err_, false, nullptr});
  }

  // Reads the whole file in binary mode so that two reads can be compared byte for byte.
  static std::string runtest_read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Parses the file written by --report; nlohmann::json::parse throws if the report is missing or
  // not valid JSON.
  Json Report() const {
    std::ifstream in(report_);
    return Json::parse(in);
  }

  // Declared before the paths because members are initialized in declaration order and the paths
  // below are built from dir_.
  storage_test::TempDir dir_;
  std::string old_ = dir_.File("Famille.tvx");
  std::string target_ = dir_.File("Famille.tvd");
  std::string report_ = dir_.File("rapport.json");
  fs::path temp_ = dir_.File("tmp");
  bool tamper_ = false;
  std::ostringstream err_;
};

TEST_F(BatchReport, DryRunReportsEverythingAndLeavesNothing) {
  EXPECT_EQ(Run({"--dry-run", "--report", report_}), tools::kExitConverted) << err_.str();
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(fs::is_empty(temp_));
  const Json report = Report();
  EXPECT_TRUE(report["reconciled"].get<bool>()) << report.dump(1);
  ASSERT_FALSE(report["accounts"].empty());
  std::int64_t operations = 0;
  for (const Json& a : report["accounts"]) {
    EXPECT_TRUE(a["reconciled"].get<bool>());
    EXPECT_EQ(a["old"]["balance"], a["new"]["balance"]);
    operations += a["old"]["count"].get<std::int64_t>();
  }
  // 150 is the operation count the constructor generated; every operation must be counted in
  // exactly one account.
  EXPECT_EQ(operations, 150);
  bool entries_counted = false;
  for (const Json& t : report["tables"]) {
    // If no table named "Ecri" appears, entries_counted stays false and the test fails.
    if (t["table"] == "Ecri") entries_counted = t["in_result"].get<std::int64_t>() >= 150;
  }
  EXPECT_TRUE(entries_counted);
  EXPECT_NE(err_.str().find("concordent. Anomalies"), std::string::npos) << err_.str();
  ASSERT_TRUE(report["letter_fallbacks"].is_array());
  // An empty array passes; each entry present must name its table, field and step and cover at
  // least one row.
  for (const Json& f : report["letter_fallbacks"]) {
    EXPECT_GT(f["rows"].get<std::int64_t>(), 0) << f.dump();
    EXPECT_TRUE(f["table"].is_string() && f["field"].is_string() && f["step"].is_number());
  }
}

TEST_F(BatchReport, StrictPublishesNothingWhenAnAccountDoesNotReconcile) {
  tamper_ = true;
  EXPECT_EQ(Run({"--report", report_}), tools::kExitConverted) << err_.str();
  // The tampered run without --strict still publishes, which shows that the strict run below is
  // what stops publishing.
  EXPECT_TRUE(fs::exists(target_)) << "without --strict a mismatch is reported, not fatal";
  EXPECT_FALSE(Report()["reconciled"].get<bool>());
  // Removed so the strict run's absence check proves that it published nothing rather than finding
  // this file.
  fs::remove(target_);

  EXPECT_EQ(Run({"--strict"}), tools::kExitFailed) << err_.str();
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(fs::is_empty(temp_));
  EXPECT_NE(err_.str().find("en écart :"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("--strict"), std::string::npos);
}

TEST_F(BatchReport, CheckNamesAMissingRateAndTheRunThenFailsWithoutPublishing) {
  // A plain run before the damage shows that the failures below come only from the removed rates.
  EXPECT_EQ(Run({}), tools::kExitConverted) << err_.str();
  fs::remove(target_);
  {
    // Every rate from USD to EUR removed: operations in dollars on euro accounts have none.
    vod::TVODDatabase db(nullptr, "dbTest");
    db.SetDatabaseName("dbnTest");
    db.SetDatabaseFileName(old_);
    db.Open();
    vod::TVODTable rates;
    rates.SetDatabaseName("dbnTest");
    rates.SetTableName("Change");
    rates.Open();
    rates.First();
    // Delete is not followed by Next, so the loop relies on the cursor standing on the following
    // row after a delete; Next is called only for rows that are kept.
    while (!rates.Eof()) {
      if (rates.FieldByName("CodeDevise1").AsString() == "USD") {
        rates.Delete();
      } else {
        rates.Next();
      }
    }
  }
  // Taken after the engine objects above have gone out of scope, so --check is compared against
  // the damaged file as it stands on disk.
  const std::string before = runtest_read(old_);
  // Built by hand because Run always adds a target, and --check is given only the old dossier.
  std::vector<std::string> args = {"tvx2tvd", "--check", old_};
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  err_.str("");
  EXPECT_EQ(tools::run_batch_converter(static_cast<int>(argv.size()), argv.data(),
                                       [this] { return Kit(); },
                                       tools::BatchConsole{err_, false, nullptr}),
            tools::kExitBlocked);
  const std::string said = err_.str();
  // If the blockers heading were missing, find would return npos, which is never below the other
  // position, so this also fails.
  EXPECT_LT(said.find("problème(s) bloquant(s)"), said.find("Dossier :")) << "blockers first";
  EXPECT_NE(said.find("Taux de change manquant USD/EUR au "), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(temp_));
  EXPECT_EQ(runtest_read(old_), before) << "the check reads a private copy";

  // The same missing rate that --check reported as blocking now makes the conversion fail without
  // publishing the target or leaving anything in the workspace.
  EXPECT_EQ(Run({}), tools::kExitFailed);
  EXPECT_NE(err_.str().find("Taux de change non trouvé USD/EUR"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
