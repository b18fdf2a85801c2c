// Cursors over a table of a database file: posting with autoinc values and constraint checks,
// reading in index and physical order, record numbers, key search, editing and deleting with
// their conflict codes, emptying, restricted views, blob streams and positions; and a large
// table changed through cursors, checked against a model before and after reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "engine/storage/disk_page_manager.h"
#include "engine/table/disk_table_data.h"
#include "tests/table/cursor_test_support.h"

namespace cursor_test {
namespace {

// Each test gets a fresh database holding the Clients table built in SetUp.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Note, the fifth field, is field 4, which the blob tests use. Nom's true flag makes it
    // required, as the not-null refusal below shows. IX_Nom is unique, and IX_Ville orders by
    // Ville and then by Age descending.
    TVODDatasetFieldDef age = Field("Age", aftInteger);
    age.MinValue = Int(0);
    age.MaxValue = Int(150);
    db.CreateTable("Clients",
                   {Field("ID", aftAutoInc), Field("Nom", aftString, 20, true),
                    Field("Ville", aftString, 20), age, Field("Note", aftMemo)},
                   {Index("PK_Clients", {"ID"}, true), Index("IX_Nom", {"Nom"}, false, true),
                    Index("IX_Ville", {"Ville", "Age"}, false, false, {"Age"})});
  }

  // Rows 1..n: Nom "N<i>", Ville "V<i mod 3>", Age i.
  void Fill(TVODLocalCursor& c, int n) {
    // For example, i = 7 gives Nom N7, Ville V1 and Age 7, so V0 holds ages 3, 6, 9, V1 holds 1,
    // 4, 7 and V2 holds 2, 5, 8.
    for (int i = 1; i <= n; ++i)
      ASSERT_EQ(Insert(c, {{"Nom", Str("N" + std::to_string(i))},
                           {"Ville", Str("V" + std::to_string(i % 3))},
                           {"Age", Int(i)}}),
                0);
  }

  // Reads the record the cursor stands on.
  std::vector<uint8_t> Current(TVODLocalCursor& c) {
    std::vector<uint8_t> b = c.AllocateRecordBuffer();
    // grmCurrent reads the record without moving the cursor.
    EXPECT_EQ(c.GetRecordBuffer(b.data(), grmCurrent), grrOK);
    return b;
  }

  Database db;
};

TEST_F(CursorTest, AutoincFillsNullAndFollowsLargerSuppliedValues) {
  auto c = db.Open("Clients", "PK_Clients");
  ASSERT_EQ(Insert(*c, {{"Nom", Str("a")}}), 0);
  EXPECT_EQ(c->LastAutoincValue(0), 1);
  ASSERT_EQ(Insert(*c, {{"ID", Int(40)}, {"Nom", Str("b")}}), 0);
  EXPECT_EQ(c->LastAutoincValue(0), 40);
  ASSERT_EQ(Insert(*c, {{"ID", Int(7)}, {"Nom", Str("c")}}), 0);  // smaller: counter stays
  ASSERT_EQ(Insert(*c, {{"Nom", Str("d")}}), 0);
  // IDs read in primary-key order, so the supplied 7 sorts between 1 and 40.
  EXPECT_EQ(Column(*c, "ID"), Texts({"1", "7", "40", "41"}));
  EXPECT_EQ(c->LastAutoincValue(0), 41);
  EXPECT_EQ(c->LastAutoincValue(1), 0);  // not an autoinc field

  // The counter is stored: a new database object continues from it; a fresh session has no
  // value of its own and answers the field's last value.
  c.reset();
  db.Reopen();
  c = db.Open("Clients", "PK_Clients");
  EXPECT_EQ(c->LastAutoincValue(0), 41);
  ASSERT_EQ(Insert(*c, {{"Nom", Str("e")}}), 0);
  EXPECT_EQ(Column(*c, "ID").back(), "42");
}

TEST_F(CursorTest, FailedChecksReportCodeMinus8AndStoreNothing) {
  auto c = db.Open("Clients");
  ASSERT_EQ(Insert(*c, {{"ID", Int(5)}, {"Nom", Str("Dupont")}}), 0);
  struct Case {
    Values values;
    const char* message;
  } cases[] = {
      {{{"Ville", Str("Lyon")}},
       "Constraint '$C_NotNull$Clients$Nom' violated. Value in field 'Nom' cannot be null - "
       "Native error: 30026"},
      {{{"ID", Int(5)}, {"Nom", Str("Martin")}},
       "Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319"},
      {{{"Nom", Str("Dupont")}},
       "Constraint unique 'C_Unique$Nom' violated. Duplicate found. - Native error: 30320"},
      {{{"Nom", Str("Petit")}, {"Age", Int(-1)}},
       "Constraint '$C_Check$Clients$Age' violated. Value in field 'Age' cannot be lower than "
       "'0' - Native error: 30029"},
      {{{"Nom", Str("Petit")}, {"Age", Int(151)}},
       "Constraint '$C_Check$Clients$Age' violated. Value in field 'Age' cannot be greater than "
       "'150' - Native error: 30030"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // Each refused insert returns ceCheckFailed, its message ends with the native error, and the
    // record count stays at 1.
    EXPECT_EQ(Insert(*c, k.values), ceCheckFailed);
    EXPECT_EQ(c->ErrorMessage(), k.message);
    EXPECT_EQ(c->GetRecordCount(), 1);
  }
  // A failed post leaves no trace: the next row is stored normally.
  EXPECT_EQ(Insert(*c, {{"Nom", Str("Petit")}, {"Age", Int(150)}}), 0);
  EXPECT_EQ(c->GetRecordCount(), 2);
}

TEST(CursorPrimaryKey, AllNullKeyColumnsGiveTheNotNullForm) {
  Database db;
  db.CreateTable("Lignes", {Field("A", aftInteger), Field("B", aftInteger)},
                 {Index("PK_Lignes", {"A", "B"}, true)});
  auto c = db.Open("Lignes");
  // A key with every column NULL is refused with the primary key's own not-null message.
  EXPECT_EQ(Insert(*c, {}), ceCheckFailed);
  EXPECT_EQ(c->ErrorMessage(),
            "Constraint 'C_PK$A$B' violated. Value in field 'A,B' cannot be null - Native "
            "error: 30330");
  EXPECT_EQ(Insert(*c, {{"B", Int(1)}}), 0);  // one column given is enough
  // With A NULL again, the second row repeats the first row's key and is refused.
  EXPECT_EQ(Insert(*c, {{"B", Int(1)}}), ceCheckFailed);
}

TEST_F(CursorTest, ReadsInIndexOrderBothWaysAndInPhysicalOrder) {
  auto c = db.Open("Clients", "IX_Ville");
  std::vector<uint8_t> b = c->AllocateRecordBuffer();
  c->InternalFirst();
  // On an empty table, the first read after InternalFirst already reports EOF.
  EXPECT_EQ(c->GetRecordBuffer(b.data(), grmNext), grrEOF);  // empty table
  Fill(*c, 7);
  // Ville ascending, then Age descending.
  EXPECT_EQ(Column(*c, "Age"), Texts({"6", "3", "7", "4", "1", "5", "2"}));
  // Reading backwards gives the exact reverse.
  EXPECT_EQ(Column(*c, "Age", true), Texts({"2", "5", "1", "4", "7", "3", "6"}));
  c->SetIndexName("");
  // An empty name means physical order, here the order of insertion.
  EXPECT_EQ(Column(*c, "Age"), Texts({"1", "2", "3", "4", "5", "6", "7"}));
  c->SetIndexName("nothing such");
  // An unknown index name leaves no active index.
  EXPECT_EQ(c->IndexID(), -1);

  // Past either end the cursor reports the end and stays there.
  c->SetIndexName("ix_nom");  // names match without regard to case
  ASSERT_GE(c->IndexID(), 0);
  c->InternalLast();
  EXPECT_EQ(c->GetRecordBuffer(b.data(), grmNext), grrEOF);
  EXPECT_TRUE(c->IsLastPosition());
  EXPECT_EQ(c->GetRecordBuffer(b.data(), grmPrior), grrOK);
  EXPECT_EQ(c->FieldByName("Nom", b.data()).GetAsAnsiString(), "N7");
  // The bookmark taken from the buffer names the record the cursor stands on.
  EXPECT_EQ(c->GetBookmark(b.data()).RecordID, c->CurrentRecordID());
  c->InternalFirst();
  // Moving before the first record reports BOF.
  EXPECT_EQ(c->GetRecordBuffer(b.data(), grmPrior), grrBOF);
  EXPECT_TRUE(c->IsFirstPosition());
}

TEST_F(CursorTest, RecordNumbersFollowTheActiveOrder) {
  auto c = db.Open("Clients", "IX_Ville");
  Fill(*c, 7);
  EXPECT_EQ(c->GetRecordCount(), 7);
  // Record numbers are checked both in index order and in physical order.
  for (const char* index : {"IX_Ville", ""}) {
    SCOPED_TRACE(index);
    c->SetIndexName(index);
    const std::vector<std::string> ages = Column(*c, "Age");
    for (int n = 1; n <= 7; ++n) {
      c->SetRecNo(n);
      EXPECT_EQ(c->GetRecNo(), n);
      // Record number n is the nth row of the walk in the same order.
      EXPECT_EQ(c->FieldByName("Age", Current(*c).data()).GetAsAnsiString(), ages[n - 1]);
    }
    // There are only 7 records.
    EXPECT_THROW(c->SetRecNo(8), EVODException);
  }
}

TEST_F(CursorTest, FindKeyPositionsOnTheFirstMatchOrKeepsThePosition) {
  auto c = db.Open("Clients");
  Fill(*c, 9);
  std::vector<uint8_t> key = c->AllocateKeyRecordBuffer();
  c->InternalInitKeyBuffer(key.data());
  c->SetFieldByName("Ville", Str("V1"), key.data());
  std::string message;
  // In physical order a key search has no index to use and throws 20258.
  EXPECT_EQ(storage_test::NativeErrorOf([&] { c->FindKey(key.data(), 1, scEqual); }, &message),
            20258);
  EXPECT_EQ(message,
            "No active index is set for Key search. Set Table.IndexName to the index on search "
            "fields.");

  c->SetIndexName("IX_Ville");
  ASSERT_TRUE(c->FindKey(key.data(), 1, scEqual));  // first of Ville V1: the highest Age
  EXPECT_EQ(c->FieldByName("Age", Current(*c).data()).GetAsInteger(), 7);
  std::vector<uint8_t> b = c->AllocateRecordBuffer();
  ASSERT_EQ(c->GetRecordBuffer(b.data(), grmNext), grrOK);  // the walk goes on from there
  EXPECT_EQ(c->FieldByName("Age", b.data()).GetAsInteger(), 4);

  c->SetFieldByName("Age", Int(4), key.data());
  // Two fields, V1 and Age 4, match only N4, since 4 mod 3 is 1.
  ASSERT_TRUE(c->FindKey(key.data(), 2, scEqual));
  EXPECT_EQ(c->FieldByName("Nom", Current(*c).data()).GetAsAnsiString(), "N4");

  const TVODPageItemID at = c->CurrentRecordID();
  c->SetFieldByName("Ville", Str("Vx"), key.data());
  // A failed search returns false and leaves the cursor where it stood, not at either end.
  EXPECT_FALSE(c->FindKey(key.data(), 1, scEqual));
  EXPECT_EQ(c->CurrentRecordID(), at);
  EXPECT_FALSE(c->IsFirstPosition() || c->IsLastPosition());

  c->SetFieldByName("Ville", Str("V1"), key.data());
  ASSERT_TRUE(c->FindKey(key.data(), 1, scGreater));  // first key above V1
  EXPECT_EQ(c->FieldByName("Ville", Current(*c).data()).GetAsAnsiString(), "V2");
}

// The index root keeps its page state when nothing in it is written again.
int32_t RootState(Database& db, TVODLocalCursor& c, const std::string& index) {
  const int32_t root =
      c.TableData().IndexByID(c.IndexDefs().GetIndexDefByName(index)->FObjectID)->RootPageNo();
  return db.Data().PageManager().InternalReadPageState(root);
}

TEST_F(CursorTest, EditingTouchesOnlyIndexesWhoseKeyChanged) {
  auto c = db.Open("Clients", "IX_Nom");
  Fill(*c, 3);
  std::vector<uint8_t> key = c->AllocateKeyRecordBuffer();
  c->InternalInitKeyBuffer(key.data());
  c->SetFieldByName("Nom", Str("N2"), key.data());
  ASSERT_TRUE(c->FindKey(key.data(), 1, scEqual));
  std::vector<uint8_t> row = Current(*c);
  std::vector<uint8_t> before = row;
  // Root page states before any edit, for comparison after each post.
  const int32_t nom = RootState(db, *c, "IX_Nom"), ville = RootState(db, *c, "IX_Ville");
  const int32_t pk = RootState(db, *c, "PK_Clients");

  c->InternalEdit();
  c->SetFieldByName("Note", TVODVariant(), row.data());  // no key field changes
  // Row N2 already has Ville V2, since 2 mod 3 is 2, so this rewrites the stored value.
  c->SetFieldByName("Ville", Str("V2"), row.data());
  c->InternalPost(row.data(), false, before.data());
  ASSERT_EQ(c->ErrorCode(), 0);
  // No key changed, so no index root was written again.
  EXPECT_EQ(RootState(db, *c, "IX_Nom"), nom);
  EXPECT_EQ(RootState(db, *c, "IX_Ville"), ville);
  EXPECT_EQ(RootState(db, *c, "PK_Clients"), pk);

  before = row;
  c->SetFieldByName("Nom", Str("N9"), row.data());
  c->InternalPost(row.data(), false, before.data());
  ASSERT_EQ(c->ErrorCode(), 0);
  // Only the changed Nom moved a key, so only IX_Nom's root state changed.
  EXPECT_NE(RootState(db, *c, "IX_Nom"), nom);
  EXPECT_EQ(RootState(db, *c, "IX_Ville"), ville);
  EXPECT_EQ(Column(*c, "Nom"), Texts({"N1", "N3", "N9"}));
  c->SetIndexName("IX_Ville");
  // In IX_Ville order: N3 (V0), N1 (V1), then N9, the former N2 (V2).
  EXPECT_EQ(Column(*c, "Nom"), Texts({"N3", "N1", "N9"}));

  // A key taken by another row is refused; the row keeps its stored values.
  before = row;
  c->SetFieldByName("Nom", Str("N1"), row.data());
  c->InternalPost(row.data(), false, before.data());
  // IX_Nom is unique and N1 already exists, so the post is refused.
  EXPECT_EQ(c->ErrorCode(), ceCheckFailed);
  c->SetIndexName("IX_Nom");
  EXPECT_EQ(Column(*c, "Nom"), Texts({"N1", "N3", "N9"}));
}

TEST_F(CursorTest, ChangesByAnotherCursorSinceTheReadAreReported) {
  auto a = db.Open("Clients", "PK_Clients");
  auto b = db.Open("Clients", "PK_Clients");
  Fill(*a, 3);
  std::vector<uint8_t> rowA = a->AllocateRecordBuffer(), rowB = b->AllocateRecordBuffer();
  a->InternalFirst();
  b->InternalFirst();
  ASSERT_EQ(a->GetRecordBuffer(rowA.data(), grmNext), grrOK);
  ASSERT_EQ(b->GetRecordBuffer(rowB.data(), grmNext), grrOK);
  // Copies as each cursor read them; each post or delete below passes one as the record it expects
  // to find stored.
  const std::vector<uint8_t> readA = rowA, readB = rowB;

  b->SetFieldByName("Ville", Str("Paris"), rowB.data());
  b->InternalPost(rowB.data(), false, readB.data());
  ASSERT_EQ(b->ErrorCode(), 0);

  a->SetFieldByName("Ville", Str("Nice"), rowA.data());
  a->InternalPost(rowA.data(), false, readA.data());
  // b changed the row after a read it, so a's update is refused as changed by another cursor, and
  // the delete after it is refused the same way.
  EXPECT_EQ(a->ErrorCode(), ceUpdateChangedByOther);
  a->InternalDelete(readA.data());
  EXPECT_EQ(a->ErrorCode(), ceDeleteChangedByOther);

  b->InternalDelete(rowB.data());
  ASSERT_EQ(b->ErrorCode(), 0);
  a->InternalPost(rowA.data(), false, readA.data());
  // Once b has deleted the row, a's update and delete are refused as deleted by another cursor.
  EXPECT_EQ(a->ErrorCode(), ceUpdateDeletedByOther);
  a->InternalDelete(rowA.data());
  EXPECT_EQ(a->ErrorCode(), ceDeleteDeletedByOther);
  // The cursor whose record vanished goes on from where it stood.
  ASSERT_EQ(a->GetRecordBuffer(rowA.data(), grmNext), grrOK);
  EXPECT_EQ(a->FieldByName("ID", rowA.data()).GetAsInteger(), 2);
  EXPECT_EQ(Column(*a, "ID"), Texts({"2", "3"}));
}

TEST_F(CursorTest, DeletingWhileWalkingKeepsTheWalkGoing) {
  for (const char* index : {"", "IX_Nom"}) {
    SCOPED_TRACE(index);
    auto c = db.Open("Clients", index);
    Fill(*c, 120);  // several record pages: whole pages empty out
    std::vector<uint8_t> b = c->AllocateRecordBuffer();
    int seen = 0;
    c->InternalFirst();
    while (c->GetRecordBuffer(b.data(), grmNext) == grrOK) {
      ++seen;
      // Keeps ages 1, 5, 9 and so on: 30 of the 120 rows.
      if (c->FieldByName("Age", b.data()).GetAsInteger() % 4 != 1) {
        c->InternalDelete(b.data());
        ASSERT_EQ(c->ErrorCode(), 0);
      }
    }
    // Every row is seen once, although rows were deleted under the walk.
    EXPECT_EQ(seen, 120);
    EXPECT_EQ(c->GetRecordCount(), 30);
    // Emptied so the next pass can insert the same unique names again.
    c->EmptyTable();
  }
}

TEST_F(CursorTest, EmptyTableRestartsCountersAndKeepsIndexRoots) {
  auto c = db.Open("Clients", "PK_Clients");
  Fill(*c, 50);
  std::vector<int32_t> roots;
  for (const auto& index : c->TableData().Indexes()) roots.push_back(index->RootPageNo());
  auto other = db.Open("Clients");
  // This cursor is never opened; only the table name is set on it.
  TVODLocalCursor emptier(db.Data(), db.Session());
  emptier.Options().TableName = "Clients";
  EXPECT_EQ(storage_test::NativeErrorOf([&] { emptier.EmptyTable(); }), 20242);  // in use
  c.reset();
  other.reset();
  // With the other cursors closed, emptying succeeds and leaves this cursor closed.
  emptier.EmptyTable();
  EXPECT_FALSE(emptier.IsOpen());

  c = db.Open("Clients", "PK_Clients");
  EXPECT_EQ(c->GetRecordCount(), 0);
  std::vector<int32_t> after;
  for (const auto& index : c->TableData().Indexes()) {
    after.push_back(index->RootPageNo());
    EXPECT_EQ(index->EntryCount(db.Session().FSessionID), 0);
  }
  // The indexes keep their root pages.
  EXPECT_EQ(after, roots);
  ASSERT_EQ(Insert(*c, {{"Nom", Str("x")}}), 0);
  // The autoinc counter starts again at 1.
  EXPECT_EQ(Column(*c, "ID"), Texts({"1"}));

  emptier.Options().TableName = "Absent";
  std::string message;
  // A table that does not exist gives 20133.
  EXPECT_EQ(storage_test::NativeErrorOf([&] { emptier.EmptyTable(); }, &message), 20133);
  EXPECT_EQ(message, "Table 'Absent' not found");
}

// Keeps records whose Nom starts with the prefix, reading fields through the cursor it was built
// with, which must outlive it.
class NomStartsWith : public TVODRecordFilter {
 public:
  NomStartsWith(const TVODCursor& c, std::string prefix) : FCursor(c), FPrefix(std::move(prefix)) {}
  bool Matches(const uint8_t* record) override {
    return FCursor.FieldByName("Nom", record).GetAsAnsiString().starts_with(FPrefix);
  }

 private:
  const TVODCursor& FCursor;
  std::string FPrefix;
};

TEST_F(CursorTest, FilteredViewsCountAndWalkOnlyMatchingRecords) {
  auto c = db.Open("Clients", "IX_Ville");
  Fill(*c, 12);  // N1 and N10..N12 start with "N1"
  for (const char* index : {"IX_Ville", ""}) {
    SCOPED_TRACE(index);
    c->SetIndexName(index);
    c->ActivateFilters(std::make_unique<NomStartsWith>(*c, "N1"));
    // N1, N10, N11 and N12 match.
    EXPECT_EQ(c->GetRecordCount(), 4);
    std::vector<std::string> names = Column(*c, "Nom");
    std::vector<std::string> back = Column(*c, "Nom", true);
    std::reverse(back.begin(), back.end());
    // Walking backwards gives the same rows in reverse.
    EXPECT_EQ(names, back);
    // Sorted because the order depends on the active index.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, Texts({"N1", "N10", "N11", "N12"}));
    // Record numbers count only the matching records.
    c->SetRecNo(2);
    EXPECT_EQ(c->GetRecNo(), 2);

    // The view follows changes of the table.
    ASSERT_EQ(Insert(*c, {{"Nom", Str("N13")}, {"Ville", Str("V0")}, {"Age", Int(13)}}), 0);
    EXPECT_EQ(c->GetRecordCount(), 5);
    std::vector<uint8_t> b = Current(*c);
    // Deleting the current record brings the count back to 4.
    c->InternalDelete(b.data());
    ASSERT_EQ(c->ErrorCode(), 0);
    EXPECT_EQ(c->GetRecordCount(), 4);

    // The new filter replaces the old one and nothing matches it.
    c->ActivateFilters(std::make_unique<NomStartsWith>(*c, "Z"));
    EXPECT_EQ(c->GetRecordCount(), 0);
    c->InternalFirst();
    EXPECT_EQ(c->GetRecordBuffer(b.data(), grmNext), grrEOF);
    c->InternalLast();
    EXPECT_EQ(c->GetRecordBuffer(b.data(), grmPrior), grrBOF);
    c->DeactivateFilters();
    // Without filters all 12 rows count, since the insert was undone by the delete.
    EXPECT_EQ(c->GetRecordCount(), 12);
  }
}

TEST_F(CursorTest, RangeLimitsTheViewToKeysBetweenItsBounds) {
  auto c = db.Open("Clients", "IX_Ville");
  Fill(*c, 9);
  std::vector<uint8_t> from = c->AllocateKeyRecordBuffer(), to = c->AllocateKeyRecordBuffer();
  c->InternalInitKeyBuffer(from.data());
  c->InternalInitKeyBuffer(to.data());
  c->SetFieldByName("Ville", Str("V1"), from.data());
  c->SetFieldByName("Ville", Str("V2"), to.data());
  c->SetFieldByName("Age", Int(5), to.data());
  // Inclusive bounds from V1 (one field) to V2 with Age 5 (two fields): all V1 rows (7, 4, 1),
  // then the V2 rows down to Age 5 in descending order (8, 5); V2 Age 2 lies past the upper bound.
  c->ApplyRange(from.data(), 1, false, to.data(), 2, false);
  EXPECT_EQ(Column(*c, "Age"), Texts({"7", "4", "1", "8", "5"}));
  // Exclusive bounds drop every V1 row, since each equals the lower bound on its one field, and V2
  // Age 5, leaving only 8.
  c->ApplyRange(from.data(), 1, true, to.data(), 2, true);
  EXPECT_EQ(Column(*c, "Age"), Texts({"8"}));
  c->ResetRange();
  // Resetting the range shows all 9 rows again.
  EXPECT_EQ(c->GetRecordCount(), 9);
  c->SetIndexName("");
  // A range, like a key search, needs an active index.
  EXPECT_EQ(storage_test::NativeErrorOf(
                [&] { c->ApplyRange(from.data(), 1, false, to.data(), 1, false); }),
            20258);
}

TEST_F(CursorTest, DistinctKeepsOneRecordPerLeadingKey) {
  auto c = db.Open("Clients", "IX_Ville");
  Fill(*c, 9);
  // Only the first key field, Ville, decides which rows are duplicates, so one row is left for
  // each of its three values.
  c->ApplyDistinct(1);
  EXPECT_EQ(c->GetRecordCount(), 3);
  EXPECT_EQ(Column(*c, "Ville"), Texts({"V0", "V1", "V2"}));
  // A count of 0 turns distinct off again.
  c->ApplyDistinct(0);
  EXPECT_EQ(c->GetRecordCount(), 9);
}

std::string ReadBlob(TVODLocalCursor& c, uint8_t* row) {
  // Reads field 4, Note, whole through a read stream and closes it, so no blob cache is left open.
  TVODStream& s = c.InternalCreateBlobStream(row, 4, bomRead);
  std::string text(static_cast<size_t>(s.GetSize()), '\0');
  EXPECT_EQ(s.Read(text.data(), s.GetSize()), s.GetSize());
  c.InternalCloseBLOB(4);
  return text;
}

TEST_F(CursorTest, BlobStreamsWriteReadReplaceAndClearValues) {
  auto c = db.Open("Clients", "PK_Clients");
  const std::string big(9000, 'x'), small = "une remarque";
  std::vector<uint8_t> row = c->AllocateRecordBuffer();
  // Initialised as a new record.
  c->InternalInitRecord(row.data(), true);
  c->SetFieldByName("Nom", Str("a"), row.data());
  TVODStream& w = c->InternalCreateBlobStream(row.data(), 4, bomWrite);
  ASSERT_EQ(w.Write(big.data(), static_cast<int64_t>(big.size())), 9000);
  c->InternalPost(row.data(), true, nullptr);  // the open write stream is closed into the row
  ASSERT_EQ(c->ErrorCode(), 0);

  std::vector<uint8_t> read = Current(*c);
  EXPECT_EQ(ReadBlob(*c, read.data()), big);

  // Replace by a small value, then cancel another change: the stored value stays.
  std::vector<uint8_t> before = read;
  TVODStream& r = c->InternalCreateBlobStream(read.data(), 4, bomWrite);
  r.Write(small.data(), static_cast<int64_t>(small.size()));
  // Closing the stream before the post stores the new value in the row.
  c->InternalCloseBLOB(4);
  c->InternalPost(read.data(), false, before.data());
  ASSERT_EQ(c->ErrorCode(), 0);
  read = Current(*c);
  before = read;
  c->InternalCreateBlobStream(read.data(), 4, bomWrite).Write("zz", 2);
  // Cancelling drops the "zz" write, so the row keeps the value posted before.
  c->InternalCancel(read.data(), false);
  read = Current(*c);
  EXPECT_EQ(ReadBlob(*c, read.data()), small);

  // Writing nothing clears the value: the field is NULL again.
  before = read;
  // A write stream opened and closed without any write.
  c->InternalCreateBlobStream(read.data(), 4, bomWrite);
  c->InternalCloseBLOB(4);
  c->InternalPost(read.data(), false, before.data());
  read = Current(*c);
  // Note is NULL, and reading it gives an empty string.
  EXPECT_FALSE(c->GetFieldData(4, nullptr, read.data()));
  EXPECT_EQ(ReadBlob(*c, read.data()), "");
  for (auto* b : {row.data(), read.data(), before.data()}) c->FreeRecordBuffer(b);
  c.reset();  // closing the last cursor finds no blob cache left behind
}

TEST_F(CursorTest, DefaultsFillNewRecordsOnly) {
  TVODDatasetFieldDef pays = Field("Pays", aftString, 10);
  pays.DefaultValue = Str("FR");
  db.CreateTable("T", {Field("A", aftInteger), pays}, {});
  auto c = db.Open("T");
  std::vector<uint8_t> b = c->AllocateRecordBuffer();
  c->InternalInitRecord(b.data(), true);
  // The new record gets the default, while A, which has none, stays NULL.
  EXPECT_EQ(c->FieldByName("Pays", b.data()).GetAsAnsiString(), "FR");
  EXPECT_FALSE(c->GetFieldData(0, nullptr, b.data()));
  // The bookmark marks the buffer as an inserted record.
  EXPECT_EQ(c->GetBookmark(b.data()).Flag, kBookmarkInserted);
  c->InternalInitRecord(b.data(), false);
  // Initialising with false does not apply the default.
  EXPECT_FALSE(c->GetFieldData(1, nullptr, b.data()));
}

TEST_F(CursorTest, SavedPositionsComeBack) {
  auto c = db.Open("Clients", "IX_Ville");
  Fill(*c, 6);
  c->SetRecNo(3);
  const TVODCursorPosition saved = c->SavePosition();
  c->InternalLast();
  c->RestorePosition(saved);
  std::vector<uint8_t> b = c->AllocateRecordBuffer();
  // Restored to record 3, so the next read moves to record 4.
  ASSERT_EQ(c->GetRecordBuffer(b.data(), grmNext), grrOK);
  EXPECT_EQ(c->GetRecNo(), 4);
}

TEST_F(CursorTest, OneLockSerialisesCursorsOfSeveralThreads) {
  constexpr int kPerThread = 150;
  auto a = db.Open("Clients"), b = db.Open("Clients");
  const auto work = [&](TVODLocalCursor& c, const char* prefix) {
    for (int i = 0; i < kPerThread; ++i)
      if (Insert(c, {{"Nom", Str(prefix + std::to_string(i))}}) != 0) ADD_FAILURE();
  };
  // Each thread posts through its own cursor on the shared table.
  std::thread t1(work, std::ref(*a), "A"), t2(work, std::ref(*b), "B");
  t1.join();
  t2.join();
  // All 300 rows were stored.
  EXPECT_EQ(a->GetRecordCount(), 2 * kPerThread);
  a->SetIndexName("PK_Clients");
  const std::vector<std::string> ids = Column(*a, "ID");
  ASSERT_EQ(ids.size(), 2u * kPerThread);
  EXPECT_EQ(ids.back(), std::to_string(2 * kPerThread));  // every autoinc value once
  // The primary-key tree is checked after the concurrent inserts.
  a->TableData().IndexByID(a->IndexID())->CheckIntegrity(db.Session().FSessionID);
}

}  // namespace
}  // namespace cursor_test

// ---- end to end ------------------------------------------------------------------------------

// A table with several indexes filled, changed and emptied out in part through cursors, each
// post committed to the file, checked against a model in every index order in both directions,
// before and after the file is opened again by a new database object.

namespace cursor_test {
namespace {

// Large enough for three-level trees and thousands of pages, well beyond the page cache.
constexpr int kRows = 50000;
// Edits take ids from the front of the shuffled list and deletes from the back; 5000 + 5000 ≤
// 50000, so no edited row is deleted.
constexpr int kEdits = 5000;
constexpr int kDeletes = 5000;

// The model of one row, without its ID, which the map uses as its key.
struct Row {
  std::string Code;
  int32_t Grp = 0;
  int32_t Dt = 0;
  double Amount = 0;
  bool operator==(const Row&) const = default;
};
using Model = std::map<int32_t, Row>;

// For example, CodeOf('C', 42) gives "C0000042", 8 characters, which fits the 12-character Code
// field.
std::string CodeOf(char prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%07d", prefix, n);
  return text;
}

// Sets every field except ID.
void Assign(TVODLocalCursor& c, const Row& r, uint8_t* b) {
  c.SetFieldByName("Code", Str(r.Code), b);
  c.SetFieldByName("Grp", Int(r.Grp), b);
  c.SetFieldByName("Dt", Date(r.Dt), b);
  c.SetFieldByName("Amount", Dbl(r.Amount), b);
}

std::pair<int32_t, Row> Read(TVODLocalCursor& c, const uint8_t* b) {
  return {c.FieldByName("ID", b).GetAsInteger(),
          {c.FieldByName("Code", b).GetAsAnsiString(), c.FieldByName("Grp", b).GetAsInteger(),
           static_cast<int32_t>(c.FieldByName("Dt", b).GetAsTDate()),
           c.FieldByName("Amount", b).GetAsDouble()}};
}

// Every row in the cursor's order, forwards, checked against the walk backwards.
std::vector<std::pair<int32_t, Row>> Walk(TVODLocalCursor& c) {
  std::vector<std::pair<int32_t, Row>> rows, back;
  std::vector<uint8_t> b = c.AllocateRecordBuffer();
  c.InternalFirst();
  while (c.GetRecordBuffer(b.data(), grmNext) == grrOK) rows.push_back(Read(c, b.data()));
  c.InternalLast();
  while (c.GetRecordBuffer(b.data(), grmPrior) == grrOK) back.push_back(Read(c, b.data()));
  std::reverse(back.begin(), back.end());
  // Forward and backward walks must agree.
  EXPECT_TRUE(rows == back) << "index " << c.IndexName() << " reads differently backwards";
  return rows;
}

void Check(Database& db, const Model& model) {
  // The model's map is ordered by ID, which is primary-key order.
  auto c = db.Open("Ops", "PK_Ops");
  EXPECT_EQ(c->GetRecordCount(), static_cast<int64_t>(model.size()));
  const std::vector<std::pair<int32_t, Row>> expected(model.begin(), model.end());
  EXPECT_TRUE(Walk(*c) == expected) << "primary key order";

  c->SetIndexName("IX_Code");
  std::vector<std::pair<int32_t, Row>> byCode = expected;
  // Codes are unique, so sorting by Code alone fixes the order.
  std::sort(byCode.begin(), byCode.end(),
            [](const auto& a, const auto& b) { return a.second.Code < b.second.Code; });
  EXPECT_TRUE(Walk(*c) == byCode) << "unique string order";

  // Equal keys follow their record addresses, which the model does not know: the keys must be
  // in order, and the rows of each key the model's.
  c->SetIndexName("IX_GrpDt");
  std::vector<std::pair<int32_t, Row>> rows = Walk(*c);
  const auto key = [](const std::pair<int32_t, Row>& r) {
    // Grp ascending and Dt descending, written as -Dt.
    return std::make_tuple(r.second.Grp, -r.second.Dt);
  };
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [&](const auto& a, const auto& b) { return key(a) < key(b); }));
  std::vector<std::pair<int32_t, Row>> byGrp = expected;
  // ID breaks ties, so sorting both lists by it compares the rows of each key while ignoring their
  // order by record address.
  const auto full = [&](const auto& a, const auto& b) {
    return std::tuple_cat(key(a), std::make_tuple(a.first)) <
           std::tuple_cat(key(b), std::make_tuple(b.first));
  };
  std::sort(byGrp.begin(), byGrp.end(), full);
  std::sort(rows.begin(), rows.end(), full);
  EXPECT_TRUE(rows == byGrp) << "two-column order with a descending column";
}

TEST(CursorEndToEnd, ManyRowsThroughCursorsSurviveReopeningInEveryIndexOrder) {
  Database db;
  db.CreateTable("Ops",
                 {Field("ID", aftInteger), Field("Code", aftString, 12), Field("Grp", aftInteger),
                  Field("Dt", aftDate), Field("Amount", aftDouble)},
                 {Index("PK_Ops", {"ID"}, true), Index("IX_Code", {"Code"}, false, true),
                  Index("IX_GrpDt", {"Grp", "Dt"}, false, false, {"Dt"})});
  // A fixed seed gives the same data on every run.
  std::mt19937 rng(8);
  Model model;
  std::vector<int> codes(kRows);
  for (int i = 0; i < kRows; ++i) codes[i] = i;
  // Shuffled distinct numbers give each row its own code, unrelated to its ID.
  std::shuffle(codes.begin(), codes.end(), rng);
  {
    auto c = db.Open("Ops");
    std::vector<uint8_t> b = c->AllocateRecordBuffer();
    for (int i = 0; i < kRows; ++i) {
      // 7919 shares no factor with 50000 = 2^4 * 5^5, so each ID from 1 to 50000 comes up once; i
      // = 0, 1, 2 give 1, 7920, 15839.
      const int32_t id = (i * 7919) % kRows + 1;  // not in key order
      const Row r{CodeOf('C', codes[i]), static_cast<int32_t>(rng() % 50),
                  40000 + static_cast<int32_t>(rng() % 1000),
                  static_cast<double>(rng() % 100000) / 100};
      c->InternalInitRecord(b.data(), true);
      c->SetFieldByName("ID", Int(id), b.data());
      Assign(*c, r, b.data());
      c->InternalPost(b.data(), true, nullptr);
      ASSERT_EQ(c->ErrorCode(), 0) << c->ErrorMessage();
      model[id] = r;
    }
  }
  // The first check reads every row back from the file through a new database object.
  db.Reopen();
  Check(db, model);

  {
    auto c = db.Open("Ops", "PK_Ops");
    std::vector<uint8_t> key = c->AllocateKeyRecordBuffer(), b = c->AllocateRecordBuffer();
    std::vector<int32_t> ids;
    for (const auto& [id, row] : model) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    const auto seek = [&](int32_t id) {
      c->InternalInitKeyBuffer(key.data());
      c->SetFieldByName("ID", Int(id), key.data());
      // Every id searched for is still in the table.
      EXPECT_TRUE(c->FindKey(key.data(), 1, scEqual));
      EXPECT_EQ(c->GetRecordBuffer(b.data(), grmCurrent), grrOK);
    };
    for (int i = 0; i < kEdits; ++i) {
      const int32_t id = ids[static_cast<size_t>(i)];
      seek(id);
      // The row as read, passed to the post as the record expected to be stored.
      const std::vector<uint8_t> before = b;
      Row& r = model[id];
      // Codes with D never match the C codes or one another, since each i is different.
      if (i % 3 == 0) r.Code = CodeOf('D', i);  // a unique key moves
      // For i % 3 == 2 only Amount changes, and no key moves.
      if (i % 3 == 1) r.Dt -= 500;              // the two-column key moves
      r.Amount += 1;
      c->InternalEdit();
      Assign(*c, r, b.data());
      c->InternalPost(b.data(), false, before.data());
      ASSERT_EQ(c->ErrorCode(), 0) << c->ErrorMessage();
    }
    for (int i = 0; i < kDeletes; ++i) {
      // Deletes walk the shuffled list from its end.
      const int32_t id = ids[static_cast<size_t>(kRows - 1 - i)];
      seek(id);
      c->InternalDelete(b.data());
      ASSERT_EQ(c->ErrorCode(), 0);
      model.erase(id);
    }
  }
  // Checked with the same database object, then again after reopening.
  Check(db, model);
  db.Reopen();
  Check(db, model);
}

}  // namespace
}  // namespace cursor_test
