// Two tvx2tvd processes converting to one target at the same moment: the target ends as one
// whole result, and the run that lost says why with a non-zero status.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "conversion/run/run_texts.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/batch_converter.h"
#include "tools/lib/database_dump.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tools_test::Program;
using tools_test::ReadBytes;

const std::string kSample = std::string(TVX_SOURCE_DIR) + "/samples/Famille.tvx";

pid_t start(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text(const std::string& file) {
  const std::vector<char> bytes = ReadBytes(file);
  return {bytes.begin(), bytes.end()};
}

// Records per table: what tells one whole conversion of the sample from another or a mix.
std::map<std::string, int> record_counts(const std::string& file) {
  std::map<std::string, int> counts;
  const tools::Json dump = tools::dump_database_json(file, {});
  for (const auto& [name, table] : dump.at("tables").items()) {
    counts[name] = table.at("record_count").get<int>();
  }
  return counts;
}

TEST(Tvx2tvdTwoRuns, OneWholeResultAndTheLoserSaysWhy) {
  tools_test::TempDir dir("two_runs");
  fs::create_directories(dir.File("seul"));
  fs::create_directories(dir.File("cible"));
  const std::string alone = dir.File("seul/Famille.tvd");
  ASSERT_EQ(tools_test::RunProgram(Program("tvx2tvd") + " '" + kSample + "' '" + alone + "'"), 0);
  const std::map<std::string, int> expected = record_counts(alone);

  const std::string target = dir.File("cible/Famille.tvd");
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "previous target, both --replace" : "no target");
    if (previous) std::ofstream(target) << "previous";
    const std::string command = Program("tvx2tvd") + " '" + kSample + "' '" + target + "'" +
                                (previous ? " --replace" : "");
    const pid_t first = start(command + " >'" + dir.File("1.log") + "' 2>&1");
    const pid_t second = start(command + " >'" + dir.File("2.log") + "' 2>&1");
    const int status[] = {finish(first), finish(second)};
    const std::string said[] = {text(dir.File("1.log")), text(dir.File("2.log"))};

    ASSERT_TRUE((status[0] == 0) != (status[1] == 0))
        << status[0] << ' ' << status[1] << '\n' << said[0] << '\n' << said[1];
    const int loser = status[0] == 0 ? 1 : 0;
    // Normally the loser finds the winner's result when it publishes; had it started after the
    // winner published, it would have refused to start over an existing file.
    const bool changed = said[loser].find(conversion::run::texts::fill(
                             conversion::run::texts::kTargetChangedContent, target)) !=
                         std::string::npos;
    const bool refused = !previous && said[loser].find("existe déjà") != std::string::npos;
    EXPECT_TRUE(changed || refused) << said[loser];
    EXPECT_EQ(status[loser], changed ? tools::kExitFailed : tools::kExitUsage);

    EXPECT_EQ(tools_test::RunProgram(Program("zdb") + " check '" + target + "'"), 0);
    EXPECT_EQ(record_counts(target), expected);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.File("cible"))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Famille.tvd"});
    fs::remove(target);
  }
}

}  // namespace
