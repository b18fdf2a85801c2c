/*
 * Tests desktop helpers: the nesting wait cursor, the major number read from a release text, the
 * version stamp of a binary, temporary file names, the listing of entries ending in ".tvx", and
 * registry reads with their fallbacks. The wait-cursor test shares process-wide state, the
 * QGuiApplication override cursor and the Sablier depth, so it checks that the depth is zero on
 * entry and leaves it at zero. The listing and registry tests work inside a ScratchHome, so their
 * files and stored values stay in a throwaway home folder.
 */
#include "app/desktop_utils.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <filesystem>
#include <fstream>

#include "app/dossier_list.h"
#include "app/registry_reader.h"
#include "app/wait_cursor.h"
#include "app_test_support.h"

namespace fs = std::filesystem;

namespace {

// True only when an override cursor is set and its shape is the wait cursor; with no override the
// pointer is null and the result is false.
bool wait_cursor_shown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

}  // namespace

// Sablier counts its calls: on, on, off leaves depth 1 and the cursor still shown; the next off
// brings depth to 0 and removes the override; a further off at depth 0 leaves the depth at 0
// instead of going below it.
TEST(Sablier, NestsAndIgnoresAnUnmatchedOff) {
  apptest::ensure_application();
  ASSERT_EQ(app::sablier_depth(), 0);
  app::Sablier(true);
  app::Sablier(true);
  app::Sablier(false);
  EXPECT_TRUE(wait_cursor_shown());
  app::Sablier(false);
  EXPECT_FALSE(wait_cursor_shown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  app::Sablier(false);
  EXPECT_EQ(app::sablier_depth(), 0);
  app::Sablier(true);
  EXPECT_TRUE(wait_cursor_shown());
  {
    // The scope adds one level for its lifetime: 1 from the Sablier(true) above plus 1 gives 2;
    // leaving the block returns to 1, so the following off clears the cursor.
    app::SablierScope scope;
    EXPECT_EQ(app::sablier_depth(), 2);
  }
  app::Sablier(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The major number is the leading digits before the first dot: "6.1.0-18-amd64" gives 6 and "10.2"
// gives 10, while an empty text and "x6.1", which starts with a non-digit, both give 0.
TEST(DesktopUtils, SystemVersionFromTheReleaseText) {
  const struct {
    const char* release;
    int major;
  } cases[] = {{"6.1.0-18-amd64", 6}, {"5.10.0", 5}, {"10.2", 10}, {"", 0}, {"x6.1", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::release_major(QString::fromLatin1(c.release)), c.major) << c.release;
  }
}

TEST(DesktopUtils, TheWizardCarriesTheProjectVersionAndThisProgramNone) {
  // The built converter must carry the project version in four fields, joined here with dots for
  // comparison; the test program itself has no stamp, so reading it yields a default FileVersion.
  const auto v = app::LitVersionFichier(TVX_BINARY_DIR "/bin/ConvTvx2Qztv");
  EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build),
            TVX_PROJECT_VERSION);
  EXPECT_EQ(app::LitVersionFichier("/proc/self/exe"), platform::FileVersion{});
}

TEST(DesktopUtils, TemporaryNamesStartWithThePrefixAndExist) {
  // The call creates the file, so two calls with the same prefix must give distinct absolute
  // names, each an existing empty file; the loop removes them afterwards.
  const QString a = app::NomFichierTemp("Cv5");
  const QString b = app::NomFichierTemp("Cv5");
  EXPECT_NE(a, b);
  for (const QString& name : {a, b}) {
    const QFileInfo info(name);
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith("Cv5")) << name.toStdString();
    EXPECT_TRUE(info.isAbsolute());
    fs::remove(name.toStdString());
  }
}

TEST(DossierList, ListsEntriesEndingInTvxWithoutRegardToCase) {
  apptest::ScratchHome home;
  const fs::path dir = home.root / "dossiers";
  // Only names ending in ".tvx", in any case, count: "x.tvx.bak", "y.tvxx", "z.tv" and the bare
  // "tvx" do not; the directory "sub.tvx" does, which gives 4 entries, sorted without regard to
  // case.
  for (const char* name : {"b.tvx", "A.TVX", "c.Tvx", "x.tvx.bak", "tvx", "y.tvxx", "z.tv"}) {
    apptest::touch(dir / name);
  }
  fs::create_directories(dir / "sub.tvx");
  fs::create_directories(dir / "other");
  // The list starts with a stale entry to show ListeDossiers empties it before filling it; a
  // missing folder returns 0 and also leaves it empty.
  QStringList names{"left over"};
  EXPECT_EQ(app::ListeDossiers(home.q(dir), names), 4);
  EXPECT_EQ(names, QStringList({"A.TVX", "b.tvx", "c.Tvx", "sub.tvx"}));
  EXPECT_EQ(app::ListeDossiers(home.q(dir / "missing"), names), 0);
  EXPECT_TRUE(names.isEmpty());
}

TEST(RegistryReader, PersonalIsTheDocumentsFolderUnlessTheStoreSaysOtherwise) {
  apptest::ScratchHome home;
  // With nothing stored, "Personal" under the shell-folders key yields the scratch documents
  // folder and ignores the given default, while other values return the default; once values are
  // stored they win over both.
  const QString shell = app::kCleShellFolders;
  EXPECT_EQ(app::LitRegistre(shell, "Personal", "C:/defaut"), home.q(home.documents()));
  EXPECT_EQ(app::LitRegistre(shell, "Other", "defaut"), "defaut");
  EXPECT_EQ(app::LitRegistre(app::kCleTallvikExpress, "DefaultFolderPath", "defaut"), "defaut");
  home.set_registry(app::kCleShellFolders, "Personal", "/srv/docs");
  home.set_registry(app::kCleTallvikExpress, "DefaultFolderPath", "/srv/tvx");
  EXPECT_EQ(app::LitRegistre(shell, "Personal", "defaut"), "/srv/docs");
  EXPECT_EQ(app::LitRegistre(app::kCleTallvikExpress, "DefaultFolderPath", ""), "/srv/tvx");
  EXPECT_FALSE(fs::exists(home.documents()));  // reading creates nothing
}
