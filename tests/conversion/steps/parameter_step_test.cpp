// Step 16 through the engine: the counters in Param after a run, and a run whose template
// refuses one of them.
#include "conversion/steps/parameter_step.h"

#include <gtest/gtest.h>

#include <map>

#include "conversion/mapping_inventory.h"
#include "conversion/run/run_texts.h"
#include "engine_run_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::RunOutcome;
using conversion::run::RunResult;
using enginetest::dossier_row;
using enginetest::read_table;
using enginetest::Row;
namespace texts = conversion::run::texts;

using ParameterStep = enginetest::EngineRun;

// The run converts a dossier holding one row at version 550. Param is then read back from the
// target and must match parameter_rows() in size and in each code's label. Every counter must
// start at "0".
TEST_F(ParameterStep, ParamGetsTheFourteenCountersWithTheirLabels) {
  WriteOld({dossier_row("{A}", 550)});
  ASSERT_EQ(Run().result, RunResult::kSucceeded);
  const std::vector<Row> rows = read_table(scratch.target(), "Param");
  const auto& expected = conversion::parameter_rows();
  ASSERT_EQ(rows.size(), expected.size());
  ASSERT_EQ(expected.size(), 14u);
  // Labels are keyed by Code, so the order in which Param's rows come back does not have to follow
  // parameter_rows().
  std::map<std::string, std::string> labels;
  for (const Row& row : rows) {
    labels[row.at("Code")] = row.at("Lib");
    EXPECT_EQ(row.at("Vn1"), "0");
  }
  // labels[p.code] inserts an empty label for a code Param lacks, so a missing code fails as a
  // mismatch, with the code streamed as context.
  for (const auto& p : expected) EXPECT_EQ(labels[p.code], p.label) << p.code;
  // One label is checked literally, so its accented characters must come back unchanged from the
  // write and the read.
  EXPECT_EQ(labels["DER_CODE_ECRI"], "Dernier code écriture utilisé");
}

TEST_F(ParameterStep, AFailingParameterStatementFailsTheRun) {
  // A template that already holds one of the codes: the sixth statement is refused by the key.
  {
    // The template file is opened directly and one Param row is inserted before the run, so the
    // step later meets a code that already exists.
    vod::TVODDatabase database(nullptr, "dbTemplate");
    database.SetDatabaseName("dbnTemplate");
    database.SetDatabaseFileName(scratch.template_file().string());
    database.Open();
    vod::TVODTable param("tParam");
    param.SetDatabaseName("dbnTemplate");
    param.SetTableName("Param");
    param.Open();
    // Insert starts a new row, the fields are set, and Post writes it. Table and database are
    // closed before Run() opens the same file.
    param.Insert();
    param.FieldByName("Code").SetAsString("DER_CODE_COURS");
    param.FieldByName("Lib").SetAsString("Déjà là");
    param.FieldByName("Vn1").SetAsInteger(7);
    param.Post();
    param.Close();
    database.Close();
  }
  WriteOld({dossier_row("{A}", 550)});
  // The target already holds "previous". The check below shows that a failed run leaves an
  // existing target untouched.
  runtest::write_file(scratch.target(), "previous");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.result, RunResult::kStepFailed);
  // The failure is attributed to step 16, the step under test, and not to an earlier one.
  EXPECT_EQ(outcome.step, 16);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_EQ(view.general_text, texts::kEndFailed);
  EXPECT_EQ(runtest::read_file(scratch.target()), "previous");
  // Nothing must stay in the temporary area after the failed run.
  EXPECT_TRUE(scratch.temp_is_empty());
}

}  // namespace
