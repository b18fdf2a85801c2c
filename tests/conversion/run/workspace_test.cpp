// The private copy of the old dossier: every byte of a regular file, holes kept as holes, and
// nothing that is not a regular file read at all (a FIFO would hold the run for ever).
#include "conversion/run/workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::OriginalUnreadable;
using conversion::run::Workspace;
using runtest::read_file;
using runtest::write_file;

TEST(Workspace, PrivateCopyKeepsEveryByteAndEveryHole) {
  runtest::Scratch scratch;
  const Workspace workspace(scratch.temp());
  const fs::path sparse = scratch.root / "Creux.tvx";
  constexpr off_t kHole = off_t{1} << 32;  // 4 GiB that a byte-for-byte copy would write
  {
    write_file(sparse, "début");
    const int fd = ::open(sparse.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "milieu", 6, kHole), 6);
    ASSERT_EQ(::pwrite(fd, "fin", 3, 2 * kHole), 3);
    ASSERT_EQ(::ftruncate(fd, 3 * kHole), 0);  // ends in a hole
    ::close(fd);
  }
  const fs::path copy = workspace.PrivateCopy(sparse);
  ASSERT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(3 * kHole));
  const auto bytes_at = [](const fs::path& file, off_t at, size_t count) {
    std::string bytes(count, '?');
    const int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, bytes.data(), count, at), static_cast<ssize_t>(count));
    ::close(fd);
    return bytes;
  };
  EXPECT_EQ(bytes_at(copy, 0, 6), "début");
  EXPECT_EQ(bytes_at(copy, kHole - 2, 10), std::string("\0\0milieu\0\0", 10));
  EXPECT_EQ(bytes_at(copy, 2 * kHole, 3), "fin");
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 16 << 20) << "the holes were written out";
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second copy of the same name replaces the first.
  workspace.PrivateCopy(scratch.old_dossier());
  write_file(scratch.old_dossier(), "DB deux");
  EXPECT_EQ(read_file(workspace.PrivateCopy(scratch.old_dossier())), "DB deux");
}

TEST(Workspace, PrivateCopyRefusesWhatIsNotARegularFile) {
  runtest::Scratch scratch;
  const Workspace workspace(scratch.temp());
  const fs::path fifo = scratch.root / "Tube.tvx", folder = scratch.root / "Dossier.tvx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  for (const fs::path& what : {fifo, folder, fs::path("/dev/zero"), scratch.root / "absent.tvx"}) {
    SCOPED_TRACE(what.string());
    EXPECT_THROW(workspace.PrivateCopy(what), OriginalUnreadable);
  }
}

}  // namespace
