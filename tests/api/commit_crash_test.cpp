// A process killed in the middle of a commit: the next open must ask for a repair, or find the
// file sound holding every committed row and nothing half made; the repair then gives back every
// committed row. The child writes one byte per system call, so that nearly all its time is spent
// inside commits and the kill lands there (mid-page, mid-header) rather than between them.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "engine/api/diagnostics/database_check.h"
#include "platform/file.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using storage_test::ReadAll;
using storage_test::WriteAll;

constexpr int kCommittedBefore = 20;
constexpr int kKills = 12;

class CommitCrashTest : public api_test::ApiTest {
 protected:
  // The child: one row per commit from `first` on, each code sent to `out` once its Post (and
  // so its commit) returned. Never returns; the parent kills it.
  [[noreturn]] void CommitForever(int first, int out) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
      FDatabase->Open();
      auto faults = std::make_shared<platform::FileFaults>();
      faults->max_chunk = 1;
      FDatabase->Handle()->DatabaseData().PageManager().DatabaseFile().SetFaults(faults);
      auto table = OpsTable();
      table->Open();
      for (int code = first;; ++code) {
        Insert(*table, code);
        if (::write(out, &code, sizeof code) != sizeof code) ::_exit(2);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    ::_exit(3);
  }

  // A row touching a record page, both indexes and blob pages.
  static void Insert(TVODTable& table, int code) {
    table.Insert();
    table.FieldByName("Code").SetAsInteger(code);
    table.FieldByName("Libelle").SetAsString("L" + std::to_string(code));
    std::string note(300 + code % 7, ' ');
    std::minstd_rand letters(code);  // text that does not shrink to nothing when compressed
    for (char& c : note) c = static_cast<char>('a' + letters() % 26);
    table.FieldByName("Note").SetAsString(note);
    table.Post();
  }

  std::vector<int64_t> Codes() {
    auto table = OpsTable();
    table->Open();
    return CodesInOrder(*table);
  }

  static std::vector<int64_t> OneTo(int64_t n) {
    std::vector<int64_t> codes;
    for (int64_t c = 1; c <= n; ++c) codes.push_back(c);
    return codes;
  }
};

TEST_F(CommitCrashTest, AKillInsideACommitIsSeenAtTheNextOpenAndTheRepairKeepsEveryCommittedRow) {
  {
    auto table = OpsTable();
    table->Open();
    for (int code = 1; code <= kCommittedBefore; ++code) Insert(*table, code);
  }
  FDatabase->Close();
  const std::vector<uint8_t> before = ReadAll(FPath);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  int repairsAsked = 0;
  bool asked = false;  // the open found the file needing a repair (and was told not to)
  FDatabase->OnNeedRepair = [&asked](TVODDatabase&) {
    asked = true;
    return false;
  };
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    WriteAll(FPath, before);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      CommitForever(kCommittedBefore + 1, fds[1]);
    }
    ::close(fds[1]);
    // Some commits go through, then the kill comes at a moment of the next ones.
    const int wanted = std::uniform_int_distribution<int>(1, 4)(random);
    int last = kCommittedBefore, code = 0, seen = 0;
    while (seen < wanted && ::read(fds[0], &code, sizeof code) == sizeof code) {
      last = code;
      ++seen;
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    ::kill(child, SIGKILL);
    while (::read(fds[0], &code, sizeof code) == sizeof code) last = code;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    ASSERT_GT(last, kCommittedBefore) << "no commit went through before the kill";

    asked = false;
    FDatabase->Open();
    FDatabase->Close();
    if (!asked) {
      // Read as sound: then it must be, with the committed rows and at most the one the kill
      // interrupted after its commit.
      EXPECT_EQ(inspect::CheckDatabase(FPath).Problems, std::vector<std::string>{});
      const std::vector<int64_t> codes = Codes();
      EXPECT_TRUE(codes == OneTo(last) || codes == OneTo(last + 1)) << "last committed " << last;
      FDatabase->Close();
      continue;
    }
    ++repairsAsked;
    FDatabase->RepairDatabase();
    EXPECT_EQ(inspect::CheckDatabase(FPath).Problems, std::vector<std::string>{});
    const std::vector<int64_t> codes = Codes();
    FDatabase->Close();
    // Every committed row comes back. The interrupted one may too, and, its record torn
    // mid-page, with bytes that never were a row (a code of 0): the rebuild cannot tell.
    for (int64_t committed = 1; committed <= last; ++committed) {
      EXPECT_NE(std::find(codes.begin(), codes.end(), committed), codes.end())
          << "committed row " << committed << " lost: " << ::testing::PrintToString(codes);
    }
    EXPECT_LE(codes.size(), static_cast<size_t>(last) + 1) << ::testing::PrintToString(codes);
    std::error_code ec;
    std::filesystem::remove(FDatabase->RepairBackupFileName(), ec);
  }
  FDatabase->OnNeedRepair = nullptr;
  std::printf("%d of %d kills left a commit to repair (seed %u)\n", repairsAsked, kKills, seed);
  // One byte per system call keeps the child inside commits nearly all the time: kills that
  // never met one would mean the test no longer shows what it is for.
  EXPECT_GE(repairsAsked, kKills / 4);
}

}  // namespace
