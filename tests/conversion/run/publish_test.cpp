// Both ways of publishing (a new file without a name, and a named one where the disk cannot make
// the first) put the working file's exact bytes at the target, with or without a previous file;
// a failure at any of their points leaves the target and its folder as they were. A disk that
// cannot swap names gets the plain replacement.
#include "conversion/run/publish.h"

#include <gtest/gtest.h>

#include "platform/io_faults.h"
#include "run_test_support.h"

namespace {

namespace fs = std::filesystem;
using conversion::run::publish_file;
using conversion::run::Workspace;
using platform::IoKind;
using runtest::read_file;
using runtest::write_file;

TEST(Publish, EitherWayTheTargetIsWholeOrAsItWas) {
  for (const bool unnamed : {true, false}) {
    for (const bool previous : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") +
                   (previous ? ", previous target" : ", no target"));
      runtest::Scratch scratch;
      const Workspace workspace(scratch.temp());
      const fs::path working = workspace.NewFile("Cv5");
      write_file(working, "le dossier converti");
      if (previous) write_file(scratch.target(), "précédent");
      platform::FileStamp stamp;
      ASSERT_FALSE(platform::file_stamp(scratch.target(), stamp));
      const std::vector<std::string> before = scratch.target_folder();

      // Each point of each kind fails in turn, until a run meets no point of that kind left;
      // last, each rename says the disk cannot do it, which only the swap may get round.
      struct Fault {
        IoKind kind;
        int error;
      };
      bool replaced_without_swap = false;
      for (const Fault fault : {Fault{IoKind::write, EIO}, Fault{IoKind::sync, EIO},
                                Fault{IoKind::rename, EIO}, Fault{IoKind::rename, EOPNOTSUPP}}) {
        for (long point = 0;; ++point) {
          SCOPED_TRACE("kind " + std::to_string(static_cast<int>(fault.kind)) + ", error " +
                       std::to_string(fault.error) + ", point " + std::to_string(point));
          conversion::run::PublishResult result;
          long failed = 0;
          {
            const platform::IoFaultScope faults(
                {fault.kind, point, 1, fault.error, scratch.target().parent_path()});
            result = publish_file(working, scratch.target(), stamp, workspace, unnamed);
            failed = faults.Failed();
          }
          if (failed == 1 && result.ok) {
            // Only the swap has another way; the rest of the walk goes on from a fresh start.
            EXPECT_EQ(fault.error, EOPNOTSUPP);
            EXPECT_EQ(read_file(scratch.target()), "le dossier converti");
            EXPECT_EQ(scratch.target_folder(), std::vector<std::string>{"Famille.tvd"});
            replaced_without_swap = true;
            write_file(scratch.target(), "précédent");
            ASSERT_FALSE(platform::file_stamp(scratch.target(), stamp));
            continue;
          }
          if (failed == 0) {
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(read_file(scratch.target()), "le dossier converti");
            EXPECT_EQ(scratch.target_folder(), std::vector<std::string>{"Famille.tvd"});
            // Back to the start for the next kind.
            if (previous) {
              write_file(scratch.target(), "précédent");
            } else {
              fs::remove(scratch.target());
            }
            ASSERT_FALSE(platform::file_stamp(scratch.target(), stamp));
            break;
          }
          EXPECT_FALSE(result.ok);
          if (fault.error == EIO) {
            EXPECT_NE(result.error.find("erreur d'entrée-sortie"), std::string::npos)
                << result.error;
          }
          EXPECT_EQ(scratch.target_folder(), before);
          if (previous) {
            EXPECT_EQ(read_file(scratch.target()), "précédent");
          }
          ASSERT_LT(point, 10) << "more points than publishing has";
        }
      }
      EXPECT_EQ(replaced_without_swap, previous);
    }
  }
}

}  // namespace
