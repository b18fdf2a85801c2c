// The last look at a complete run's result: a working file the structural check finds damaged
// is never published, and the caller's look (the end report) sees both files and the counters
// and may hold the result back. Either way the run leaves nothing behind.
#include <gtest/gtest.h>

#include "conversion/run/conversion_run.h"
#include "conversion/run/run_texts.h"
#include "run_test_support.h"

namespace {

using conversion::run::ConversionRun;
using conversion::run::FinishedFiles;
using conversion::run::RunOutcome;
using conversion::run::RunResult;
using conversion::run::Step;
using namespace runtest;
namespace texts = conversion::run::texts;

// Each test sets the two hooks it needs, then calls Run, which builds a fresh run over this
// fixture's scratch folder, view, databases and clock.
class ResultCheck : public ::testing::Test {
 protected:
  RunOutcome Run() {
    std::vector<Step> steps;
    // Steps 1 to 16: step n appends "Sn;" to the destination database and counts one written row
    // for table "Tn". A full run therefore leaves "S1;…S16;" after the template bytes.
    for (int n = 1; n <= 16; ++n) {
      steps.push_back({n, [this, n](ConversionRun& run) {
                         databases.Append("S" + std::to_string(n) + ";");
                         run.Counters().CountWritten(n, "T" + std::to_string(n));
                         return true;
                       }});
    }
    ConversionRun run(settings, view, databases, std::move(steps), clock);
    // A hook is passed to the run only when the test gave one.
    if (after_steps) run.SetAfterSteps(after_steps);
    if (before_publish) run.SetBeforePublish(before_publish);
    return run.Execute();
  }

  // The wait cursor's depth is back to zero only if every turn-on was matched by a turn-off.
  void ExpectNothingPublished() {
    EXPECT_FALSE(fs::exists(scratch.target()));
    EXPECT_TRUE(scratch.target_folder().empty());
    EXPECT_TRUE(scratch.temp_is_empty());
    EXPECT_EQ(read_file(scratch.old_dossier()), Scratch::kOldBytes);
    EXPECT_EQ(view.cursor_depth, 0);
  }

  Scratch scratch;
  // settings is built from scratch, so scratch must stay declared above it.
  conversion::run::RunSettings settings = scratch.settings();
  RecordingView view;
  FileDatabases databases;
  FixedClock clock;
  std::function<void(const fs::path&)> after_steps;
  std::function<bool(const FinishedFiles&)> before_publish;
};

TEST_F(ResultCheck, DamagedWorkingFileFailsTheRunAndIsNotPublished) {
  bool looked = false;
  // The rewritten working file no longer starts with "DB", so FileDatabases::Check reports "not a
  // database".
  after_steps = [](const fs::path& working) { write_file(working, "XX broken"); };
  // The hook records that it ran; looked staying false shows the damage check happens before the
  // caller's look.
  before_publish = [&](const FinishedFiles&) { return looked = true; };
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.result, RunResult::kResultDamaged);
  EXPECT_TRUE(outcome.reported);
  EXPECT_NE(outcome.message.find("not a database"), std::string::npos);
  EXPECT_FALSE(looked) << "the report must not read a damaged file";
  EXPECT_EQ(view.general_text, texts::kEndFailed);
  ASSERT_EQ(view.errors.size(), 1u);
  // rfind at position 0 checks that the error begins with this instruction and text, allowing more
  // after it.
  EXPECT_EQ(view.errors[0].rfind(std::string(texts::kCreateInstruction) + " | Le nouveau dossier "
                                 "de comptes est endommagé et n'a pas été enregistré : not a "
                                 "database",
                                 0),
            0u)
      << view.errors[0];
  ExpectNothingPublished();
}

TEST_F(ResultCheck, TheLastLookSeesTheFinishedFilesAndMayHoldTheResultBack) {
  for (const bool publish : {true, false}) {
    SCOPED_TRACE(publish);
    Scratch scratch_here;
    settings = scratch_here.settings();
    view = RecordingView{};
    // Find returns the first record with the destination's name, so without this clear, round two
    // would append to round one's file.
    databases.opened.clear();
    std::string seen_working, seen_old;
    std::int64_t written = -1;
    before_publish = [&](const FinishedFiles& files) {
      seen_working = read_file(files.working);
      seen_old = read_file(files.old_copy);
      // Step 16 counted exactly one row for "T16".
      written = files.counters.Of(16, "T16").written;
      return publish;
    };
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.result, publish ? RunResult::kSucceeded : RunResult::kHeldBack);
    EXPECT_EQ(seen_old, Scratch::kOldBytes);
    EXPECT_EQ(seen_working.rfind(Scratch::kTemplateBytes, 0), 0u);
    EXPECT_NE(seen_working.find("S16;"), std::string::npos);
    EXPECT_EQ(written, 1);
    // Holding the result back still ends as a success with no error shown.
    EXPECT_EQ(view.general_text, texts::kEndSucceeded);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(fs::exists(scratch_here.target()), publish);
    if (publish) {
      EXPECT_EQ(read_file(scratch_here.target()), seen_working);
    }
    EXPECT_TRUE(scratch_here.temp_is_empty());
  }
}

}  // namespace
