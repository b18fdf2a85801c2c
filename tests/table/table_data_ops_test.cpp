// Storing records in a disk table: each post is committed to the file, and a failure during
// that commit is reported and leaves the file marked as not cleanly written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>

#include "engine/storage/disk_page_manager.h"
#include "platform/file.h"
#include "tests/table/cursor_test_support.h"

namespace cursor_test {
namespace {

void MakeTable(Database& db) {
  db.CreateTable("T", {Field("ID", aftInteger), Field("Nom", aftString, 30)},
                 {Index("PK_T", {"ID"}, true), Index("IX_Nom", {"Nom"})});
}

TEST(TableDataOps, EveryPostIsInTheFileAtOnce) {
  Database db;
  MakeTable(db);
  auto c = db.Open("T");
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Insert(*c, {{"ID", Int(i)}, {"Nom", Str("x")}}), 0);
  // Nothing waits in the cache: a second database object on the file sees every row.
  TVODDiskDatabaseData other(db.Path(), true);
  other.ConnectSession(false, false);
  TVODBaseSession session;
  TVODLocalCursor reader(other, session);
  reader.Options().TableName = "T";
  reader.OpenTableByFieldDefs();
  EXPECT_EQ(reader.GetRecordCount(), 3);
  EXPECT_EQ(Column(reader, "ID"), Texts({"1", "2", "3"}));
}

TEST(TableDataOps, BatchUpdateDefersTheCommitUntilItsEnd) {
  Database db;
  MakeTable(db);
  auto c = db.Open("T", "PK_T");
  c->BeginBatchUpdate();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Insert(*c, {{"ID", Int(i)}}), 0);
  EXPECT_EQ(c->GetRecordCount(), 3);
  c->CancelBatchUpdate();
  EXPECT_EQ(c->GetRecordCount(), 0);
  EXPECT_EQ(Column(*c, "ID"), Texts({}));
  c->BeginBatchUpdate();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Insert(*c, {{"ID", Int(i)}}), 0);
  c->EndBatchUpdate();
  c.reset();
  db.Reopen();
  EXPECT_EQ(Column(*db.Open("T", "PK_T"), "ID"), Texts({"1", "2", "3"}));
}

TEST(TableDataOps, AWriteFailingDuringThePostsCommitIsReportedWithItsCauseAndMarksTheFile) {
  Database db;
  MakeTable(db);
  {
    auto c = db.Open("T");
    ASSERT_EQ(Insert(*c, {{"ID", Int(1)}, {"Nom", Str("a")}}), 0);
    auto faults = std::make_shared<platform::FileFaults>();
    faults->fail_writes_after = 2;  // the header's mark and one page, then the disk fails
    db.Data().PageManager().DatabaseFile().SetFaults(faults);
    EXPECT_EQ(Insert(*c, {{"ID", Int(2)}, {"Nom", Str("b")}}), ceInsertFailed);
    EXPECT_GT(faults->writes_failed, 0);
    // The cause reaches the caller: the OS error's text and the engine's native code.
    const std::string os_text = std::error_code(EIO, std::generic_category()).message();
    EXPECT_NE(c->ErrorMessage().find(os_text), std::string::npos) << c->ErrorMessage();
    ASSERT_NE(c->ErrorCause(), nullptr);
    EXPECT_NE(c->ErrorNativeCode(), 0);
    EXPECT_EQ(c->ErrorNativeCode(), c->ErrorCause()->NativeError());
    EXPECT_NE(c->ErrorMessage().find(" - Native error: " +
                                     std::to_string(c->ErrorNativeCode())),
              std::string::npos);
    // The next operation starts clean.
    c->InternalInsert();
    EXPECT_EQ(c->ErrorCode(), ceNone);
    EXPECT_EQ(c->ErrorCause(), nullptr);
    EXPECT_EQ(c->ErrorNativeCode(), 0);
  }
  EXPECT_TRUE(db.Reopen().RepairNeeded);
}

}  // namespace
}  // namespace cursor_test
