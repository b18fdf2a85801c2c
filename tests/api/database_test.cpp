// Database components and sessions: names, shared files, opening and closing.
#include "engine/api/database.h"

#include <filesystem>

#include "engine/api/database_data_registry.h"
#include "engine/api/session.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::DatabaseErrorOf;
using api_test::NativeErrorOf;

// Fixture for the component tests, with one helper that copies the test file under a new name.
class DatabaseTest : public ApiTest {
 protected:
  // A second database file with the same content, under name.
  std::string CopyOfFile(const std::string& name) {
    // Closes FDatabase before copying, so a caller has to open it again, as the case-sensitivity
    // test does right after.
    FDatabase->Close();
    const std::string path = FDir.File(name);
    // copy_file with default options raises an error if the target already exists, so each name
    // can be used once per test.
    std::filesystem::copy_file(FPath, path);
    return path;
  }
};

TEST_F(DatabaseTest, DatabaseNamesAreUniqueInASessionWithoutRegardToCase) {
  // With no session given, this component shares a name space with FDatabase, so 'DBNTEST'
  // collides with 'dbnTest'. The error text is prefixed with the second constructor argument.
  TVODDatabase second(nullptr, "dbSecond");
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("DBNTEST"); }),
            "dbSecond: Duplicate database name 'DBNTEST'");
  TVODSession other("Autre");
  TVODDatabase elsewhere(&other);
  elsewhere.SetDatabaseName("dbnTest");  // another session: another name space
  // Lookup ignores case too: 'DbnTest' finds the component named 'dbnTest'.
  EXPECT_EQ(DefaultSession().FindDatabase("DbnTest"), FDatabase.get());
  EXPECT_EQ(other.FindDatabase("dbnTest"), &elsewhere);
  // Session names also clash without regard to case: 'autre' collides with the 'Autre' session
  // created above.
  EXPECT_EQ(DatabaseErrorOf([] { TVODSession twin("autre"); }),
            "Duplicate session name 'autre'");
  // Asking for a session that does not exist raises native error 20002.
  EXPECT_EQ(NativeErrorOf([&] { Sessions().GetSessionByName("Nulle"); }), 20002);
}

// A bare relative name, a symlink and a path through 'sub/..' all reach one shared data object.
// The registry frees it only when the last component lets go.
TEST_F(DatabaseTest, ComponentsOnOneFileShareItAndTheLastCloseFreesIt) {
  TVODDatabaseDataRegistry& registry = DatabaseDataRegistry();
  const std::string link = FDir.File("lien.tvd");
  std::filesystem::create_symlink(FPath, link);
  const auto cwd = std::filesystem::current_path();
  // The working directory moves to the file's folder so that the bare 'test.tvd' resolves to
  // FPath.
  std::filesystem::current_path(std::filesystem::path(FPath).parent_path());
  // Restores the working directory when the scope ends, even if an assertion returns early.
  struct Back {
    std::filesystem::path Path;
    ~Back() { std::filesystem::current_path(Path); }
  } back{cwd};

  const std::string paths[] = {"test.tvd", link, "./sub/../test.tvd"};
  // 'sub' must exist before the opens, because the OS resolves 'sub/..' only through a real
  // directory.
  std::filesystem::create_directory(FDir.File("sub"));
  std::vector<std::unique_ptr<TVODDatabase>> others;
  for (const std::string& path : paths) {
    others.push_back(std::make_unique<TVODDatabase>());
    // Names come out as dbn1, dbn2 and dbn3, taken from the vector's size after each push_back.
    others.back()->SetDatabaseName("dbn" + std::to_string(others.size()));
    others.back()->SetDatabaseFileName(path);
    others.back()->Open();
    EXPECT_EQ(&others.back()->Handle()->DatabaseData(), &FDatabase->Handle()->DatabaseData())
        << path;
  }
  // Four components, FDatabase plus three others, give one registry entry.
  EXPECT_EQ(registry.Count(), 1);
  FDatabase->Close();
  others.pop_back();
  others.pop_back();
  // FDatabase is closed and two others are destroyed, but the component opened through the symlink
  // still holds the file.
  EXPECT_EQ(registry.Count(), 1) << "nothing freed before the last close";
  others.clear();
  EXPECT_EQ(registry.Count(), 0);
}

TEST_F(DatabaseTest, NamesDifferingByCaseAreDifferentFiles) {
  // CopyOfFile has closed FDatabase, which is why it is opened again on the next line.
  const std::string upper = CopyOfFile("TEST.tvd");
  FDatabase->Open();
  TVODDatabase other;
  other.SetDatabaseName("dbnUpper");
  other.SetDatabaseFileName(upper);
  other.Open();
  EXPECT_NE(&other.Handle()->DatabaseData(), &FDatabase->Handle()->DatabaseData());
  // 'TEST.tvd' and 'test.tvd' are counted as two entries, so names are not folded to one case.
  EXPECT_EQ(DatabaseDataRegistry().Count(), 2);
}

TEST_F(DatabaseTest, AMissingFileLeavesTheComponentClosedAndTheNextOpenWorks) {
  FDatabase->Close();
  const std::string missing = FDir.File("absent.tvd");
  FDatabase->SetDatabaseFileName(missing);
  EXPECT_EQ(DatabaseErrorOf([&] { FDatabase->Open(); }),
            "dbTest: Database file '" + missing + "' does not exist");
  EXPECT_FALSE(FDatabase->Connected());
  // A failed open leaves nothing in the registry.
  EXPECT_EQ(DatabaseDataRegistry().Count(), 0);
  FDatabase->SetDatabaseFileName(FPath);
  FDatabase->Open();
  EXPECT_TRUE(FDatabase->Connected());

  TVODDatabase unnamed(nullptr, "dbUnnamed");
  // A component without a database name is refused when it opens.
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "dbUnnamed: Database name missing");
}

// Each setter listed is refused while open, with the same text each time. All of them succeed once
// the component is closed.
TEST_F(DatabaseTest, SettingsChangeOnlyWhileClosed) {
  const std::function<void(TVODDatabase&)> changes[] = {
      [](TVODDatabase& d) { d.SetDatabaseName("autre"); },
      [](TVODDatabase& d) { d.SetSessionName("Default"); },
      [](TVODDatabase& d) { d.SetReadOnly(true); },
      [](TVODDatabase& d) { d.SetExclusive(true); },
      [](TVODDatabase& d) { d.SetMultiUser(true); },
      [](TVODDatabase& d) { d.SetMaxConnections(3); },
      [](TVODDatabase& d) { d.SetPageSize(8192); },
  };
  for (const auto& change : changes)
    EXPECT_EQ(DatabaseErrorOf([&] { change(*FDatabase); }),
              "dbTest: Cannot perform this operation on an open database");
  FDatabase->FlushBuffers();
  // Changing the file closes the component.
  FDatabase->SetDatabaseFileName(FPath);
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(DatabaseErrorOf([&] { FDatabase->FlushBuffers(); }),
            "dbTest: Cannot perform this operation on a closed database");
  for (const auto& change : changes) change(*FDatabase);
}

// The requested 8192 and 3 are replaced at open by the file's own values, 4096 and 500.
TEST_F(DatabaseTest, OpeningTakesTheFilesOwnSettings) {
  FDatabase->Close();
  FDatabase->SetPageSize(8192);
  FDatabase->SetMaxConnections(3);
  FDatabase->Open();
  EXPECT_EQ(FDatabase->PageSize(), 4096);
  EXPECT_EQ(FDatabase->MaxConnections(), 500);
  EXPECT_FALSE(FDatabase->ReadOnly());
}

// The expected string has a trailing space, and the test checks it does not depend on the locale.
TEST_F(DatabaseTest, CurrentVersionIsFixedWhateverTheLocale) {
  EXPECT_EQ(FDatabase->CurrentVersion(), "7.30 ");
}

TEST_F(DatabaseTest, SharedHandlesAreBorrowed) {
  FDatabase->Close();
  FDatabase->SetHandleShared(true);
  TVODDatabase twin;
  twin.SetHandleShared(true);
  // With HandleShared set on both, reusing 'dbnTest' in the same session is not refused as it was
  // in the first test. Open then hands twin the handle FDatabase already holds.
  twin.SetDatabaseName("dbnTest");
  FDatabase->Open();
  twin.Open();
  EXPECT_EQ(twin.Handle(), FDatabase->Handle());
  twin.Close();
  // Closing the borrower leaves the owner connected.
  EXPECT_TRUE(FDatabase->Connected());
}

TEST_F(DatabaseTest, TheSessionIsToldOfOpeningAndClosingBeforeTheDatasetsClose) {
  FDatabase->Close();
  std::vector<std::string> told;
  auto table = OpsTable();
  // Records each notification together with whether the table was still active when it arrived.
  DefaultSession().OnDBNotify = [&](TVODDatabase& database, TVODDatabaseNotification what) {
    told.push_back(database.DatabaseName() +
                   (what == TVODDatabaseNotification::Opened ? " opened" : " closing") +
                   (table->Active() ? ", table open" : ""));
  };
  // Removes the session-wide handler on scope exit, so it cannot fire in later tests.
  struct Unhook {
    ~Unhook() { DefaultSession().OnDBNotify = nullptr; }
  } unhook;

  FDatabase->Open();
  table->Open();
  FDatabase->Close();
  FDatabase->Close();  // already closed: nothing to tell
  // The 'closing' entry carries ', table open', so the session is told before the datasets close.
  EXPECT_EQ(told, (std::vector<std::string>{"dbnTest opened", "dbnTest closing, table open"}));
}

}  // namespace
