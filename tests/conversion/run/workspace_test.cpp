// The private copy of the old dossier: every byte of a regular file, holes kept as holes, and
// nothing that is not a regular file read at all (a FIFO would hold the run for ever). What
// killed runs leave is removed by the next workspace, and nothing else.
#include "conversion/run/workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "run_test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::OriginalUnreadable;
using conversion::run::PassingName;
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

// A passing name noted for `file` as the new file (or as the previous target).
PassingName passing(const fs::path& file, bool as_previous = false) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return {fs::absolute(file), st.st_dev, as_previous ? 1u : st.st_ino, as_previous ? st.st_ino : 0};
}

// A run in a child process: `body` makes its workspace, then the child waits to be killed.
// Answers once the body is done.
pid_t start_run(const std::function<void()>& body) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  EXPECT_GE(pid, 0);
  if (pid == 0) {
    body();
    (void)!::write(ready[1], "", 1);
    for (;;) ::pause();
  }
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

void kill_runs(const std::vector<pid_t>& runs) {
  for (const pid_t pid : runs) {
    ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  }
}

TEST(Workspace, LeftoversOfKilledRunsGoAndNothingElse) {
  runtest::Scratch scratch;
  const fs::path temp = scratch.temp(), user = scratch.root / "cible";
  const fs::path ours = user / "Cv5A1.tmp", swapped = user / "Cv5B2.tmp",
                 theirs = user / "Cv5C3.tmp", live_name = user / "Cv5D4.tmp";
  for (const fs::path& file : {ours, swapped, theirs, live_name}) write_file(file, "x");

  // A live run (in this process), and three killed runs: one with its new file under the passing name, one killed after the swap
  // (the name leads to the previous target), one whose passing name was given to another file
  // since (another inode).
  const Workspace live(temp);
  ASSERT_FALSE(live.NotePassingName(passing(live_name)));
  kill_runs({start_run([&] {
               const auto* workspace = new Workspace(temp);
               write_file(workspace->PrivateCopy(scratch.old_dossier()), "copie privée");
               if (workspace->NotePassingName(passing(ours))) ::_exit(2);
             }),
             start_run([&] {
               const auto* workspace = new Workspace(temp);
               if (workspace->NotePassingName(passing(swapped, true))) ::_exit(2);
             }),
             start_run([&] {
               const auto* workspace = new Workspace(temp);
               PassingName noted = passing(theirs);
               noted.new_file += 1000;
               if (workspace->NotePassingName(noted)) ::_exit(2);
             })});
  // What the user or another program put there under similar names.
  fs::create_directory(temp / "Cv5court");
  write_file(temp / "Cv5abcdef", "un fichier, pas un dossier");
  fs::create_directory(scratch.root / "ailleurs");
  fs::create_directory_symlink(scratch.root / "ailleurs", temp / "Cv5ghijkl");
  ASSERT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 7);

  EXPECT_EQ(Workspace::RemoveLeftovers(temp), 3);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp)) {
    left.push_back(entry.path().filename().string());
  }
  std::vector<std::string> kept{live.Folder().filename().string(), "Cv5abcdef", "Cv5court",
                                "Cv5ghijkl"};
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_FALSE(fs::exists(swapped));
  EXPECT_TRUE(fs::exists(theirs));
  EXPECT_TRUE(fs::exists(live_name));
  EXPECT_TRUE(fs::exists(scratch.root / "ailleurs"));

  // A new workspace does the same on its way in.
  kill_runs({start_run([&] { new Workspace(temp); })});
  const Workspace next(temp);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 5);
}

}  // namespace
