// Step 1 through the engine: an old dossier written with the declared old schema, the template
// the build writes, and the new dossier read back through the datasets.
#include "conversion/steps/dossier_step.h"

#include <gtest/gtest.h>

#include "conversion/run/run_texts.h"
#include "engine_run_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::RunOutcome;
using conversion::run::RunResult;
using enginetest::dossier_row;
using enginetest::read_table;
using tools::Json;
using enginetest::Row;
namespace texts = conversion::run::texts;

using DossierStep = enginetest::EngineRun;

// Runs the dossier step through the engine: each test writes an old dossier with WriteOld, runs
// the conversion steps with Run, then checks the outcome, what the recording view collected and
// whether a target file exists. Run replaces the view before each run, so a test that runs several
// times sees only the latest run's errors. The header test reads the new Dossier table back with
// read_table, where NULL reads as "<null>".
TEST_F(DossierStep, OnlyVersion550IsAccepted) {
  // Versions just below and just above 550 must both be refused and 550 accepted; each pass writes
  // a one-row Dossier table and runs again.
  for (const int version : {549, 551, 550}) {
    SCOPED_TRACE(version);
    WriteOld({dossier_row("{A}", version)});
    const RunOutcome outcome = Run();
    if (version == 550) {
      EXPECT_EQ(outcome.result, RunResult::kSucceeded) << outcome.message;
      EXPECT_TRUE(view.errors.empty());
      continue;
    }
    EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
    EXPECT_TRUE(outcome.reported);
    // A refusal shows exactly one error: the instruction text and the content text joined by " |
    // ".
    EXPECT_EQ(view.errors, std::vector<std::string>{std::string(texts::kVersionInstruction) +
                                                    " | " + std::string(texts::kVersionContent)});
    EXPECT_EQ(view.general_text, texts::kEndFailed);
    EXPECT_FALSE(fs::exists(scratch.target()));
  }
}

TEST_F(DossierStep, EmptyDossierTableIsRefusedAndAFileWithoutItIsNotADossier) {
  WriteOld({});
  RunOutcome outcome = Run();
  EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
  // An empty Dossier table is refused and reported with a single error.
  EXPECT_EQ(view.errors.size(), 1u);

  {
    // The block closes the writer before the run. A file holding only the Tiers table is refused
    // too, but nothing reaches the view; the reason is in the outcome's message alone.
    tools::DatabaseWriter other(scratch.old_dossier().string());
    other.create_table(*conversion::old_dossier_schema().table("Tiers"));
  }
  outcome = Run();
  EXPECT_EQ(outcome.result, RunResult::kOldDossierRefused);
  EXPECT_FALSE(outcome.reported);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_FALSE(fs::exists(scratch.target()));
  EXPECT_TRUE(scratch.temp_is_empty());
}

TEST_F(DossierStep, HeaderRowsAreMappedOnePerSourceRow) {
  Json nameless = dossier_row("{B}", 549);  // only the first row's version decides
  nameless["Nom"] = nullptr;
  nameless["Prenom"] = "Zoé";
  // The old file's bytes are captured right after writing, so the run can be checked to leave the
  // old dossier byte for byte unchanged.
  const std::string before = [&] {
    WriteOld({dossier_row("{A}", 550), nameless});
    return runtest::read_file(scratch.old_dossier());
  }();
  const RunOutcome outcome = Run();
  ASSERT_EQ(outcome.result, RunResult::kSucceeded) << outcome.message;
  EXPECT_EQ(runtest::read_file(scratch.old_dossier()), before);

  const std::vector<Row> rows = read_table(scratch.target(), "Dossier");
  ASSERT_EQ(rows.size(), 2u);
  // The rows can come back in either order, so each one is picked by its ID.
  const Row& first = rows[0].at("ID") == "{A}" ? rows[0] : rows[1];
  const Row& second = rows[0].at("ID") == "{A}" ? rows[1] : rows[0];
  EXPECT_EQ(first.at("Nom"), "Martin");
  EXPECT_EQ(first.at("Prenom"), "Élise");
  // Lib is Prenom, a space, then Nom: "Élise" + " " + "Martin".
  EXPECT_EQ(first.at("Lib"), "Élise Martin");
  EXPECT_EQ(first.at("Adr1"), "3 rue des Lilas");
  EXPECT_EQ(first.at("Adr2"), "<null>");
  EXPECT_EQ(first.at("Cp"), "69003");
  EXPECT_EQ(first.at("Ville"), "Lyon");
  EXPECT_EQ(first.at("Rmq"), "Comptes de la famille");
  EXPECT_EQ(first.at("Devise"), "EUR");
  EXPECT_EQ(first.at("Ver"), "09005");
  EXPECT_EQ(first.at("Type"), "S");
  for (const char* null_field : {"Tel", "Period", "DtTransiEuro", "DtPassEuro", "DtSvg"}) {
    EXPECT_EQ(first.at(null_field), "<null>") << null_field;
  }
  for (const char* zero : {"TmpOuv", "NbOuv", "NbSvg", "Comp", "Util", "SavRepair"}) {
    EXPECT_EQ(first.at(zero), "0") << zero;
  }
  for (const char* one : {"SavRecalc", "SavReactu", "SavCompact", "SavInitPtr"}) {
    EXPECT_EQ(first.at(one), "1") << one;
  }
  EXPECT_NE(first.at("DtCreat"), "<null>");
  EXPECT_EQ(first.at("DtCreat"), first.at("DtModif"));  // the fixed clock
  // A NULL surname: "X" in Nom, but Lib is built from the source values.
  EXPECT_EQ(second.at("Nom"), "X");
  // With Nom NULL in the source, Lib is "Zoé" followed by the space and nothing after it.
  EXPECT_EQ(second.at("Lib"), "Zoé ");
  EXPECT_EQ(view.general_text, texts::kEndSucceeded);
}

}  // namespace
