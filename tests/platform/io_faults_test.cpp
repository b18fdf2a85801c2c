// The process-wide fault hook, and the path operations publishing is built on: copying, stamps,
// swapping two names, files without a name, the folder lock.
#include "platform/io_faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "platform/folder_lock.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::FileAccess;
using platform::FileShare;
using platform::IoFaultPlan;
using platform::IoFaultScope;
using platform::IoKind;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class IoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("io_faults_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "inner");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  File Open(const fs::path& path) {
    std::error_code ec;
    File f = File::create_always(path, ec);
    EXPECT_FALSE(ec) << ec.message();
    return f;
  }

  fs::path dir_;
};

std::error_code write_one(File& f, uint64_t at) {
  const char c = 'x';
  return f.write_at(at, &c, 1);
}

// The plan counts operations of every handle, fails from the chosen one on, and only within
// its reach; handles opened before it was armed are not its business.
TEST_F(IoFaults, FailsTheChosenOperationsOfEveryHandleWithinReach) {
  File before = Open(dir_ / "before");
  struct Case {
    const char* name;
    long first, count;
    std::vector<bool> fails;  // for six writes alternating between two files
  };
  for (const Case& c : {Case{"third only", 2, 1, {0, 0, 1, 0, 0, 0}},
                        Case{"from the fourth on", 3, -1, {0, 0, 0, 1, 1, 1}},
                        Case{"counting only", -1, 1, {0, 0, 0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    const IoFaultScope scope({IoKind::write, c.first, c.count, ENOSPC, dir_ / "inner"});
    File a = Open(dir_ / "inner" / "a");
    File b = Open(dir_ / "inner" / "b");
    File outside = Open(dir_ / "outside");
    for (std::size_t i = 0; i < c.fails.size(); ++i) {
      const std::error_code ec = write_one(i % 2 ? b : a, i);
      EXPECT_EQ(ec, c.fails[i] ? std::make_error_code(std::errc::no_space_on_device)
                               : std::error_code())
          << i;
      EXPECT_FALSE(write_one(outside, i));
      EXPECT_FALSE(write_one(before, i));
    }
    EXPECT_EQ(scope.Counted(IoKind::write), 6);
    EXPECT_EQ(scope.Counted(IoKind::read), 0);
    // Once the scope is gone nothing fails any more.
  }
  File a = Open(dir_ / "inner" / "a");
  EXPECT_FALSE(write_one(a, 0));
  EXPECT_THROW(
      {
        const IoFaultScope one({});
        const IoFaultScope two({});
      },
      std::logic_error);
}

TEST_F(IoFaults, EachKindHasItsPoints) {
  const fs::path file = dir_ / "inner" / "f";
  const fs::path other = dir_ / "inner" / "g";
  write_file(other, "g");
  {
    const IoFaultScope scope({IoKind::read, -1, 1, EIO, dir_ / "inner"});
    File f = Open(file);
    char c = 0;
    std::size_t done = 0;
    EXPECT_FALSE(f.read_at(0, &c, 1, done));
    EXPECT_FALSE(f.set_size(10));
    EXPECT_FALSE(f.flush());
    EXPECT_FALSE(f.close());
    EXPECT_FALSE(platform::sync_folder(dir_ / "inner"));
    EXPECT_FALSE(platform::sync_folder(dir_));  // outside the reach
    EXPECT_FALSE(platform::exchange_files(file, other));
    EXPECT_FALSE(platform::replace_file(other, file));
    EXPECT_FALSE(platform::rename_file(file, dir_ / "inner" / "h"));
    EXPECT_EQ(scope.Counted(IoKind::read), 1);
    EXPECT_EQ(scope.Counted(IoKind::truncate), 1);
    EXPECT_EQ(scope.Counted(IoKind::sync), 2);
    EXPECT_EQ(scope.Counted(IoKind::rename), 3);
  }
  for (const IoKind kind : {IoKind::truncate, IoKind::sync, IoKind::rename}) {
    const IoFaultScope scope({kind, 0, 1, EIO, {}});
    File f = Open(dir_ / "k");
    const std::error_code ec = kind == IoKind::truncate ? f.set_size(3)
                               : kind == IoKind::sync   ? platform::sync_folder(dir_)
                                                        : platform::replace_file(dir_ / "k", dir_ / "l");
    EXPECT_EQ(ec, std::make_error_code(std::errc::io_error)) << static_cast<int>(kind);
  }
  EXPECT_TRUE(fs::exists(dir_ / "k"));  // the failed rename did not happen
}

// A sync that failed once fails for the rest of the handle's life: the pages it could not
// write may be gone, and a later success would hide it.
TEST_F(IoFaults, FailedSyncIsNeverFollowedBySuccess) {
  File f = Open(dir_ / "f");
  {
    const IoFaultScope scope({IoKind::sync, 0, 1, EIO, {}});
    File g = Open(dir_ / "g");
    EXPECT_EQ(g.flush(), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(g.flush(), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(scope.Counted(IoKind::sync), 1);
    File moved = std::move(g);
    EXPECT_EQ(moved.flush(), std::make_error_code(std::errc::io_error));
  }
  EXPECT_FALSE(f.flush());
}

TEST_F(IoFaults, CopyFileMovesEveryByteOrLeavesNothing) {
  const fs::path from = dir_ / "from";
  const fs::path to = dir_ / "to";
  std::string bytes;
  for (int i = 0; i < 2'500'000; ++i) bytes += static_cast<char>(i * 7 + i / 1000);
  write_file(from, bytes);
  write_file(to, "old");
  ASSERT_FALSE(platform::copy_file(from, to));
  EXPECT_EQ(read_file(to), bytes);

  // A read or a write failing half-way leaves no partial copy.
  for (const IoKind kind : {IoKind::read, IoKind::write}) {
    fs::remove(to);
    const IoFaultScope scope({kind, 1, 1, EIO, {}});
    EXPECT_EQ(platform::copy_file(from, to), std::make_error_code(std::errc::io_error));
    EXPECT_FALSE(fs::exists(to));
  }

  // Anything but a regular file is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform::copy_file(dir_ / "fifo", to), platform::not_a_regular_file());
  EXPECT_EQ(platform::copy_file(dir_, to), platform::is_a_directory());
  EXPECT_EQ(platform::copy_file(dir_ / "absent", to),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(fs::exists(to));
}

TEST_F(IoFaults, StampsAndSwaps) {
  const fs::path a = dir_ / "a", b = dir_ / "b";
  platform::FileStamp absent, first, again, rewritten;
  ASSERT_FALSE(platform::file_stamp(a, absent));
  EXPECT_FALSE(absent.exists);
  write_file(a, "one");
  ASSERT_FALSE(platform::file_stamp(a, first));
  ASSERT_FALSE(platform::file_stamp(a, again));
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first, again);
  write_file(a, "four");
  ASSERT_FALSE(platform::file_stamp(a, rewritten));
  EXPECT_NE(rewritten, first);

  write_file(b, "bee");
  platform::FileStamp sa, sb;
  ASSERT_FALSE(platform::file_stamp(a, sa));
  ASSERT_FALSE(platform::file_stamp(b, sb));
  ASSERT_FALSE(platform::exchange_files(a, b));
  EXPECT_EQ(read_file(a), "bee");
  EXPECT_EQ(read_file(b), "four");
  platform::FileStamp now;
  ASSERT_FALSE(platform::file_stamp(a, now));
  EXPECT_EQ(now, sb);  // a name swap is not a write: the stamp follows the file
  EXPECT_EQ(platform::exchange_files(a, dir_ / "absent"),
            std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(IoFaults, FolderLockIsExclusiveUntilReleased) {
  {
    const platform::FolderLock first(dir_);
    EXPECT_FALSE(first.Error());
    const platform::FolderLock second(dir_, 2);
    EXPECT_EQ(second.Error(), platform::sharing_violation());
    const platform::FolderLock elsewhere(dir_ / "inner", 1);
    EXPECT_FALSE(elsewhere.Error());
  }
  const platform::FolderLock after(dir_, 1);
  EXPECT_FALSE(after.Error());
  EXPECT_TRUE(after.Held() && after.Names(dir_));
  const platform::FolderLock absent(dir_ / "absent", 1);
  EXPECT_EQ(absent.Error(), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(absent.Held());

  // A folder removed, or replaced by another of the same name, after it was locked.
  const fs::path gone = dir_ / "gone";
  fs::create_directory(gone);
  const platform::FolderLock on_gone(gone, 1);
  ASSERT_TRUE(on_gone.Held());
  fs::remove(gone);
  EXPECT_FALSE(on_gone.Names(gone));
  fs::create_directory(gone);
  EXPECT_FALSE(on_gone.Names(gone));
}

// A file without a name holds its bytes until it is linked, never replaces a name, and is gone
// without a trace when closed unlinked.
TEST_F(IoFaults, UnnamedFilesAppearOnlyWhenLinked) {
  const fs::path folder = dir_ / "inner";
  std::error_code ec;
  File f = File::create_unnamed(folder, ec);
  if (ec == platform::unnamed_unsupported()) GTEST_SKIP() << "no unnamed files on this disk";
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_FALSE(f.write_at(0, "nouveau", 7));
  EXPECT_TRUE(fs::is_empty(folder));

  write_file(folder / "taken", "ancien");
  EXPECT_EQ(f.link(folder / "taken"), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(read_file(folder / "taken"), "ancien");
  {
    const IoFaultScope scope({IoKind::rename, 0, 1, ENOSPC, folder});
    EXPECT_EQ(f.link(folder / "named"), std::make_error_code(std::errc::no_space_on_device));
    EXPECT_FALSE(fs::exists(folder / "named"));
    EXPECT_FALSE(f.link(folder / "named"));
    EXPECT_EQ(scope.Counted(IoKind::rename), 2);
  }
  EXPECT_FALSE(f.close());
  EXPECT_EQ(read_file(folder / "named"), "nouveau");

  File dropped = File::create_unnamed(folder, ec);
  ASSERT_FALSE(ec);
  ASSERT_FALSE(dropped.write_at(0, "perdu", 5));
  EXPECT_FALSE(dropped.close());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);  // "taken" and "named"
  EXPECT_FALSE(File::create_unnamed(dir_ / "absent", ec).is_open());
  EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
