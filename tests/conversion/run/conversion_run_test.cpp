// The driver over injected step lists: what ends up at the target (only a complete run's
// result, published whole), what happens to the old dossier (nothing) and to the run's private
// folder (gone), whatever way the run ends.
#include "conversion/run/conversion_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "conversion/run/run_texts.h"
#include "conversion/run/table_step.h"
#include "platform/io_faults.h"
#include "run_test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::ConversionRun;
using conversion::run::RunOutcome;
using conversion::run::RunResult;
using conversion::run::Step;
using namespace runtest;
namespace texts = conversion::run::texts;

// Rows of a source table, by count.
struct Rows {
  // A cursor over count rows. Eof holds as soon as at reaches count, so a count of 0 is empty from
  // the start.
  std::int64_t count = 0;
  std::int64_t at = 0;
  void First() { at = 0; }
  bool Eof() const { return at >= count; }
  void Next() { ++at; }
  std::int64_t RecordCount() const { return count; }
};

// Inserts that land in the working file when posted.
struct Inserts {
  // Post appends "r" to the working file through databases. Cancel counts only an insert still
  // pending, so a cancel after Post adds nothing.
  FileDatabases& databases;
  bool pending = false;
  int cancelled = 0;
  void Insert() { pending = true; }
  void Post() {
    databases.Append("r");
    pending = false;
  }
  void Cancel() {
    if (pending) ++cancelled;
    pending = false;
  }
};

// A fresh scratch folder, settings built from it, a recording view, file-backed fake databases and
// a fixed clock. ran lists the step numbers in the order they started.
class Driver : public ::testing::Test {
 protected:
  // Sixteen steps that each write their number into the working file; `custom` replaces some.
  std::vector<Step> Steps(std::map<int, std::function<bool(ConversionRun&)>> custom = {}) {
    std::vector<Step> steps;
    for (int n = 1; n <= 16; ++n) {
      // A custom body replaces the default one. The default appends "S<n>;" to the working file
      // and succeeds.
      auto body = custom.count(n) ? custom[n] : [this, n](ConversionRun&) {
        databases.Append("S" + std::to_string(n) + ";");
        return true;
      };
      // The number is recorded before the body runs, so a step that throws or fails still shows in
      // ran.
      steps.push_back({n, [this, n, body](ConversionRun& run) {
                         ran.push_back(n);
                         return body(run);
                       }});
    }
    return steps;
  }

  RunOutcome Run(std::vector<Step> steps) {
    // run is kept as a member so that view callbacks can call RequestCancel on the run currently
    // executing. Each call replaces it.
    run = std::make_unique<ConversionRun>(settings, view, databases, std::move(steps), clock);
    return run->Execute();
  }

  // What every ending must leave: the old dossier as it was, no private folder, no stray file
  // beside the target, the wait cursor off, both databases closed.
  void ExpectCleanEnd() {
    EXPECT_EQ(read_file(scratch.old_dossier()), Scratch::kOldBytes);
    EXPECT_TRUE(scratch.temp_is_empty());
    EXPECT_EQ(view.cursor_depth, 0);
    // When closing is set to fail, a database left unclosed is accepted.
    for (const auto& o : databases.opened)
      EXPECT_TRUE(o->closed || databases.fail_close) << o->name;
  }

  // The template's bytes followed by "S1;S2;…S16;", which is the complete run's output.
  std::string Written() const {
    std::string all;
    for (int n = 1; n <= 16; ++n) all += "S" + std::to_string(n) + ";";
    return Scratch::kTemplateBytes + all;
  }

  Scratch scratch;
  conversion::run::RunSettings settings = scratch.settings();
  RecordingView view;
  FileDatabases databases;
  FixedClock clock;
  std::vector<int> ran;
  std::unique_ptr<ConversionRun> run;
};

TEST_F(Driver, CompleteRunPublishesTheWorkingFileAndLeavesNothingBehind) {
  const RunOutcome outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kSucceeded) << outcome.message;
  EXPECT_EQ(read_file(scratch.target()), Written());
  EXPECT_EQ(scratch.target_folder(), std::vector<std::string>{"Famille.tvd"});
  EXPECT_EQ(view.general_text, texts::kEndSucceeded);
  EXPECT_TRUE(view.step_text_cleared);
  std::vector<std::string> done;
  for (const auto& c : view.calls) {
    if (c.rfind("done", 0) == 0) done.push_back(c);
  }
  // One "done" at the start plus one per step: done 0 through done 16.
  ASSERT_EQ(done.size(), 17u);
  EXPECT_EQ(done.front(), "done 0");
  EXPECT_EQ(done.back(), "done 16");
  // The source was opened through a private copy, never at the user's path.
  const auto* source = databases.Find(conversion::run::kSourceDatabase);
  ASSERT_NE(source, nullptr);
  EXPECT_NE(source->file, scratch.old_dossier());
  EXPECT_EQ(source->file.filename(), scratch.old_dossier().filename());
  EXPECT_TRUE(databases.Find(conversion::run::kDestinationDatabase)->flushed);
  ExpectCleanEnd();
}

TEST_F(Driver, WorkspaceIsPrivateAndHoldsBothFiles) {
  fs::path working, old_copy;
  mode_t mode = 0;
  Run(Steps({{1, [&](ConversionRun&) {
                working = databases.Find(conversion::run::kDestinationDatabase)->file;
                old_copy = databases.Find(conversion::run::kSourceDatabase)->file;
                // Step 1 reads the folders of the open files. Only the permission bits are
                // compared.
                struct stat st {};
                ::stat(working.parent_path().c_str(), &st);
                mode = st.st_mode & 0777;
                return true;
              }}}));
  // The workspace is readable only by its owner. It sits directly in the temp folder and its name
  // starts with "Cv5". The old dossier's copy lies one folder below it.
  EXPECT_EQ(mode, 0700u);
  EXPECT_EQ(working.parent_path().parent_path(), scratch.temp());
  EXPECT_EQ(working.filename().string().substr(0, 3), "Cv5");
  EXPECT_EQ(old_copy.parent_path().parent_path(), working.parent_path());
  ExpectCleanEnd();
}

// Every way a run can fail after the steps started: nothing at the target (absent or the
// previous file), the later steps skipped, the end texts of a failed run.
TEST_F(Driver, FailuresLeaveTheTargetUntouched) {
  struct Case {
    const char* name;
    std::map<int, std::function<bool(ConversionRun&)>> steps;
    RunResult result;
    int failed_step;
    std::vector<int> ran;
    bool step_text_kept;
  };
  // fails ends its step with false and raises throws from it; both must end the run the same way.
  const auto fails = [](ConversionRun&) { return false; };
  const auto raises = [](ConversionRun&) -> bool {
    throw std::runtime_error("Error adding record - Native error: 10000");
  };
  std::vector<int> all(16);
  for (int i = 0; i < 16; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  // Step 1 returning false is a refusal of the old dossier rather than a failed step. ran shows
  // that the steps after the failing one never start.
  const std::vector<Case> cases = {
      {"step 5 fails", {{5, fails}}, RunResult::kStepFailed, 5, {1, 2, 3, 4, 5}, true},
      {"step 5 raises", {{5, raises}}, RunResult::kStepFailed, 5, {1, 2, 3, 4, 5}, true},
      {"step 1 refuses", {{1, fails}}, RunResult::kOldDossierRefused, 1, {1}, true},
      {"step 16 fails", {{16, fails}}, RunResult::kStepFailed, 16, all, true},
      {"rate missing",
       {{3, [](ConversionRun&) -> bool { throw conversion::run::RateMissing("USD", "EUR"); }}},
       RunResult::kRateMissing,
       3,
       {1, 2, 3},
       true},
  };
  // Each case runs with and without a previous file at the target. View, databases and ran are
  // reset for every pass, and the target is removed at the end so the next pass starts clean.
  for (const bool previous : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (previous ? ", previous target" : ", no target"));
      if (previous) write_file(scratch.target(), "previous");
      view = RecordingView();
      databases = FileDatabases();
      ran.clear();
      const RunOutcome outcome = Run(Steps(c.steps));
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_EQ(outcome.step, c.failed_step);
      EXPECT_EQ(ran, c.ran);
      EXPECT_EQ(view.general_text, texts::kEndFailed);
      // Every case keeps the step text after a failure, where the complete run and the cancelled
      // run clear it.
      EXPECT_EQ(view.step_text_cleared, !c.step_text_kept);
      if (previous) {
        EXPECT_EQ(read_file(scratch.target()), "previous");
      } else {
        EXPECT_FALSE(fs::exists(scratch.target()));
      }
      // Nothing is added beside the target: the folder holds the previous file or nothing.
      EXPECT_EQ(scratch.target_folder().size(), previous ? 1u : 0u);
      ExpectCleanEnd();
      fs::remove(scratch.target());
    }
  }
}

TEST_F(Driver, EscapedErrorKeepsItsTextAndRateMissingItsCurrencies) {
  RunOutcome outcome = Run(Steps(
      {{7, [](ConversionRun&) -> bool { throw std::runtime_error("Cannot retrieve record"); }}}));
  // The text of an escaped error is kept as thrown, and reported stays false for it.
  EXPECT_EQ(outcome.message, "Cannot retrieve record");
  EXPECT_FALSE(outcome.reported);
  view = RecordingView();
  outcome = Run(Steps(
      {{8, [](ConversionRun&) -> bool { throw conversion::run::RateMissing("CHF", "USD"); }}}));
  // RateMissing gives a French message with both currencies, in the order they were given.
  EXPECT_EQ(outcome.message, "Taux de change non trouvé CHF/USD");
}

TEST_F(Driver, CancellingAtStepThreeStopsAfterTheCurrentRecord) {
  int rows_written = 0;
  // The view calls on_messages while messages are processed. Once two rows are written,
  // cancellation is asked for.
  view.on_messages = [&] {
    if (rows_written == 2) run->RequestCancel();
  };
  const RunOutcome outcome =
      Run(Steps({{3, [&](ConversionRun& r) {
                    Rows source{5};
                    Inserts destination{databases};
                    copy_rows(r, conversion::run::step_info(3), source, "Changedv", destination,
                              [&] { ++rows_written; });
                    return true;
                  }}}));
  EXPECT_EQ(outcome.result, RunResult::kCancelled);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rows_written, 2);
  // The two rows are counted as written under the destination name passed to copy_rows and as read
  // under "Change". The run stopped after the current record, not in the middle of it.
  EXPECT_EQ(run->Counters().Of(3, "Changedv").written, 2);
  EXPECT_EQ(run->Counters().Of(3, "Change").read, 2);
  EXPECT_EQ(view.general_text, texts::kEndCancelled);
  EXPECT_TRUE(view.step_text_cleared);
  EXPECT_FALSE(fs::exists(scratch.target()));
  EXPECT_TRUE(scratch.target_folder().empty());
  ExpectCleanEnd();
}

TEST_F(Driver, AnsweringNoLetsTheRunContinue) {
  // Every cancel question is answered No. More than ten questions are asked, yet the run completes
  // and publishes the full output.
  view.cancel_answer = false;
  view.on_messages = [&] { run->RequestCancel(); };
  const RunOutcome outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kSucceeded);
  EXPECT_GT(view.cancel_questions, 10);
  EXPECT_EQ(read_file(scratch.target()), Written());
  ExpectCleanEnd();
}

TEST_F(Driver, ConfirmedCancellationStaysConfirmed) {
  // Yes once, then every later press: no new question, and a No could not clear it anyway.
  view.on_messages = [&] {
    run->RequestCancel();
    view.cancel_answer = false;
  };
  const RunOutcome outcome = Run(Steps());
  EXPECT_EQ(view.cancel_questions, 1);
  EXPECT_TRUE(run->Cancelled());
  EXPECT_EQ(outcome.result, RunResult::kCancelled);
  // The confirmation came during step 1, so step 2 never started.
  EXPECT_EQ(ran, std::vector<int>{1});
  ExpectCleanEnd();
}

TEST_F(Driver, ReadOnlyWorkingFileFailsTheRunWithoutRunningAStep) {
  // The working file is copied from the template, so the test expects a read-only template to make
  // that copy unwritable. The run must stop before any step and leave the previous target as it
  // was.
  ASSERT_FALSE(platform::set_read_only(scratch.template_file(), true));
  write_file(scratch.target(), "previous");
  const RunOutcome outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kDestinationReadOnly);
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("ne peut être ouvert qu'en lecture"), std::string::npos);
  EXPECT_EQ(view.general_text, texts::kEndFailed);
  EXPECT_EQ(read_file(scratch.target()), "previous");
  ExpectCleanEnd();
}

TEST_F(Driver, MissingTemplateOrUnreadableOrDamagedOldDossierIsReportedAndRunsNothing) {
  fs::remove(scratch.template_file());
  RunOutcome outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kTemplateCopyFailed);
  ASSERT_EQ(view.errors.size(), 1u);
  // Error texts are the instruction, then " | ", then the content; the part before the separator
  // is compared.
  EXPECT_EQ(view.errors[0].substr(0, view.errors[0].find(" | ")), texts::kCreateInstruction);
  EXPECT_TRUE(ran.empty());
  ExpectCleanEnd();

  write_file(scratch.template_file(), Scratch::kTemplateBytes);
  view = RecordingView();
  // Bytes that are not a database are refused without being reported, and the refusal carries the
  // engine's text.
  write_file(scratch.old_dossier(), "not a database");
  outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
  EXPECT_FALSE(outcome.reported);
  EXPECT_NE(outcome.message.find("not a database"), std::string::npos);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(scratch.temp_is_empty());

  // A missing old dossier is refused too, but this time the run reports it.
  fs::remove(scratch.old_dossier());
  view = RecordingView();
  outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
  EXPECT_TRUE(outcome.reported);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(scratch.temp_is_empty());

  // One the engine opens but the structural check finds damaged is not read at all.
  write_file(scratch.old_dossier(), "DB old dossier #damaged");
  view = RecordingView();
  outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
  EXPECT_TRUE(outcome.reported);
  EXPECT_NE(outcome.message.find("damaged: "), std::string::npos);
  ASSERT_EQ(view.errors.size(), 1u);
  // rfind from position 0 succeeds only at 0, so this checks that the error starts with the
  // instruction and the filled damaged-content text.
  EXPECT_EQ(view.errors[0].rfind(std::string(texts::kUnreadableInstruction) + " | " +
                                     texts::fill(texts::kOldDamagedContent,
                                                 scratch.old_dossier().string(), "damaged: "),
                                 0),
            0u)
      << view.errors[0];
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(fs::exists(scratch.target()));
  EXPECT_TRUE(scratch.temp_is_empty());
}

// Publishing fails at each of its own points (the target's folder is the fault plan's reach):
// writing the new file, syncing it, the rename and the folder sync after it.
TEST_F(Driver, PublishingFailuresLeaveThePreviousTarget) {
  using platform::IoKind;
  // The operation to fail and the index of its first failing call within the target's folder. The
  // folder sync is the second sync, so its index is 1.
  struct Case {
    const char* name;
    IoKind kind;
    long first;
  };
  for (const Case& c : {Case{"write", IoKind::write, 0}, Case{"sync", IoKind::sync, 0},
                        Case{"rename", IoKind::rename, 0}, Case{"folder sync", IoKind::sync, 1}}) {
    for (const bool previous : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (previous ? ", previous target" : ", no target"));
      if (previous) write_file(scratch.target(), "previous");
      view = RecordingView();
      databases = FileDatabases();
      RunOutcome outcome;
      {
        const platform::IoFaultScope faults(
            {c.kind, c.first, 1, ENOSPC, scratch.target().parent_path()});
        outcome = Run(Steps());
        EXPECT_EQ(faults.Failed(), 1);
      }
      EXPECT_EQ(outcome.result, RunResult::kPublishFailed);
      // ENOSPC is the injected error, and the message must say that the disk is full.
      EXPECT_NE(outcome.message.find("le disque est plein"), std::string::npos)
          << outcome.message;
      EXPECT_TRUE(outcome.reported);
      ASSERT_EQ(view.errors.size(), 1u);
      EXPECT_EQ(view.errors[0], std::string(texts::kCreateInstruction) +
                                    " | Impossible de créer le fichier de destination '" +
                                    scratch.target().string() + "'");
      EXPECT_EQ(view.general_text, texts::kEndFailed);
      if (previous) {
        EXPECT_EQ(read_file(scratch.target()), "previous");
      } else {
        EXPECT_FALSE(fs::exists(scratch.target()));
      }
      EXPECT_EQ(scratch.target_folder().size(), previous ? 1u : 0u);
      ExpectCleanEnd();
      fs::remove(scratch.target());
    }
  }
}

// Another program writes the target while the run goes on (another conversion publishing first,
// say): its file stays and the run says why.
TEST_F(Driver, TargetWrittenDuringTheRunIsNotReplaced) {
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "previous target" : "no target");
    if (previous) write_file(scratch.target(), "previous");
    view = RecordingView();
    databases = FileDatabases();
    // Step 5 writes the target the way another program would. The run must then leave that file in
    // place.
    const RunOutcome outcome = Run(Steps({{5, [&](ConversionRun&) {
                                            write_file(scratch.target(), "the other run's");
                                            return true;
                                          }}}));
    EXPECT_EQ(outcome.result, RunResult::kTargetChanged);
    EXPECT_TRUE(outcome.reported);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], std::string(texts::kCreateInstruction) + " | " +
                                  texts::fill(texts::kTargetChangedContent,
                                              scratch.target().string()));
    EXPECT_EQ(view.general_text, texts::kEndFailed);
    EXPECT_EQ(read_file(scratch.target()), "the other run's");
    // The folder still holds only the target, with no temporary file beside it.
    EXPECT_EQ(scratch.target_folder(), std::vector<std::string>{"Famille.tvd"});
    ExpectCleanEnd();
    fs::remove(scratch.target());
  }
}

TEST_F(Driver, FailingFlushFailsTheRunButNeverHidesTheFirstError) {
  // Every step succeeds but the flush fails. The run fails with step 0, and nothing is published.
  databases.fail_flush = true;
  RunOutcome outcome = Run(Steps());
  EXPECT_EQ(outcome.result, RunResult::kStepFailed);
  EXPECT_EQ(outcome.step, 0);
  EXPECT_NE(outcome.message.find("flush failed"), std::string::npos);
  EXPECT_EQ(view.general_text, texts::kEndFailed);
  EXPECT_FALSE(fs::exists(scratch.target()));
  ExpectCleanEnd();

  view = RecordingView();
  databases = FileDatabases();
  // Both fail from the step on (the old dossier's look before the steps closes it once).
  outcome = Run(Steps({{4, [this](ConversionRun&) -> bool {
                          databases.fail_flush = databases.fail_close = true;
                          throw std::runtime_error("first");
                        }}}));
  // The step's own error is the one kept, even though flushing and closing fail after it.
  EXPECT_EQ(outcome.message, "first");
  EXPECT_EQ(outcome.step, 4);
  EXPECT_FALSE(fs::exists(scratch.target()));
  ExpectCleanEnd();
}

// The second row's callback throws while an insert is pending. copy_rows must cancel that insert
// before the error goes on, so exactly one row is written.
TEST_F(Driver, RecordLoopCancelsThePendingRowOnError) {
  Inserts* seen = nullptr;
  const RunOutcome outcome = Run(Steps({{2, [&](ConversionRun& r) {
                                           Rows source{3};
                                           Inserts destination{databases};
                                           seen = &destination;
                                           int n = 0;
                                           try {
                                             copy_rows(r, conversion::run::step_info(2), source,
                                                       "Devise", destination, [&] {
                                                         if (++n == 2)
                                                           throw std::runtime_error("bad value");
                                                       });
                                           } catch (...) {
                                             EXPECT_EQ(destination.cancelled, 1);
                                             EXPECT_FALSE(destination.pending);
                                             throw;
                                           }
                                           return true;
                                         }}}));
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(outcome.result, RunResult::kStepFailed);
  EXPECT_EQ(outcome.message, "bad value");
  EXPECT_EQ(run->Counters().Of(2, "Devise").written, 1);
}

TEST_F(Driver, RecordLoopTakesThePausesAndPumpsOfItsStep) {
  // pause is the value each record is expected to record as a pause, and pumps is the number of
  // message passes inside the loop. With 19 rows on step 2 that is 19 pauses of 50 and 19 pumps.
  // On step 9 the same 19 rows get pauses but no pumps, and 250 rows get 2 pumps and no pauses.
  struct Case {
    int step;
    std::int64_t rows;
    int pause;  // per record, 0 for none
    int pumps;  // messages processed inside the loop
  };
  for (const Case& c :
       {Case{2, 19, 50, 19}, Case{2, 20, 5, 20}, Case{9, 19, 50, 0}, Case{9, 250, 0, 2},
        Case{8, 250, 0, 2}, Case{1, 25, 100, 25}, Case{4, 0, 0, 0}}) {
    SCOPED_TRACE("step " + std::to_string(c.step) + ", " + std::to_string(c.rows) + " rows");
    view = RecordingView();
    databases = FileDatabases();
    Run(Steps({{c.step, [&](ConversionRun& r) {
                  Rows source{c.rows};
                  Inserts destination{databases};
                  const int before = view.pumps;
                  copy_rows(r, conversion::run::step_info(c.step), source, "T", destination, [] {});
                  EXPECT_EQ(view.pumps - before, c.pumps);
                  return true;
                }}}));
    // One pause per row, each equal to the case's value, or none at all when pause is 0.
    EXPECT_EQ(view.pauses,
              std::vector<int>(static_cast<std::size_t>(c.pause ? c.rows : 0), c.pause));
  }
}

}  // namespace
