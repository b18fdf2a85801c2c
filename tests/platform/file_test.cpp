/*
 * Tests platform::File, a handle with byte-range locks, share modes, positioned reads and writes,
 * and injectable faults, together with the path helpers for the read-only attribute, deleting,
 * renaming and checking for regular files. Each test works in a fresh directory that holds a
 * 100-byte data.bin filled with 'x'. Locks are exclusive even for read-only handles, belong to the
 * handle that took them, fail at once instead of waiting, and must be released with exactly the
 * range that was locked. Share modes decide at open time whether a second handle may open, and a
 * file that is open cannot be replaced, deleted or renamed.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::File;
using platform::FileAccess;
using platform::FileShare;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id and the test name, so concurrent runs and separate
    // tests never share files; remove_all first clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "data.bin";
    std::ofstream(path_, std::ios::binary) << std::string(100, 'x');
  }
  void TearDown() override {
    std::error_code ec;
    // Write permission is given back before removal because ReadOnlyAttribute leaves data.bin
    // read-only; the error_code overloads keep cleanup from throwing.
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // A failed open records a test failure but does not stop the test; the default share mode lets
  // other handles open the same file.
  File open(FileAccess access, FileShare share = FileShare::deny_none) {
    std::error_code ec;
    File f = File::open(path_, access, share, ec);
    EXPECT_FALSE(ec) << ec.message();
    return f;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(FileTest, LocksBelongToOneHandleAndFailAtOnceElsewhere) {
  File a = open(FileAccess::read_write);
  File b = open(FileAccess::read_write);
  // A default error_code is false, so ASSERT_FALSE means the call succeeded; handle a now holds
  // bytes 10 through 14.
  ASSERT_FALSE(a.lock(10, 5));

  EXPECT_EQ(b.lock(12, 1), platform::lock_conflict());  // any byte of the range
  EXPECT_EQ(b.lock(5, 10), platform::lock_conflict());
  EXPECT_FALSE(b.lock(15, 1));                          // adjacent bytes are free
  EXPECT_EQ(a.lock(14, 1), platform::lock_conflict());  // held by this very handle
  EXPECT_EQ(a.unlock(10, 4), platform::not_locked());   // must name the locked range
  EXPECT_EQ(b.unlock(10, 5), platform::not_locked());

  bool locked = false;
  // is_locked returns only an error and reports its answer through the out parameter; it sees a's
  // lock both from b and from a itself.
  ASSERT_FALSE(b.is_locked(10, 1, locked));
  EXPECT_TRUE(locked);
  ASSERT_FALSE(a.is_locked(13, 1, locked));
  EXPECT_TRUE(locked);
  // Bytes 16 to 19 start right after byte 15, which b locked above, so none of them is held.
  ASSERT_FALSE(a.is_locked(16, 4, locked));
  EXPECT_FALSE(locked);
  // The probe changed nothing.
  EXPECT_EQ(b.lock(10, 1), platform::lock_conflict());

  // Once a releases exactly 10..14, b may take byte 12; closing a afterwards leaves b's locks
  // alone, so b can still release byte 15.
  ASSERT_FALSE(a.unlock(10, 5));
  EXPECT_FALSE(b.lock(12, 1));
  ASSERT_FALSE(a.close());
  EXPECT_FALSE(b.unlock(15, 1));
}

TEST_F(FileTest, ClosingAnotherDescriptorKeepsTheLock) {
  File a = open(FileAccess::read_write);
  File b = open(FileAccess::read_write);
  ASSERT_FALSE(a.lock(0, 1));
  { File c = open(FileAccess::read_only); }
  const int raw = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(raw, 0);
  ::close(raw);
  EXPECT_EQ(b.lock(0, 1), platform::lock_conflict());
  // Closing the owner releases it.
  ASSERT_FALSE(a.close());
  EXPECT_FALSE(b.lock(0, 1));
}

TEST_F(FileTest, ReadOnlyHandlesLockExclusivelyToo) {
  File r1 = open(FileAccess::read_only);
  File r2 = open(FileAccess::read_only);
  File w = open(FileAccess::read_write);
  // No lock is shared: a lock taken through a read-only handle still shuts out both another reader
  // and the writer.
  ASSERT_FALSE(r1.lock(20, 2));
  EXPECT_EQ(r2.lock(21, 1), platform::lock_conflict());
  EXPECT_EQ(w.lock(20, 1), platform::lock_conflict());
  bool locked = false;
  ASSERT_FALSE(r2.is_locked(20, 1, locked));
  EXPECT_TRUE(locked);
  // The failed attempt of r2 left nothing behind: once r1 lets go, everybody may lock.
  ASSERT_FALSE(r1.unlock(20, 2));
  ASSERT_FALSE(w.lock(20, 1));
  // w now holds byte 20, so r2 conflicts again until w lets go.
  EXPECT_EQ(r2.lock(20, 1), platform::lock_conflict());
  ASSERT_FALSE(w.unlock(20, 1));
  EXPECT_FALSE(r2.lock(20, 1));
}

TEST_F(FileTest, ShareModesDecideWhoMayOpen) {
  using A = FileAccess;
  using S = FileShare;
  // Each case opens a first handle, then tries a second one. For example, case 3 is refused
  // because the first handle denies writing to a second handle that wants to write, while case 8
  // is allowed because the first handle only reads and denies nothing.
  struct Case {
    A first_access;
    S first_share;
    A second_access;
    S second_share;
    bool allowed;
  } cases[] = {
      {A::read_write, S::exclusive, A::read_only, S::deny_none, false},
      {A::read_only, S::deny_none, A::read_write, S::exclusive, false},
      {A::read_only, S::deny_write, A::read_write, S::deny_none, false},
      {A::read_only, S::deny_write, A::read_only, S::deny_none, true},
      {A::read_only, S::deny_write, A::read_only, S::deny_write, true},
      {A::read_write, S::deny_none, A::read_write, S::deny_write, false},
      {A::read_write, S::deny_none, A::read_only, S::deny_write, false},
      {A::read_only, S::deny_none, A::read_write, S::deny_write, true},
      {A::read_write, S::deny_none, A::read_write, S::deny_none, true},
  };
  for (const auto& c : cases) {
    // The trace shows the case index, computed from the pointer difference.
    SCOPED_TRACE(&c - cases);
    File first = open(c.first_access, c.first_share);
    std::error_code ec;
    File second = File::open(path_, c.second_access, c.second_share, ec);
    if (c.allowed) {
      EXPECT_FALSE(ec) << ec.message();
    } else {
      EXPECT_EQ(ec, platform::sharing_violation());
      EXPECT_FALSE(second.is_open());
    }
    // Assigning an empty File closes each handle, so the retry below runs with no other handle
    // open.
    second = File();
    first = File();
    // A refused opener leaves no trace: the same open works once the first handle is gone.
    second = File::open(path_, c.second_access, c.second_share, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

TEST_F(FileTest, ShortTransfersAreRepeatedUntilDone) {
  File f = open(FileAccess::read_write);
  auto faults = std::make_shared<platform::FileFaults>();
  // max_chunk caps each transfer at 3 bytes, so write_at and read_at must loop: 1000 bytes take at
  // least 334 calls. Writing at offset 50 grows the file from 100 to 1050 bytes.
  faults->max_chunk = 3;
  f.set_faults(faults);
  std::vector<unsigned char> out(1000);
  std::iota(out.begin(), out.end(), 0);
  ASSERT_FALSE(f.write_at(50, out.data(), out.size()));
  uint64_t size = 0;
  ASSERT_FALSE(f.size(size));
  EXPECT_EQ(size, 1050u);

  std::vector<unsigned char> in(1000);
  std::size_t done = 0;
  ASSERT_FALSE(f.read_at(50, in.data(), in.size(), done));
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(in, out);

  // Past the end only the bytes that exist are read.
  ASSERT_FALSE(f.read_at(1040, in.data(), 100, done));
  EXPECT_EQ(done, 10u);
  ASSERT_FALSE(f.read_at(5000, in.data(), 100, done));
  EXPECT_EQ(done, 0u);

  // Pieces written together land one after the other, whatever the calls cut them into; empty
  // pieces and more pieces than one OS call takes included.
  std::vector<platform::File::Piece> pieces;
  std::vector<unsigned char> expected;
  // Piece i takes i % 7 bytes starting at out[i], so every seventh piece is empty; the 100 pieces
  // add up to 295 bytes.
  for (int i = 0; i < 100; ++i) {
    const std::size_t size = static_cast<std::size_t>(i % 7);
    pieces.push_back({out.data() + i, size});
    expected.insert(expected.end(), out.begin() + i, out.begin() + i + static_cast<long>(size));
  }
  // The same gathered write is run once with a 3-byte cap and once with max_chunk 0.
  for (std::size_t chunk : {std::size_t{3}, std::size_t{0}}) {
    faults->max_chunk = chunk;
    ASSERT_FALSE(f.write_at(2000, pieces));
    in.assign(expected.size(), 0);
    ASSERT_FALSE(f.read_at(2000, in.data(), in.size(), done));
    EXPECT_EQ(in, expected) << chunk;
    // The region is zeroed after each round, so the next round cannot pass on bytes left by the
    // previous one.
    ASSERT_FALSE(
        f.write_at(2000, std::vector<unsigned char>(expected.size()).data(), expected.size()));
  }
}

TEST_F(FileTest, InjectedWriteFailuresHitTheChosenWrites) {
  File f = open(FileAccess::read_write);
  auto faults = std::make_shared<platform::FileFaults>();
  // Two writes succeed, the third fails with io_error, and later writes succeed again; the
  // read-back shows that byte 2 kept the 'x' it had from setup.
  faults->fail_writes_after = 2;
  faults->failing_writes = 1;
  f.set_faults(faults);
  const char a = 'a';
  EXPECT_FALSE(f.write_at(0, &a, 1));
  EXPECT_FALSE(f.write_at(1, &a, 1));
  EXPECT_EQ(f.write_at(2, &a, 1), std::make_error_code(std::errc::io_error));
  EXPECT_FALSE(f.write_at(3, &a, 1));
  char got[4] = {};
  std::size_t done = 0;
  ASSERT_FALSE(f.read_at(0, got, 4, done));
  EXPECT_EQ(std::string(got, 4), "aaxa");
}

TEST_F(FileTest, ReadOnlyAttribute) {
  // With the attribute set, opening for writing fails with permission_denied, and so does
  // delete_file.
  ASSERT_FALSE(platform::set_read_only(path_, true));
  EXPECT_TRUE(platform::is_read_only(path_));
  std::error_code ec;
  File w = File::open(path_, FileAccess::read_write, FileShare::deny_none, ec);
  EXPECT_EQ(ec, std::make_error_code(std::errc::permission_denied));
  EXPECT_FALSE(ec.message().empty());
  File r = open(FileAccess::read_only);
  const char byte = 'z';
  // write_at returns an error code, so true here means the write was refused.
  EXPECT_TRUE(r.write_at(0, &byte, 1));  // a read-only handle cannot write
  // r is closed before the delete, so the refusal comes from the attribute and not from an open
  // handle, which would give sharing_violation instead.
  r = File();
  EXPECT_EQ(platform::delete_file(path_), std::make_error_code(std::errc::permission_denied));

  // Creating anew clears the attribute and replaces the file.
  File c = File::create_always(path_, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(platform::is_read_only(path_));
  uint64_t size = 1;
  ASSERT_FALSE(c.size(size));
  EXPECT_EQ(size, 0u);
}

TEST_F(FileTest, OpenFilesAreNotReplacedDeletedOrRenamed) {
  // While any handle is open, creating over the file, deleting it and renaming it all fail with
  // sharing_violation, and its 100 bytes stay untouched.
  File held = open(FileAccess::read_only);
  std::error_code ec;
  File c = File::create_always(path_, ec);
  EXPECT_EQ(ec, platform::sharing_violation());
  EXPECT_EQ(platform::delete_file(path_), platform::sharing_violation());
  EXPECT_EQ(platform::rename_file(path_, dir_ / "other"), platform::sharing_violation());
  EXPECT_EQ(fs::file_size(path_), 100u);
  held = File();

  std::ofstream(dir_ / "taken") << "t";
  // rename_file never overwrites an existing target: it fails with file_exists and leaves both
  // files in place.
  EXPECT_EQ(platform::rename_file(path_, dir_ / "taken"),
            std::make_error_code(std::errc::file_exists));
  EXPECT_FALSE(platform::rename_file(path_, dir_ / "moved"));
  EXPECT_TRUE(fs::exists(dir_ / "moved"));
  EXPECT_FALSE(platform::delete_file(dir_ / "moved"));
  EXPECT_FALSE(platform::file_exists(dir_ / "moved"));
  // A second delete of the same name reports no_such_file_or_directory.
  EXPECT_EQ(platform::delete_file(dir_ / "moved"),
            std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(FileTest, SizeAndMissingFile) {
  File f = open(FileAccess::read_write, FileShare::exclusive);
  // set_size grows the file and shrinks it; after the flush, the filesystem reports the final 10
  // bytes.
  ASSERT_FALSE(f.set_size(4096));
  uint64_t size = 0;
  ASSERT_FALSE(f.size(size));
  EXPECT_EQ(size, 4096u);
  ASSERT_FALSE(f.set_size(10));
  ASSERT_FALSE(f.flush());
  EXPECT_EQ(fs::file_size(path_), 10u);

  std::error_code ec;
  File missing = File::open(dir_ / "none", FileAccess::read_only, FileShare::deny_none, ec);
  EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(missing.is_open());
}

// Opening a FIFO for reading waits for a writer, and a device may act when opened: neither may
// happen, and each is refused with an error that says what the name is.
TEST_F(FileTest, AnythingButARegularFileIsRefusedBeforeItIsOpened) {
  alarm(30);  // a FIFO that blocks would otherwise hang the test run
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path socket = dir_ / "socket";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most sizeof - 1 bytes keeps the zero left by value initialization in the last byte,
  // so the path stays terminated even when it is cut short.
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The link points to data.bin, a regular file, so its case expects no error and a handle that
  // opens.
  fs::create_symlink(path_, dir_ / "link");

  const struct {
    fs::path path;
    std::error_code error;
  } cases[] = {
      {dir_, platform::is_a_directory()},
      {fifo, platform::not_a_regular_file()},
      {socket, platform::not_a_regular_file()},
      {"/dev/null", platform::not_a_regular_file()},
      {dir_ / "link", {}},
      {dir_ / "none", std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // regular_file_error must give the same answer that File::open returns for both access modes,
    // and a handle must be open exactly when no error is expected.
    EXPECT_EQ(platform::regular_file_error(c.path), c.error);
    for (FileAccess access : {FileAccess::read_only, FileAccess::read_write}) {
      std::error_code ec;
      File f = File::open(c.path, access, FileShare::deny_none, ec);
      EXPECT_EQ(ec, c.error);
      EXPECT_EQ(f.is_open(), !c.error);
    }
  }
  EXPECT_EQ(platform::not_a_regular_file().message(), "Not a regular file");

  // Creating over one of them does not remove it; looking whether a FIFO is open does not wait.
  std::error_code ec;
  // The refusal leaves the FIFO in place, while rename and delete still work on it because they
  // act only on the name.
  File created = File::create_always(fifo, ec);
  EXPECT_EQ(ec, platform::not_a_regular_file());
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(platform::rename_file(fifo, dir_ / "fifo2"));
  EXPECT_FALSE(platform::delete_file(dir_ / "fifo2"));
  ::close(s);
  // Clearing the alarm keeps it from firing during a later test.
  alarm(0);
}

}  // namespace
