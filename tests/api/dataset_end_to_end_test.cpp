// 20,000 rows with memos written through TVODTable only, read back in a new session in two
// index orders and found one by one by key.
#include "engine/api/session.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;

constexpr int kRows = 20000;

// 7919 shares no factor with 20000, so codes 1 to 20000 map to distinct remainders and every label
// is unique. Code 1 gives 'R7919é' and code 2 gives 'R15838é', which sorts before it byte-wise.
std::string Label(int code) {
  // Labels sort in another order than the codes.
  return "R" + std::to_string((code * 7919) % kRows) + "é";
}

// Every fifth code gets an empty memo, and the reader expects that to come back as NULL. Code 3
// gives 'Mémo 3xxx'.
std::string Memo(int code) {
  return code % 5 == 0 ? "" : "Mémo " + std::to_string(code) + std::string(code % 200, 'x');
}

class DatasetEndToEndTest : public ApiTest {};

TEST_F(DatasetEndToEndTest, TwentyThousandRowsRoundTripThroughDatasets) {
  {
    auto table = OpsTable();
    table->Open();
    for (int i = 0; i < kRows; ++i) {
      // 10007 is coprime with 20000, so i walks every code from 1 to 20000 exactly once: i=0 gives
      // 1, i=1 gives 10008.
      const int code = (i * 10007) % kRows + 1;  // not in key order
      table->Insert();
      table->FieldByName("Code").SetAsInteger(code);
      table->FieldByName("Libelle").SetAsString(Label(code));
      table->FieldByName("Montant").SetAsFloat(code / 4.0);
      table->FieldByName("Note").SetAsString(Memo(code));
      table->Post();
    }
  }
  FDatabase->Close();

  // A separate session and component read the file after FDatabase closed it, so nothing comes
  // from the writer's buffers.
  TVODSession session("Relecture");
  TVODDatabase database(&session);
  database.SetDatabaseName("dbnRelu");
  database.SetDatabaseFileName(FPath);
  database.Open();
  TVODTable table;
  table.SetSessionName("Relecture");
  table.SetDatabaseName("dbnRelu");
  table.SetTableName("Ops");
  table.SetIndexName("PK_Ops");
  table.Open();
  ASSERT_EQ(table.RecordCount(), kRows);

  TVODField& code = table.FieldByName("Code");
  TVODField& label = table.FieldByName("Libelle");
  TVODField& amount = table.FieldByName("Montant");
  TVODField& note = table.FieldByName("Note");
  int expected = 1;
  for (; !table.Eof(); table.Next(), ++expected) {
    ASSERT_EQ(code.AsInteger(), expected);
    ASSERT_EQ(label.AsString(), Label(expected));
    ASSERT_EQ(amount.AsFloat(), expected / 4.0);
    ASSERT_EQ(note.AsString(), Memo(expected));
    ASSERT_EQ(note.IsNull(), Memo(expected).empty());
  }
  EXPECT_EQ(expected, kRows + 1);

  // Changing the index re-sorts the open table. First() then starts at the lowest label.
  table.SetIndexName("I_Libelle");
  std::string previous;
  int seen = 0;
  for (table.First(); !table.Eof(); table.Next(), ++seen) {
    const std::string current = label.AsString();
    ASSERT_LE(previous, current);  // ASCII digits: byte order is the collation's order here
    ASSERT_EQ(current, Label(static_cast<int>(code.AsInteger())));
    previous = current;
  }
  EXPECT_EQ(seen, kRows);

  table.SetIndexName("PK_Ops");
  // Looks up every key in descending order, each a separate seek rather than the next row.
  for (int c = kRows; c >= 1; c -= 1) {
    ASSERT_TRUE(table.FindKey({c})) << c;
    ASSERT_EQ(label.AsString(), Label(c));
  }
  // A key past the last code is not found.
  EXPECT_FALSE(table.FindKey({kRows + 1}));
}

}  // namespace
