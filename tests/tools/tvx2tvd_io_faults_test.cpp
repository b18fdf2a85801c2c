// Whole conversions on a failing disk: tvx2tvd is run in this process while the platform's fault
// hook makes each write, sync, truncation and rename of the run fail in turn, and each read of the
// old dossier, with ENOSPC and with EIO, from that point on (a disk that filled up or died). Every
// time the run must end with a French message and a non-zero status, with the target and every
// other file of its folder as they were, the old dossier untouched and no temporary file left.
// A clean run first counts the points; the dossier is a small one, so that the walk stays short
// while every kind of point is met.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/run/run_texts.h"
#include "conversion/steps/conversion_steps.h"
#include "engine/storage/database_header.h"
#include "platform/io_faults.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/batch_converter.h"
#include "tools/lib/dossier_sample.h"

namespace {

namespace fs = std::filesystem;
namespace texts = conversion::run::texts;
using platform::IoFaultPlan;
using platform::IoFaultScope;
using platform::IoKind;

using Folder = std::map<std::string, std::vector<char>>;

Folder contents(const fs::path& folder) {
  Folder files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = tools_test::ReadBytes(entry.path().string());
  }
  return files;
}

void write_bytes(const fs::path& file, const std::vector<char>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const char* kind_name(IoKind kind) {
  switch (kind) {
    case IoKind::read:
      return "read";
    case IoKind::write:
      return "write";
    case IoKind::sync:
      return "sync";
    case IoKind::truncate:
      return "truncate";
    case IoKind::rename:
      return "rename";
  }
  return "?";
}

// The points a walk visits: all of them, or, past `most`, the first and last tenth of them whole
// (opening the files; closing and publishing) and an even spread of the rest.
std::vector<long> chosen_points(long points, long most) {
  std::vector<long> chosen;
  const long ends = most / 5;
  for (long point = 0; point < points; ++point) {
    const bool all = most <= 0 || points <= most;
    const long stride = all ? 1 : std::max(1L, (points - 2 * ends) / (most - 2 * ends));
    if (all || point < ends || point >= points - ends || (point - ends) % stride == 0) {
      chosen.push_back(point);
    }
  }
  return chosen;
}

class Tvx2tvdIoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    fs::create_directories(folder_);
    // The engine's own temporary files go where the run's workspace goes.
    const char* tmpdir = std::getenv("TMPDIR");
    saved_tmpdir_ = tmpdir ? tmpdir : "";
    had_tmpdir_ = tmpdir != nullptr;
    ::setenv("TMPDIR", temp_.c_str(), 1);

    tools::SampleOptions options;
    options.operations = 4;  // a row in every table: every step writes
    tools::write_sample(old_.string(), options);
    old_bytes_ = tools_test::ReadBytes(old_.string());
    write_bytes(target_, {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'});
    write_bytes(folder_ / "Notes.txt", {'n', 'o', 't', 'e', 's'});
  }
  void TearDown() override {
    if (had_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  struct Ending {
    int status = 0;
    std::string said;
  };

  Ending Convert() {
    std::ostringstream err;
    const std::string old = old_.string(), target = target_.string(), model = template_.string();
    std::vector<const char*> argv = {"tvx2tvd",    old.c_str(), target.c_str(),
                                     "--replace", "--template", model.c_str()};
    if (repair_) argv.push_back("--repair");
    const int status = tools::run_batch_converter(
        static_cast<int>(argv.size()), argv.data(),
        [this] {
          conversion::run::ConversionKit kit = conversion::steps::engine_kit();
          kit.settings.temp_folder = temp_;
          return kit;
        },
        tools::BatchConsole{err, false, nullptr});
    return {status, err.str()};
  }

  // The points of one kind a clean run meets within `reach`; the run publishes, so the folder
  // is put back afterwards.
  long CountPoints(IoKind kind, const fs::path& reach = {}) {
    const Folder before = contents(folder_);
    long points = 0;
    {
      const IoFaultScope scope({kind, -1, 1, EIO, reach});
      const Ending clean = Convert();
      EXPECT_EQ(clean.status, 0) << clean.said;
      points = scope.Counted(kind);
    }
    Restore(before);
    return points;
  }

  void Restore(const Folder& files) {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) write_bytes(folder_ / name, bytes);
    for (const auto& entry : fs::directory_iterator(temp_)) fs::remove_all(entry.path());
  }

  // Fails each point of `kind` in turn (at most about `most` of them, see chosen_points), from
  // that point on, with both errors; `from` and `span` limit the walk to part of the run.
  void Walk(IoKind kind, const fs::path& reach = {}, long most = 0, long from = 0,
            long span = -1) {
    const long points = CountPoints(kind, reach);
    ASSERT_GT(points, 0) << kind_name(kind);
    if (span < 0) span = points - from;
    ASSERT_LE(from + span, points) << kind_name(kind);
    std::vector<long> chosen = chosen_points(span, most);
    for (long& point : chosen) point += from;
    const auto started = std::chrono::steady_clock::now();
    for (const int error : {ENOSPC, EIO}) {
      for (const long point : chosen) {
        ExpectFailureChangesNothing({kind, point, -1, error, reach});
        if (HasFailure()) return;  // one point's story is enough to read
      }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cout << kind_name(kind) << ": " << chosen.size() << " of " << points << " points, "
              << 2 * chosen.size() << " runs in " << took.count() << " ms" << std::endl;
  }

  void ExpectFailureChangesNothing(const IoFaultPlan& plan) {
    SCOPED_TRACE(std::string(kind_name(plan.kind)) + " #" + std::to_string(plan.first) +
                 (plan.error == ENOSPC ? " ENOSPC" : " EIO"));
    const Folder before = contents(folder_);
    Ending ending;
    {
      const IoFaultScope scope(plan);
      ending = Convert();
      EXPECT_GE(scope.Failed(), 1) << "the point was not reached";
    }
    EXPECT_NE(ending.status, 0) << ending.said;
    const bool french = ending.said.find(texts::kEndFailed) != std::string::npos ||
                        ending.said.find(texts::kCreateInstruction) != std::string::npos ||
                        ending.said.find(texts::kUnreadableInstruction) != std::string::npos;
    EXPECT_TRUE(french) << ending.said;
    EXPECT_EQ(ending.said.find("Nouveau dossier :"), std::string::npos) << ending.said;
    EXPECT_EQ(contents(folder_), before);
    EXPECT_EQ(tools_test::ReadBytes(old_.string()), old_bytes_);
    EXPECT_TRUE(fs::is_empty(temp_));
    Restore(before);
  }

  tools_test::TempDir dir_{"io_faults"};
  fs::path temp_ = dir_.File("tmp");
  fs::path folder_ = dir_.File("cible");
  fs::path old_ = dir_.File("Famille.tvx");
  fs::path target_ = folder_ / "Famille.tvd";
  fs::path template_ = fs::path(TVX_BINARY_DIR) / "bin" / "ConvTvx2Qztv.qzt";
  std::vector<char> old_bytes_;
  bool repair_ = false;
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

// The engine writes pages at every commit: hundreds of points, of which a spread is walked.
TEST_F(Tvx2tvdIoFaults, Writes) { Walk(IoKind::write, {}, 40); }
TEST_F(Tvx2tvdIoFaults, EverySync) { Walk(IoKind::sync); }
TEST_F(Tvx2tvdIoFaults, EveryTruncation) { Walk(IoKind::truncate); }
TEST_F(Tvx2tvdIoFaults, EveryRename) { Walk(IoKind::rename); }
TEST_F(Tvx2tvdIoFaults, EveryReadOfTheOldDossier) { Walk(IoKind::read, old_); }

// With no previous target, publishing takes the name instead of swapping it: its points again,
// and the target must stay absent.
TEST_F(Tvx2tvdIoFaults, PublishingWithoutPreviousTarget) {
  fs::remove(target_);
  for (const IoKind kind : {IoKind::write, IoKind::sync, IoKind::rename}) Walk(kind, folder_);
  EXPECT_FALSE(fs::exists(target_));
}

// The target's disk is full from its first write on, the temporary folder's is not.
TEST_F(Tvx2tvdIoFaults, TargetOnAFullDisk) {
  const Folder before = contents(folder_);
  Ending ending;
  {
    const IoFaultScope scope({IoKind::write, 0, -1, ENOSPC, folder_});
    ending = Convert();
  }
  EXPECT_EQ(ending.status, tools::kExitFailed);
  EXPECT_NE(ending.said.find(texts::fill(texts::kCreateContent, target_.string())),
            std::string::npos)
      << ending.said;
  EXPECT_NE(ending.said.find("le disque est plein"), std::string::npos) << ending.said;
  EXPECT_EQ(contents(folder_), before);
  EXPECT_TRUE(fs::is_empty(temp_));
}

// A dossier not closed cleanly, repaired (--repair) on the private copy: the points of the
// repair's rebuild (its new file, its sync, its swap into place and the folder's sync) fail in
// turn. They are the points a repaired run meets beyond a run of the same dossier closed
// cleanly; they begin where a run that refuses the repair stops.
TEST_F(Tvx2tvdIoFaults, ARepairOnThePrivateCopy) {
  for (const IoKind kind : {IoKind::write, IoKind::sync, IoKind::truncate, IoKind::rename}) {
    SCOPED_TRACE(kind_name(kind));
    const long clean = CountPoints(kind);
    tools_test::Patch(old_.string(), vod::TVODDBHeader::kWriteChangesStateOffset,
                      {vod::kChangesWriting});
    old_bytes_ = tools_test::ReadBytes(old_.string());
    long before = 0;
    {
      const Folder folder = contents(folder_);
      const IoFaultScope count({kind, -1, 1, EIO, {}});
      EXPECT_NE(Convert().status, 0) << "without --repair the dossier is refused";
      before = count.Counted(kind);
      Restore(folder);
    }
    repair_ = true;
    const long repaired = CountPoints(kind);
    std::cout << kind_name(kind) << ": " << repaired - clean << " points of the repair from #"
              << before << std::endl;
    ASSERT_GT(repaired, clean);
    Walk(kind, {}, 20, before, repaired - clean);
    repair_ = false;
    tools_test::Patch(old_.string(), vod::TVODDBHeader::kWriteChangesStateOffset,
                      {vod::kChangesWritten});
    if (HasFailure()) return;
  }
}

}  // namespace
