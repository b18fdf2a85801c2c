/*
 * Tests the table data objects of a database: creating a table with its metadata, autoinc, lock
 * and index files, finding tables by name, refused creations, emptying, dropping, renaming and
 * exclusive access, and the blob cache check at close. A table is either opened through the
 * database with a TestCursor and closed with CloseTable, or taken with FindOrCreateTableData and
 * handed back with ReleaseTableData. Sets of pages from PagesInUse, taken before and after an
 * operation, show whether it freed or leaked pages. Row builds in-memory records that RowWriter
 * inserts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/compression.h"
#include "engine/storage/vod_stream.h"
#include "engine/table/field_access.h"
#include "engine/table/table_metadata.h"
#include "table_data_test_util.h"

using namespace vod;
using table_test::FieldDecl;
using table_test::NativeErrorOf;
using table_test::RowWriter;
using table_test::TestCursor;

namespace {

// Row relies on these positions: field 0 is the autoinc key, field 1 the 40-character label and
// field 3 the memo.
const std::vector<FieldDecl> kDevises = {
    {"Code", aftAutoIncInteger},
    {"Libelle", aftString, 40},
    {"Taux", aftDouble},
    {"Notes", aftMemo, 0, 1, 6},
};

class TableDataTest : public table_test::DatabaseFixture {
 protected:
  TVODDiskTableData& Open(const std::string& name, TestCursor& cursor) {
    return db_->OpenTable(name, cursor);
  }
  // A record of the table with the given label and a memo of memoSize bytes.
  std::vector<uint8_t> Row(TVODDiskTableData& t, const std::string& label, std::size_t memoSize) {
    const TVODFieldDefs& fields = t.FieldManager().FieldDefs();
    std::vector<uint8_t> record = NewMemoryRecord(fields);
    t.FieldManager().ApplyAutoincsToRecordBuffer(record.data());
    TVODVariant value;
    value.SetAsAnsiString(label);
    SetFieldValue(fields, 1, value, record.data());
    // A memo size of 0 writes no blob and leaves the memo field as the new record has it.
    if (memoSize > 0) {
      TVODMemoryStream stored(std::vector<uint8_t>(memoSize, 'm'));
      // The memo goes in through the blob manager, which keeps a blob cache for it; the last test
      // shows that cache still open when the row is never inserted.
      t.BlobManager().CopyBlobFromStreamToRecordBuffer(record.data(), 3, stored, 0,
                                                       static_cast<int64_t>(memoSize));
    }
    return record;
  }
};

TEST_F(TableDataTest, CreatedTableIsListedWithCompressedMetadata) {
  CreateTable("Devises", kDevises, {{"PK_Devises", {"Code"}}});
  EXPECT_EQ(db_->GetTablesList(0), std::vector<std::string>{"Devises"});
  Reopen();
  TestCursor cursor;
  // Names match regardless of ASCII case: "DEVISES" opens the table created as "Devises", and
  // "devises" finds the same object.
  TVODDiskTableData& t = Open("DEVISES", cursor);
  EXPECT_EQ(&t, &db_->FindOrCreateTableData("devises"));
  EXPECT_EQ(t.FieldManager().FieldDefs().GetCount(), 4);
  EXPECT_EQ(t.IndexManager().IndexDefs().GetCount(), 1);
  EXPECT_EQ(t.Indexes().size(), 1u);
  EXPECT_NE(t.IndexManager().IndexDefs().GetIndexDef(0)->FRootPageNo, -1);
  EXPECT_NE(t.BlobManager().SaveMetadata(), -1);
  const TVODInternalFileSize meta = t.TableMetadataFile().GetFileSize(0);
  EXPECT_EQ(meta.CompressionAlgorithm, TVODCompressionAlgorithm::acaZLIB);
  // The metadata is stored compressed with zlib, so its stored size is below its content size.
  EXPECT_GT(meta.ContentSize, meta.StoredSize);
  // The most-updated block: n, n autoinc values, table state, record count.
  EXPECT_EQ(t.TableMostUpdatedFile().GetSize(0), 4 + 8 * 4 + 8);
  EXPECT_EQ(t.TableLocksFile().MaxSessionCount(), 500);
  EXPECT_EQ(t.RecordManager().RecordCount(), 0);
  db_->CloseTable(t, cursor);
  // The only connection keeps the closed table's definitions for its next open.
  EXPECT_EQ(db_->FindTableData("Devises"), &t);
  // Kept reports that closing did not release the table data, which is why the next open returns
  // the same object.
  EXPECT_TRUE(t.Kept());
  EXPECT_EQ(&Open("Devises", cursor), &t);
  db_->CloseTable(t, cursor);
}

TEST_F(TableDataTest, NamesDifferingInAccentedCaseAreDifferentTables) {
  // The two names differ only in their first byte, and the list below shows them stored as two
  // tables.
  CreateTable(
      "\xC9"
      "critures",
      kDevises);
  CreateTable(
      "\xE9"
      "critures",
      kDevises);
  EXPECT_EQ(db_->GetTablesList(0).size(), 2u);
  TestCursor a, b;
  TVODDiskTableData& upper = Open(
      "\xC9"
      "CRITURES",
      a);
  TVODDiskTableData& lower = Open(
      "\xE9"
      "CRITURES",
      b);
  EXPECT_NE(upper.TableID(), lower.TableID());
  db_->CloseTable(upper, a);
  db_->CloseTable(lower, b);
  // An unknown name gives 30396 and registers no table data for it.
  EXPECT_EQ(NativeErrorOf([&] { Open("Inconnue", a); }), 30396);
  EXPECT_EQ(db_->FindTableData("Inconnue"), nullptr);
}

TEST_F(TableDataTest, RefusedCreationLeavesNoPageBehind) {
  CreateTable("Devises", kDevises);
  const auto usedBefore = PagesInUse();
  const int32_t totalBefore = TotalPages();
  const int32_t idBefore = db_->GetNewObjectId();
  std::string message;
  EXPECT_EQ(NativeErrorOf(
                [&] {
                  CreateTable("DEVISES", kDevises, {{"I", {"Libelle"}}});
                },
                &message),
            30395);
  EXPECT_EQ(message, "Cannot create table. Table 'DEVISES' already exists");
  // Any pages the attempt took are free again, and the file has not grown.
  EXPECT_EQ(PagesInUse(), usedBefore);
  EXPECT_EQ(TotalPages(), totalBefore);
  EXPECT_EQ(db_->GetTablesList(0), std::vector<std::string>{"Devises"});
  // The ids handed out to the attempt stay used.
  EXPECT_GT(db_->GetNewObjectId(), idBefore + 1);
  // Nothing from the refused attempt is left pending for the system session.
  EXPECT_FALSE(pm().HasChanges(kSystemSessionID));
}

TEST_F(TableDataTest, CreationRefusals) {
  // A table without fields is refused with 20128.
  EXPECT_EQ(NativeErrorOf([&] { CreateTable("Vide", std::vector<FieldDecl>{}); }), 20128);
  const auto used = PagesInUse();
  std::string message;
  EXPECT_EQ(NativeErrorOf(
                [&] {
                  CreateTable("Large", {{"Big", aftBytes, 4055}});
                },
                &message),
            20174);  // 1 byte of null flags + 4055 = 4056 bytes
  EXPECT_EQ(message,
            "Cannot create table. Record is too large to fit in current database page. Please "
            "increase page size of database file or decrease record size");
  // The refused creation took no page.
  EXPECT_EQ(PagesInUse(), used);
  EXPECT_TRUE(db_->GetTablesList(0).empty());
}

TEST_F(TableDataTest, EmptyingKeepsFilesAndFreesRecordAndBlobPages) {
  CreateTable("Devises", kDevises, {{"PK", {"Code"}}, {"Lib", {"Libelle"}}});
  const auto usedEmpty = PagesInUse();
  TestCursor cursor;
  {
    TVODDiskTableData& t = Open("Devises", cursor);
    RowWriter writer(t);
    for (int i = 0; i < 10000; ++i) {
      // Every tenth row gets a 5000-byte memo and the others 0, 100 or 200 bytes by i % 3; for
      // example i = 20 gives 5000, i = 4 gives 100 and i = 3 gives no memo.
      auto row = Row(t, "Devise " + std::to_string(i), i % 10 == 0 ? 5000 : i % 3 * 100);
      writer.Insert(row.data());
    }
    EXPECT_EQ(t.RecordManager().RecordCount(), 10000);
    db_->CloseTable(t, cursor);
  }
  // More than 300 extra pages show the rows and blobs spread over many pages before the table is
  // emptied.
  EXPECT_GT(PagesInUse().size(), usedEmpty.size() + 300);
  TestCursor emptier;
  // Emptying goes through table data taken by name with a cursor of its own, after the writing
  // cursor has closed.
  TVODDiskTableData& data = db_->FindOrCreateTableData("Devises");
  data.EmptyTable(emptier);
  // The emptied table stays registered until ReleaseTableData.
  EXPECT_EQ(db_->FindTableData("Devises"), &data);
  db_->ReleaseTableData(data);
  // Every page the rows and blobs took is free again, while the table's own pages stay in use.
  EXPECT_EQ(PagesInUse(), usedEmpty);

  Reopen();
  TVODDiskTableData& t = Open("Devises", cursor);
  EXPECT_EQ(t.RecordManager().RecordCount(), 0);
  EXPECT_EQ(t.RecordManager().TableState(), 0);
  // The autoinc counter is reset, so the next row gets 1.
  EXPECT_EQ(t.FieldManager().LastAutoIncValues()[0], 0);
  for (auto& index : t.Indexes()) EXPECT_EQ(index->EntryCount(0), 0);
  // The emptied table takes rows again.
  auto row = Row(t, "Euro", 0);
  RowWriter(t).Insert(row.data());
  EXPECT_EQ(t.FieldManager().LastAutoIncValues()[0], 1);
  db_->CloseTable(t, cursor);
}

TEST_F(TableDataTest, DropFreesEveryPageOfTheTable) {
  // Taken before either table exists, so the final comparison shows that every page of both tables
  // was freed.
  const auto usedEmpty = PagesInUse();
  CreateTable("Devises", kDevises, {{"PK", {"Code"}}});
  CreateTable("Comptes", {{"Id", aftInteger}});
  TestCursor other, dropper;
  {
    TVODDiskTableData& t = Open("Devises", other);
    RowWriter writer(t);
    for (int i = 0; i < 500; ++i) {
      // Odd rows get 300-byte memos and even rows 9000-byte ones.
      auto row = Row(t, "D" + std::to_string(i), i % 2 ? 300 : 9000);
      writer.Insert(row.data());
    }
    db_->CloseTable(t, other);
  }
  TVODDiskTableData& open = Open("Devises", other);
  std::string message;
  // While another cursor has the table open, dropping it is refused with 20017.
  EXPECT_EQ(NativeErrorOf([&] { open.DeleteTable(dropper); }, &message), 20017);
  EXPECT_EQ(message, "Cannot delete table 'Devises'. Table is open by another dataset");
  db_->CloseTable(open, other);

  TVODDiskTableData& data = db_->FindOrCreateTableData("Devises");
  data.DeleteTable(dropper);
  db_->ReleaseTableData(data);
  EXPECT_EQ(db_->GetTablesList(0), std::vector<std::string>{"Comptes"});
  TVODDiskTableData& comptes = db_->FindOrCreateTableData("Comptes");
  comptes.DeleteTable(dropper);
  db_->ReleaseTableData(comptes);
  EXPECT_EQ(PagesInUse(), usedEmpty);
}

TEST_F(TableDataTest, RenameAndExclusiveAccess) {
  CreateTable("Devises", kDevises);
  // Only exclusive is built with true, asking for exclusive access.
  TestCursor shared, exclusive(true), renamer;
  TVODDiskTableData& t = Open("Devises", shared);
  std::string message;
  // An exclusive open, a rename and an emptying each get 20242 while the shared cursor has the
  // table open.
  EXPECT_EQ(NativeErrorOf([&] { Open("Devises", exclusive); }, &message), 20242);
  EXPECT_EQ(message,
            "Cannot access table 'Devises' in exclusive mode. Table is open by another cursors");
  EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(renamer, "Monnaies"); }), 20242);
  EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(renamer); }), 20242);
  // The refused exclusive open did not add a cursor.
  EXPECT_EQ(t.CursorCount(), 1);

  // Renaming a field is allowed while the shared cursor has the table open.
  t.RenameField(shared, "Libelle", "Nom");
  db_->CloseTable(t, shared);
  TVODDiskTableData& data = db_->FindOrCreateTableData("Devises");
  data.RenameTable(renamer, "Monnaies");
  db_->ReleaseTableData(data);

  Reopen();
  EXPECT_EQ(db_->GetTablesList(0), std::vector<std::string>{"Monnaies"});
  // The renamed table is found by a lower-case name after reopening, with the field rename stored.
  TVODDiskTableData& renamed = Open("monnaies", shared);
  EXPECT_NE(renamed.FieldManager().FieldDefs().GetFieldDefByName("Nom"), nullptr);
  EXPECT_EQ(renamed.FieldManager().FieldDefs().GetFieldDefByName("Libelle"), nullptr);
  db_->CloseTable(renamed, shared);
}

TEST_F(TableDataTest, BlobCachesLeftOverAreReportedAtClose) {
  CreateTable("Devises", kDevises);
  TestCursor cursor;
  TVODDiskTableData& t = Open("Devises", cursor);
  auto row = Row(t, "Euro", 10);
  // Building a row with a memo leaves one blob cache that no insert has taken.
  EXPECT_EQ(t.BlobManager().CacheCount(), 1u);
  std::string message;
  // Closing reports 20150, yet the table data is already removed from the database.
  EXPECT_EQ(NativeErrorOf([&] { db_->CloseTable(t, cursor); }, &message), 20150);
  EXPECT_EQ(message, "Blob cache not released");
  EXPECT_EQ(db_->FindTableData("Devises"), nullptr);
}

}  // namespace
