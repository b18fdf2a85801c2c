// The batch converter as a program: the bundled sample converted into a sound new dossier, and
// the exit statuses it gives a shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "conversion/mapping_inventory.h"
#include "conversion/run/step_table.h"
#include "conversion/steps/conversion_steps.h"
#include "tools/lib/database_dump.h"
#include "tools_test_support.h"

namespace {

namespace fs = std::filesystem;
using tools_test::Program;
using tools_test::ReadBytes;
using tools_test::RunProgram;

const std::string kSample = std::string(TVX_SOURCE_DIR) + "/samples/Famille.tvx";

// Single quotes keep a path with spaces as one shell argument.
std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

TEST(Tvx2tvd, ConvertsTheSampleIntoASoundDossier) {
  tools_test::TempDir dir("tvx2tvd_sample");
  const std::string target = dir.File("Famille.tvd");
  // Kept to prove the conversion leaves its source byte for byte as it was.
  const std::vector<char> before = ReadBytes(kSample);
  const std::string log = dir.File("log.txt");
  ASSERT_EQ(RunProgram(Program("tvx2tvd") + " " + quoted(kSample) + " " + quoted(target), log), 0)
      << std::string(ReadBytes(log).data(), ReadBytes(log).size());
  EXPECT_EQ(ReadBytes(kSample), before);
  EXPECT_EQ(RunProgram(Program("zdb") + " check " + quoted(target)), 0);

  // The header row, the counters once step 16 is in the run, and nothing else yet.
  const auto steps = conversion::steps::conversion_steps();
  // With step 16 in the run, Param is expected to hold 14 rows; without it, none.
  const bool counters =
      std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.number == 16; });
  // The tables of the other steps in the run, with those they write beside their main one,
  // are checked by the steps' own tests.
  std::set<std::string> methods;
  // Steps 2 to 15 name the methods whose destination tables are left to their own tests.
  for (const auto& s : steps) {
    if (s.number > 1 && s.number < 16) {
      methods.insert(std::string(conversion::run::step_info(s.number).method));
    }
  }
  // TraiteOperations also fills the tables mapped to TraiteVentilation, so those are skipped too.
  if (methods.count("TraiteOperations")) methods.insert("TraiteVentilation");
  std::set<std::string> filled;
  for (const conversion::TableMapping& loop : conversion::mapping_inventory()) {
    if (methods.count(loop.step)) filled.insert(loop.dest_table);
  }
  const tools::Json dump = tools::dump_database_json(target, {});
  for (const auto& [name, table] : dump.at("tables").items()) {
    if (filled.count(name)) continue;
    // Every remaining table: Dossier holds its one header row, Param 14 rows when the counters
    // step runs, all others are empty.
    const int expected = name == "Dossier" ? 1 : name == "Param" && counters ? 14 : 0;
    EXPECT_EQ(table.at("record_count").get<int>(), expected) << name;
  }
  const tools::Json dossier = dump.at("tables").at("Dossier").at("rows").at(0);
  EXPECT_EQ(dossier.at("Ver"), "09005");
  EXPECT_EQ(dossier.at("Type"), "S");
  const std::vector<char> said = ReadBytes(log);
  const std::string text(said.begin(), said.end());
  EXPECT_NE(text.find("Traitement terminé."), std::string::npos) << text;
}

// Statuses: 2 without arguments or onto an existing target, 3 for an input that is no dossier or
// is absent, 1 for an absent template, 0 on success.
TEST(Tvx2tvd, ExitStatusForEachEnding) {
  tools_test::TempDir dir("tvx2tvd_status");
  const std::string target = dir.File("Nouveau.tvd");
  const std::string tvx2tvd = Program("tvx2tvd") + " ";
  EXPECT_EQ(RunProgram(tvx2tvd), 2);
  { std::ofstream(dir.File("texte.tvx")) << "pas un dossier"; }
  EXPECT_EQ(RunProgram(tvx2tvd + quoted(dir.File("texte.tvx")) + " " + quoted(target)), 3);
  EXPECT_EQ(RunProgram(tvx2tvd + quoted(dir.File("absent.tvx")) + " " + quoted(target)), 3);
  EXPECT_EQ(RunProgram(tvx2tvd + quoted(kSample) + " " + quoted(target) + " --template " +
                       quoted(dir.File("absent.qzt"))),
            1);
  // None of the failed runs has left a target behind, so the next run starts from nothing.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(RunProgram(tvx2tvd + quoted(kSample) + " " + quoted(target)), 0);
  // A second run over the result is refused with 2 until --replace is given.
  EXPECT_EQ(RunProgram(tvx2tvd + quoted(kSample) + " " + quoted(target)), 2);
  EXPECT_EQ(RunProgram(tvx2tvd + quoted(kSample) + " " + quoted(target) + " --replace"), 0);
}

}  // namespace
