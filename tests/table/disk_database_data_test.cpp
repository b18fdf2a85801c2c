/*
 * Tests opening and creating a database file: the layout of a fresh file, how a single-user
 * connection makes other handles read-only, the refusal to mix session modes, and the refusal of
 * page settings that are too small. Each test starts from the fixture's connected database. A test
 * that disconnects it calls Connect at the end, so the fixture finishes as it began.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/system_directory.h"
#include "engine/storage/transacted_internal_file.h"
#include "table_data_test_util.h"

using namespace vod;
using table_test::NativeErrorOf;

namespace {

class DatabaseDataTest : public table_test::DatabaseFixture {};

TEST_F(DatabaseDataTest, NewDatabaseHasSixPages) {
  // Session 0 is disconnected first so the file is closed and its size on disk is final before it
  // is measured.
  db_->DisconnectSession(0);
  EXPECT_EQ(std::filesystem::file_size(path_), 24956u);
  Connect();
  EXPECT_EQ(TotalPages(), 6);
  EXPECT_EQ(db_->SystemDir().GetFileFirstPageNo(dbftActiveSessionsList), 3);
  EXPECT_EQ(db_->SystemDir().GetFileFirstPageNo(dbftTablesList), 4);
  const auto& entries = db_->SystemDir().FileList();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].FileID, dbftActiveSessionsList);
  EXPECT_EQ(entries[1].FileID, dbftTablesList);
  TVODInternalDBTransactedAccessFile dir(pm(), ptFileSystemDirectory);
  dir.OpenFile(2);
  EXPECT_EQ(dir.GetSize(0), 10);
  EXPECT_EQ(db_->MaxSessionCount(), 500);
  // Pages 0 to 4 are in use out of the six counted, so one page of the file is free.
  EXPECT_EQ(PagesInUse(), (std::set<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(db_->GetTablesList(0).empty());
}

TEST_F(DatabaseDataTest, SingleUserConnectionMakesOtherHandlesReadOnly) {
  EXPECT_TRUE(db_->SingleUserConnected());
  EXPECT_FALSE(db_->ReadOnly());
  // A second object on the same file has its own handle, as another process would.
  TVODDiskDatabaseData other(path_);
  other.SetRetryPolicies({5, 1}, {5, 1});
  const TVODSessionConnection seen = other.ConnectSession(false, false);
  EXPECT_EQ(seen.SessionID, 0);
  EXPECT_TRUE(seen.ReadOnly);
  // The object that got the read-only view does not hold the single-user connection itself, and
  // disconnecting its only session closes its handle.
  EXPECT_FALSE(other.SingleUserConnected());
  other.DisconnectSession(0);
  EXPECT_FALSE(other.IsOpen());

  // A second single-user session of this object shares the connection.
  EXPECT_EQ(db_->ConnectSession(false, false).SessionID, 0);
  db_->DisconnectSession(0);
  // The first disconnect only drops the shared session; the connection lasts until the second one.
  EXPECT_TRUE(db_->SingleUserConnected());
  db_->DisconnectSession(0);
  EXPECT_FALSE(db_->IsOpen());

  TVODDiskDatabaseData after(path_);
  // Once this object has closed its handles, a new object on the file gets a writable connection.
  EXPECT_FALSE(after.ConnectSession(false, false).ReadOnly);
  after.DisconnectSession(0);
  // Restores the connection the fixture started with.
  Connect();
}

TEST_F(DatabaseDataTest, SessionsOfBothModesCannotMix) {
  // Only single-user mode exists: a multi-user request connects single-user, and a later
  // multi-user session is refused.
  Reopen();
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { db_->ConnectSession(true, false); }, &message), 20235);
  EXPECT_EQ(message, "Cannot open database in multi-user and signle-user mode at the same time");
}

TEST_F(DatabaseDataTest, PagesTooSmallForTheEngineAreRefused) {
  TVODDiskDatabaseData tiny(dir_.File("tiny.tvd"), false, 500, "", 128, 8);
  // Creating the file with the settings above throws native error 20237.
  EXPECT_EQ(NativeErrorOf([&] { tiny.CreateDatabase(); }), 20237);
}

}  // namespace
