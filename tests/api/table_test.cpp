// Table datasets: navigation, changes, keys and emptying, through TVODTable only.
#include "engine/api/table.h"

#include "engine/api/session.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::DatabaseErrorOf;
using api_test::NativeErrorOf;

// The fixture takes its tables, helpers and FDatabase from ApiTest unchanged.
class TableTest : public ApiTest {};

TEST_F(TableTest, AnEmptyTableIsAtBothEndsAndItsLoopEndsAtOnce) {
  auto table = OpsTable();
  table->Open();
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->RecordCount(), 0);
  int visited = 0;
  // First on an empty table leaves Eof true, so the loop body never runs.
  for (table->First(); !table->Eof(); table->Next()) ++visited;
  table->Last();
  EXPECT_TRUE(table->Eof() && table->Bof());
  EXPECT_EQ(visited, 0);
  // A field read with no current row reads as null.
  EXPECT_TRUE(table->FieldByName("Code").IsNull());
}

TEST_F(TableTest, RowsFollowTheIndexBothWaysAndTheLastRowStaysAfterEof) {
  auto table = OpsTable();
  table->Open();
  // The codes go in out of order, and the default index returns them ascending.
  InsertCodes(*table, {30, 10, 50, 20, 40});
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 50);  // past the end, on the last row

  // Last sets Eof as well, but not Bof, because a row exists.
  table->Last();
  EXPECT_TRUE(table->Eof());
  EXPECT_FALSE(table->Bof());
  std::vector<int64_t> backwards;
  // Prior from the first row sets Bof and leaves the cursor on 10, which is why 10 is read once
  // more after the loop.
  while (!table->Bof()) {
    backwards.push_back(table->FieldByName("Code").AsInteger());
    table->Prior();
  }
  EXPECT_EQ(backwards, (std::vector<int64_t>{50, 40, 30, 20, 10}));
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 10);
  // Next from Bof moves to the second row, not the first.
  table->Next();
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 20);
  EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(TableTest, AnUnknownIndexLeavesTheTableClosedAndTheDatabaseUnused) {
  auto table = OpsTable("I_Nothing");
  std::string text;
  // The error text comes back through the out parameter.
  EXPECT_EQ(NativeErrorOf([&] { table->Open(); }, &text), 10325);
  EXPECT_EQ(text, "Cannot find index I_Nothing");
  EXPECT_FALSE(table->Active());
  // The failed Open holds no reference to the database and leaves no dataset registered with it.
  EXPECT_EQ(FDatabase->RefCount(), 0);
  EXPECT_TRUE(FDatabase->DataSets().empty());

  table->SetIndexName("I_Libelle");
  table->Open();
  // On an open table, an unknown index raises and the previous index name is kept.
  EXPECT_EQ(NativeErrorOf([&] { table->SetIndexName("I_Nothing"); }), 10325);
  EXPECT_EQ(table->IndexName(), "I_Libelle");
}

TEST_F(TableTest, BlankNamesAreRefusedWithTheComponentsName) {
  TVODTable noDatabase("tNoDb");
  noDatabase.SetTableName("Ops");
  // Each message begins with the component's name, and a table name of blanks only counts as
  // missing.
  EXPECT_EQ(DatabaseErrorOf([&] { noDatabase.Open(); }), "tNoDb: DatabaseName property is blank");
  TVODTable noTable("tNoTable");
  noTable.SetDatabaseName("dbnTest");
  noTable.SetTableName("   ");
  EXPECT_EQ(DatabaseErrorOf([&] { noTable.Open(); }), "tNoTable: Missing TableName property");
  EXPECT_FALSE(noTable.Active());
  EXPECT_EQ(FDatabase->RefCount(), 0);
}

TEST_F(TableTest, AFailedPostKeepsTheRowForCancelAndChangesNothing) {
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {1});
  // The new row has no Code, so its Post is refused.
  table->Insert();
  table->FieldByName("Libelle").SetAsString("sans code");
  std::string text;
  const int code = NativeErrorOf([&] { table->Post(); }, &text);
  EXPECT_NE(code, 0);
  // rfind with position 0 tests that the text starts with the engine prefix for code -8, and the
  // text carries no native error part.
  EXPECT_EQ(text.rfind("Zirezadu Engine Error # -8 ", 0), 0u) << text;
  EXPECT_EQ(text.find("Native error"), std::string::npos) << text;
  // After the failed Post the row stays in insert state with its typed value, so it can still be
  // corrected or cancelled.
  EXPECT_EQ(table->State(), dsInsert);
  EXPECT_EQ(table->FieldByName("Libelle").AsString(), "sans code");
  // Cancel returns to browse on row 1, and the count shows nothing was added.
  table->Cancel();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 1);
  EXPECT_EQ(table->RecordCount(), 1);
}

TEST_F(TableTest, EditPostAndCancelChangeOnlyWhatWasPosted) {
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {1, 2});
  table->First();
  table->Edit();
  table->FieldByName("Libelle").SetAsString("changé");
  table->Post();
  table->Next();
  table->Edit();
  table->FieldByName("Libelle").SetAsString("oublié");
  table->Cancel();
  // After Cancel the field reverts to its stored label, L2.
  EXPECT_EQ(table->FieldByName("Libelle").AsString(), "L2");
  // Closing and reopening shows that the posted change was stored.
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("Libelle").AsString(), "changé");
  table->Next();
  EXPECT_EQ(table->FieldByName("Libelle").AsString(), "L2");
  // Writing outside insert or edit is refused.
  EXPECT_EQ(NativeErrorOf([&] { table->FieldByName("Libelle").SetAsString("x"); }), 10007);
  EXPECT_EQ(NativeErrorOf([&] { table->Post(); }), 10030);
}

TEST_F(TableTest, DeleteMovesToTheNextRowOrThePriorAtTheEnd) {
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {1, 2, 3});
  table->First();
  // Deleting row 1 moves the cursor to the next row, 2.
  table->Delete();
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 2);
  table->Last();
  // Deleting the last row, 3, moves the cursor back to 2.
  table->Delete();
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 2);
  // Deleting the only row left leaves both Eof and Bof set.
  table->Delete();
  EXPECT_TRUE(table->Eof() && table->Bof());
  EXPECT_EQ(table->RecordCount(), 0);
}

// Codes -1 to -13 have fixed texts, except -8, which returns the message passed in; -14 and 5 give
// an empty string.
TEST(CursorErrorTextTest, EveryCodeHasItsText) {
  const std::pair<int32_t, const char*> cases[] = {
      {-1, "Error adding record"},
      {-2, "Error updating record"},
      {-3, "Error deleting record"},
      {-4, "Error updating record - record was modified by other process"},
      {-5, "Error deleting record - record was modified by other process"},
      {-6, "Error updating record - record was deleted by other process"},
      {-7, "Error deleting record - record was deleted by other process"},
      {-8, "own message"},
      {-9, "Cannot update record in temporary mode"},
      {-10, "Cannot delete record in temporary mode"},
      {-11, "Cannot cancel operation in temporary mode"},
      {-12, "Record is locked"},
      {-13, "Table is locked"},
      {-14, ""},
      {5, ""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(CursorErrorText(code, "own message"), text);
}

TEST_F(TableTest, FindKeyPositionsOnTheRowOrStaysWhereItWas) {
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {10, 20, 30});
  table->First();
  EXPECT_TRUE(table->FindKey({20}));
  EXPECT_EQ(table->FieldByName("Libelle").AsString(), "L20");
  // A key that is not found leaves the cursor on 20, so Next goes on to 30.
  EXPECT_FALSE(table->FindKey({25}));
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 20);
  table->Next();
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 30);
  // Two values for a key of one field raise 20019.
  EXPECT_EQ(NativeErrorOf([&] { table->FindKey({20, 1}); }), 20019);

  table->SetIndexName("I_Libelle");
  // I_Libelle takes Libelle and then Code; a key given only its first field still finds L10.
  EXPECT_TRUE(table->FindKey({"L30", 30}));
  EXPECT_TRUE(table->FindKey({"L10"}));
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 10);

  table->SetIndexName("");
  // With an empty index name, FindKey has no index to use.
  EXPECT_EQ(DatabaseErrorOf([&] { table->FindKey({10}); }), "tOps: No index currently active");
}

TEST_F(TableTest, EmptyTableNeedsTheTableClosedEverywhere) {
  TVODFieldDefs unused;
  {
    // Autre is created through a table that lives only within this block.
    TVODTable other;
    other.SetDatabaseName("dbnTest");
    other.SetTableName("Autre");
    std::vector<TVODDatasetFieldDef> fields(1);
    fields[0].Name = "X";
    fields[0].DataType = aftInteger;
    other.CreateTable(fields, {});
  }
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {1, 2, 3});
  // Emptying is refused while the table itself is open.
  EXPECT_EQ(DatabaseErrorOf([&] { table->EmptyTable(); }),
            "tOps: Impossible d'effectuer cette opération sur un ensemble de données ouvert");

  // holder keeps a second dataset open on Ops, so emptying still fails after table is closed.
  auto holder = OpsTable();
  holder->Open();
  table->Close();
  EXPECT_NE(NativeErrorOf([&] { table->EmptyTable(); }), 0);
  holder->Close();

  // An open dataset on another table does not stand in the way of emptying Ops.
  TVODTable otherTable;
  otherTable.SetDatabaseName("dbnTest");
  otherTable.SetTableName("Autre");
  otherTable.Open();
  table->EmptyTable();
  // EmptyTable keeps no reference of its own once it is done.
  EXPECT_EQ(FDatabase->RefCount(), 1);  // only the other table holds the database
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);
  InsertCodes(*table, {7});
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{7}));
}

TEST_F(TableTest, ClosingTheDatabaseClosesItsDatasetsFirst) {
  auto first = OpsTable();
  auto second = OpsTable("I_Libelle");
  first->Open();
  second->Open();
  first->Insert();
  first->FieldByName("Code").SetAsInteger(1);
  // Closing the database closes both of its datasets and drops its references.
  FDatabase->Close();
  EXPECT_FALSE(first->Active());
  EXPECT_FALSE(second->Active());
  EXPECT_EQ(FDatabase->RefCount(), 0);
  // The pending insert was cancelled, not posted.
  first->Open();
  // Reopening a dataset connects the database again.
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_EQ(first->RecordCount(), 0);
}

TEST_F(TableTest, ADatasetNamingNoComponentFailsAndLeavesNoComponentBehind) {
  TVODTable table;
  table.SetDatabaseName("dbnNowhere");
  table.SetTableName("Ops");
  // The database name matches no component, so Open raises.
  EXPECT_ANY_THROW(table.Open());
  EXPECT_FALSE(table.Active());
  // The failed Open did not add a database by that name to the default session.
  EXPECT_EQ(DefaultSession().FindDatabase("dbnNowhere"), nullptr);
}

}  // namespace
