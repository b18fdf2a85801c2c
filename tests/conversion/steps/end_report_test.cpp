// The end report over whole runs of sample dossiers: every account reconciles and the report's
// counts are those of the published file; an amount changed in the working file shows as a
// mismatch on its account, and a damaged working file fails the run before anything is
// published.
#include "conversion/end_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "conversion/dossier_reading.h"
#include "conversion/dossier_schema.h"
#include "conversion/run/engine_databases.h"
#include "conversion/steps/conversion_steps.h"
#include "conversion/steps/copy_steps.h"
#include "conversion/steps/movement_steps.h"
#include "engine/api/field.h"
#include "engine/api/diagnostics/database_reader.h"
#include "engine/api/table.h"
#include "tests/conversion/steps/steps_test_support.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace steps_test;
namespace run = conversion::run;

// Runs every step of the program over generated sample dossiers and checks the end report against
// the files themselves. all_steps joins the conversion, copy and movement step lists, skipping any
// step whose number is already present, so the earlier list's step wins. WholeRun writes a sample
// old dossier and an empty template, then Run builds a ConversionRun whose before-publish hook
// stores the report; strict runs hold back a report that does not reconcile. An after-steps hook
// lets a test change the working file after the steps, before anything is published.
std::vector<run::Step> all_steps() {
  std::vector<run::Step> steps = conversion::steps::conversion_steps();
  for (auto more : {conversion::steps::copy_steps(), conversion::steps::movement_steps()}) {
    for (run::Step& s : more) {
      const bool known = std::any_of(steps.begin(), steps.end(),
                                     [&](const run::Step& have) { return have.number == s.number; });
      if (!known) steps.push_back(std::move(s));
    }
  }
  return steps;
}

class WholeRun : public ::testing::Test {
 protected:
  void Write(std::uint64_t seed, bool multi_currency, std::int64_t operations = 200) {
    tools::SampleOptions options;
    options.seed = seed;
    options.multi_currency = multi_currency;
    options.operations = operations;
    tools::write_sample(old_path_, options);
    // The template holds the new schema's tables with no rows.
    write_database(template_path_, conversion::new_dossier_schema(), {});
  }

  // The run with the report taken where it publishes; `strict` holds back a result that does not
  // reconcile.
  run::RunOutcome Run(bool strict = false) {
    auto databases = run::make_engine_databases();
    run::ConversionRun conversion({old_path_, target_, template_path_, dir_.File("")},
                                  view_, *databases, all_steps(), clock_);
    conversion.SetAfterSteps(after_steps_);
    // The hook's return decides publication: false holds the result back (kHeldBack, no target
    // file). Without strict it always returns true, so the report is kept even when it does not
    // reconcile.
    conversion.SetBeforePublish([&](const run::FinishedFiles& files) {
      report_ = conversion::make_end_report(files);
      return !strict || report_->Reconciled();
    });
    return conversion.Execute();
  }

  storage_test::TempDir dir_;
  std::string old_path_ = dir_.File("Famille.tvx");
  std::string template_path_ = dir_.File("ConvTvx2Qztv.qzt");
  std::string target_ = dir_.File("Famille.tvd");
  runtest::RecordingView view_;
  FixedClock clock_;
  std::function<void(const fs::path&)> after_steps_;
  // Set only when the before-publish hook ran, so it stays empty when a run fails earlier.
  std::optional<conversion::EndReport> report_;
};

TEST_F(WholeRun, SampleDossiersReconcileAndTheCountsAreThoseOfTheResult) {
  // Ten runs: seeds 1 to 5, each once in euro only and once with several currencies, all with 200
  // operations. The target and report are cleared first so no pass sees the previous one's
  // results.
  for (const bool multi : {false, true}) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (multi ? " multi" : " euro"));
      fs::remove(target_);
      report_.reset();
      Write(seed, multi);
      const run::RunOutcome outcome = Run();
      ASSERT_TRUE(outcome.Succeeded()) << outcome.message;
      ASSERT_TRUE(report_.has_value());
      EXPECT_TRUE(report_->Reconciled()) << conversion::end_report_text(*report_);
      EXPECT_FALSE(report_->reconciliation.accounts.empty());
      std::int64_t operations = 0;
      // The old-side counts over all accounts must add up to the 200 operations the sample wrote.
      for (const auto& a : report_->reconciliation.accounts) operations += a.old_side.count;
      EXPECT_EQ(operations, 200);

      // Directions that fell to their fallback, against a direct count of the old operations.
      std::int64_t odd_directions = 0;
      {
        conversion::DossierReader old_dossier(old_path_, "dbnTest");
        old_dossier.ForEachRow("Operations", {}, [&](const vod::TVODDataSet& row) {
          const vod::TVODField& sens = row.FieldByName("SensOperation");
          // A NULL direction, or any value other than 1 or 2, is expected to take the fallback
          // letter at step 8.
          if (sens.IsNull() || (sens.AsInteger() != 1 && sens.AsInteger() != 2)) ++odd_directions;
        });
      }
      std::int64_t counted = 0;
      for (const run::LetterFallback& f : report_->letter_fallbacks) {
        // Stays 0 when step 8 recorded no fallback for Ecri.Sens, in which case no old direction
        // may be odd.
        if (f.step == 8 && f.table == "Ecri" && f.field == "Sens") counted = f.rows;
      }
      EXPECT_EQ(counted, odd_directions);
      if (counted > 0) {
        EXPECT_NE(conversion::end_report_text(*report_).find(
                      fmt::format("Étape 8 Ecri.Sens : {} ligne(s)", counted)),
                  std::string::npos);
      }

      // The counts of the result, read directly from the published file.
      vod::inspect::DatabaseReader published(target_);
      for (const conversion::TableTotals& t : report_->tables) {
        // A negative count means the table has no result count to compare.
        if (t.in_result < 0) continue;
        EXPECT_EQ(t.in_result, published.OpenTable(t.table)->Counters().RecordCount) << t.table;
        // The rows the steps wrote never exceed the rows found in the result.
        EXPECT_LE(t.written, t.in_result) << t.table;
      }
    }
  }
}

TEST_F(WholeRun, AnAmountChangedInTheWorkingFileIsAMismatchOnItsAccount) {
  Write(3, true);
  std::int32_t changed_account = 0;
  // After the steps, adds 0.01 to the amount of the first Ecri row in the working file and
  // remembers that row's account.
  after_steps_ = [&](const fs::path& working) {
    conversion::DossierReader open(working, "dbnTest");  // holds the file open by that name
    vod::TVODTable entries;
    entries.SetDatabaseName("dbnTest");
    entries.SetTableName("Ecri");
    entries.Open();
    entries.First();
    changed_account = static_cast<std::int32_t>(entries.FieldByName("Cpte").AsInteger());
    entries.Edit();
    entries.FieldByName("Mt").SetAsFloat(entries.FieldByName("Mt").AsFloat() + 0.01);
    entries.Post();
    entries.Close();
  };
  // Strict, so the mismatch holds the result back and nothing is published.
  const run::RunOutcome outcome = Run(/*strict=*/true);
  EXPECT_EQ(outcome.result, run::RunResult::kHeldBack) << outcome.message;
  EXPECT_FALSE(fs::exists(target_));
  ASSERT_TRUE(report_.has_value());
  ASSERT_FALSE(report_->Reconciled());
  for (const auto& a : report_->reconciliation.accounts) {
    // Only the changed account fails, with one mismatch whose text starts with "Somme des
    // opérations".
    EXPECT_EQ(a.Reconciled(), a.account != changed_account) << a.account;
    if (a.account == changed_account) {
      ASSERT_EQ(a.mismatches.size(), 1u);
      EXPECT_EQ(a.mismatches[0].rfind("Somme des opérations", 0), 0u) << a.mismatches[0];
    }
  }
  EXPECT_NE(conversion::end_report_text(*report_).find("ne concordent pas"), std::string::npos);
}

TEST_F(WholeRun, AStructuralFaultInTheWorkingFileFailsTheRunBeforePublishing) {
  Write(2, false);
  // The cut is rounded down to a 4096-byte boundary: a 1,000,000-byte file keeps 500,000 / 4096 =
  // 122 whole pages, 499,712 bytes.
  after_steps_ = [](const fs::path& working) {
    // The file cut after its first half: pages the maps and trees name are gone.
    fs::resize_file(working, fs::file_size(working) / 2 / 4096 * 4096);
  };
  const run::RunOutcome outcome = Run();
  EXPECT_EQ(outcome.result, run::RunResult::kResultDamaged) << outcome.message;
  EXPECT_FALSE(outcome.message.empty());
  // The damage is found before the before-publish hook runs, so no report is made.
  EXPECT_FALSE(report_.has_value());
  EXPECT_FALSE(fs::exists(target_));
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_NE(view_.errors[0].find("endommagé"), std::string::npos);
}

}  // namespace
