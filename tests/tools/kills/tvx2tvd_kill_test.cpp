// tvx2tvd killed (SIGKILL) at random moments of a whole conversion, publishing included.
// After each kill the target is the previous file byte for byte or a complete new dossier that
// the structural check accepts, the old dossier is unchanged, and what the run left (its
// workspace, a passing name beside the target) is exactly what the next run removes on its way
// in; at the end a new run converts as if nothing had happened and leaves nothing.
// TVX_KILL_OPERATIONS, TVX_KILL_COUNT and TVX_KILL_SEED set the dossier's size, the number of
// kills and the seed of the moments (scripts/tvx2tvd-kills.sh: 20,000 and 200 on the release
// build); ctest runs a small configuration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion/run/workspace.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tools_test::Program;
using tools_test::ReadBytes;
using tools_test::RunProgram;

long long setting(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoll(value) : fallback;
}

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

// tvx2tvd OLD TARGET --replace in a child process, its output in `log`, its temporary folder
// `temp`.
pid_t start_conversion(const std::string& old, const std::string& target, const std::string& log,
                       const std::string& temp) {
  std::vector<std::string> env{"TMPDIR=" + temp};
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = Program("tvx2tvd"), o = old, t = target, replace = "--replace";
  char* argv[] = {program.data(), o.data(), t.data(), replace.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
  return pid;
}

void write_bytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Names in a folder other than those listed.
std::vector<std::string> others_in(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
  }
  return names;
}

// A name the publishing gives its new file beside the target ("Cv5….tmp").
bool is_publish_file(const std::string& name) {
  return name.rfind("Cv5", 0) == 0 && name.size() > 7 && name.ends_with(".tmp");
}

// Whether the run is publishing: it holds a file in the target's folder, one without a name
// ("/folder/#inode (deleted)") or a passing name.
bool publishing(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = folder.string() + "/";
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string held = fs::read_symlink(it->path(), ec).string();
    if (ec || held.rfind(prefix, 0) != 0) continue;
    const std::string name = held.substr(prefix.size());
    if (name.starts_with("#") || is_publish_file(name)) return true;
  }
  return false;
}

// The step the run had reached, from its output ("[n/16] …" one line per step), or 17 once the
// steps were over.
int reached_step(const std::string& log) {
  const std::vector<char> bytes = ReadBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  if (text.find("Traitement terminé.") != std::string::npos) return 17;
  const std::size_t at = text.rfind("\n[");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 2);
}

struct Outcome {
  bool finished = false;  // exited by itself before the kill came
  int status = 0;
  bool publishing = false;  // the publishing had begun (its new file was seen) before the end
  double seconds = 0;
};

TEST(Tvx2tvdKills, KilledRunsLeaveThePreviousFileOrACompleteDossier) {
  const long long operations = setting("TVX_KILL_OPERATIONS", 300);
  const long long kills = setting("TVX_KILL_COUNT", 16);
  const unsigned seed = static_cast<unsigned>(setting("TVX_KILL_SEED", std::random_device{}()));
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  tools_test::TempDir dir("tvx2tvd_kills");
  const fs::path user = dir.File("user"), temp = dir.File("tmp");
  fs::create_directories(user);
  fs::create_directories(temp);
  const fs::path user_folder = fs::canonical(user);
  const std::string old = (user / "Comptes.tvx").string(), target = (user / "Comptes.tvd").string();
  const std::string log = dir.File("log.txt");

  // The previous file: what an earlier conversion (of a dossier holding only its header) left.
  const std::string first = dir.File("Premier.tvx");
  ASSERT_EQ(RunProgram(Program("tvx-sample") + " " + quoted(first) + " --operations 0"), 0);
  ASSERT_EQ(RunProgram(Program("tvx2tvd") + " " + quoted(first) + " " + quoted(target)), 0);
  const std::vector<char> previous = ReadBytes(target);
  ASSERT_EQ(RunProgram(Program("tvx-sample") + " " + quoted(old) + " --seed 23 --operations " +
                       std::to_string(operations)),
            0);
  const std::vector<char> old_bytes = ReadBytes(old);
  const std::vector<std::string> known{"Comptes.tvx", "Comptes.tvd"};

  // Runs one conversion, killing it `at` after its start, or `after_publish_starts` after its
  // publishing began; the clean run waits for neither.
  const auto convert = [&](std::optional<Clock::duration> at,
                           std::optional<Clock::duration> after_publish_starts) {
    Outcome run;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> publish_seen, published;
    const pid_t pid = start_conversion(old, target, log, temp.string());
    for (;;) {
      if (::waitpid(pid, &run.status, WNOHANG) == pid) {
        run.finished = true;
        break;
      }
      const Clock::time_point now = Clock::now();
      if (!publish_seen) {
        if (publishing(pid, user_folder)) publish_seen = now;
      } else if (!published && !publishing(pid, user_folder)) {
        published = now;
      }
      if ((at && now - start >= *at) ||
          (after_publish_starts && publish_seen && now - *publish_seen >= *after_publish_starts)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
        run.publishing = publish_seen.has_value();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // How long the publishing held its new file (to the end when its end was not seen).
    const Clock::duration standing =
        publish_seen ? published.value_or(Clock::now()) - *publish_seen : Clock::duration{};
    return std::make_pair(run, standing);
  };

  // The clean run: its length spreads the kills, the time its publishing holds its new file
  // spreads the kills of publishing, its result is the complete dossier.
  const auto [clean, publish_length] = convert(std::nullopt, std::nullopt);
  ASSERT_TRUE(clean.finished && WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0)
      << "status " << clean.status;
  const tools::CheckResult complete = tools::CheckDatabase(target);
  ASSERT_EQ(complete.Problems, std::vector<std::string>{});
  const Clock::duration length =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clean.seconds));

  int kept = 0, replaced = 0, finished = 0, in_publishing = 0;
  std::map<int, int> by_step;
  std::size_t workspaces = 0, passing_names = 0;
  for (long long kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    write_bytes(target, previous);
    // What the kill before left goes as the next run removes it on its way in (the last kill's
    // stays for the next real run to meet).
    conversion::run::Workspace::RemoveLeftovers(temp);
    ASSERT_EQ(others_in(temp, {}), std::vector<std::string>{});
    ASSERT_EQ(others_in(user, known), std::vector<std::string>{});
    // One kill in four waits for the publishing and falls while it holds its new file, or just
    // after; the others fall anywhere in the run's length.
    Outcome run;
    if (kill % 4 == 3) {
      auto within = std::uniform_int_distribution<long long>(
          0, std::chrono::duration_cast<std::chrono::microseconds>(publish_length).count() * 6 / 5);
      run = convert(std::nullopt, std::chrono::microseconds(within(random))).first;
    } else {
      auto within = std::uniform_int_distribution<long long>(
          0, std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 21 / 20);
      run = convert(std::chrono::microseconds(within(random)), std::nullopt).first;
    }
    if (run.finished) {
      ++finished;
      ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    } else {
      ++by_step[reached_step(log)];
      in_publishing += run.publishing ? 1 : 0;
    }

    ASSERT_EQ(ReadBytes(old), old_bytes) << "the old dossier changed";
    const bool kept_previous = ReadBytes(target) == previous;
    std::printf(
        "kill %lld at %.3f s: %s, target %s\n", kill, run.seconds,
        run.finished ? "finished first" : ("step " + std::to_string(reached_step(log))).c_str(),
        kept_previous ? "kept" : "replaced");
    std::fflush(stdout);
    if (kept_previous) {
      ++kept;
    } else {
      ++replaced;
      const tools::CheckResult result = tools::CheckDatabase(target);
      ASSERT_EQ(result.Problems, std::vector<std::string>{});
      ASSERT_EQ(result.TableCount, complete.TableCount);
      ASSERT_EQ(result.RecordCount, complete.RecordCount) << "an incomplete dossier published";
    }
    // Nothing else appears beside the user's files but a passing name of the publishing.
    for (const std::string& name : others_in(user, known)) {
      EXPECT_TRUE(is_publish_file(name)) << name;
      ++passing_names;
    }
    workspaces += others_in(temp, {}).size();
  }

  // What the last kill left does not stand in the way of the next run, which removes it.
  const Outcome next = convert(std::nullopt, std::nullopt).first;
  ASSERT_TRUE(next.finished && WIFEXITED(next.status) && WEXITSTATUS(next.status) == 0);
  const tools::CheckResult result = tools::CheckDatabase(target);
  EXPECT_EQ(result.Problems, std::vector<std::string>{});
  EXPECT_EQ(result.RecordCount, complete.RecordCount);
  EXPECT_EQ(others_in(temp, {}), std::vector<std::string>{});
  EXPECT_EQ(others_in(user, known), std::vector<std::string>{});

  std::string steps;
  for (const auto& [step, count] : by_step) {
    steps += (step == 17 ? std::string("after the steps") : "step " + std::to_string(step)) + ": " +
             std::to_string(count) + ", ";
  }
  std::printf(
      "%lld operations, clean run %.2f s (publishing held its new file %.3f s), %lld kills (seed "
      "%u): target kept "
      "%d, replaced %d, run finished first %d; killed once publishing had begun %d; by step "
      "reached: %s"
      "passing names left beside the target %zu, workspaces left %zu (all removed)\n",
      operations, clean.seconds, std::chrono::duration<double>(publish_length).count(), kills, seed,
      kept, replaced, finished, in_publishing, steps.c_str(), passing_names, workspaces);
  // The moments must really have covered the publishing.
  EXPECT_GT(in_publishing, 0);
}

}  // namespace
