// Query datasets: statements of the SQL subset, their parameters and their errors.
#include "engine/api/query.h"

#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::DatabaseErrorOf;
using api_test::NativeErrorOf;

class QueryTest : public ApiTest {
 protected:
  // The query is named "qTest", and that name prefixes every database error text checked below, as
  // in "qTest: Parameter 'autre' not found". The caller owns the returned query.
  std::unique_ptr<TVODQuery> Query(const std::string& text) {
    auto query = std::make_unique<TVODQuery>("qTest");
    query->SetDatabaseName("dbnTest");
    query->SetSQLText(text);
    return query;
  }
};

// Next on the only row sets Eof but leaves the fields reading that row. A query opened on a SELECT
// refuses Insert and Post with native error 10032.
TEST_F(QueryTest, InsertThenSelectRows) {
  auto insert = Query("INSERT INTO Ops (Code, Libelle, Montant) VALUES (7, 'sept', 1.5)");
  insert->ExecSQL();
  EXPECT_EQ(insert->RowsAffected(), 1);
  auto select = Query("SELECT Libelle, Montant FROM Ops WHERE Code=7");
  select->Open();
  EXPECT_EQ(select->RecordCount(), 1);
  EXPECT_EQ(select->FieldByName("Libelle").AsString(), "sept");
  EXPECT_EQ(select->FieldByName("Montant").AsFloat(), 1.5);
  select->Next();
  EXPECT_TRUE(select->Eof());
  EXPECT_EQ(select->FieldByName("Libelle").AsString(), "sept");
  EXPECT_EQ(NativeErrorOf([&] { select->Insert(), select->Post(); }), 10032);
}

TEST_F(QueryTest, ColonParametersTakeTheirValues) {
  // The quoted ':non param' is literal text, so only :code becomes a parameter.
  auto insert = Query("INSERT INTO Ops (Code, Libelle) VALUES (:code, ':non param')");
  ASSERT_EQ(insert->Params().size(), 1u);
  // Parameter lookup ignores case: "CODE" finds the :code written in the statement.
  insert->ParamByName("CODE").Value.SetAsInteger(11);
  insert->ExecSQL();
  auto select = Query("SELECT Code, Libelle FROM Ops WHERE Code = :code");
  select->ParamByName("code").Value.SetAsInteger(11);
  select->Open();
  EXPECT_EQ(select->FieldByName("Libelle").AsString(), ":non param");
  EXPECT_EQ(DatabaseErrorOf([&] { select->ParamByName("autre"); }),
            "qTest: Parameter 'autre' not found");
  // Without ParamCheck the text is the statement as written.
  auto plain = Query("SELECT Code FROM Ops WHERE Libelle = '\":\"'");
  // With ParamCheck off, Params stays empty and the quoted ":" text reaches the engine unchanged.
  plain->SetParamCheck(false);
  EXPECT_TRUE(plain->Params().empty());
  plain->Open();
  EXPECT_EQ(plain->RecordCount(), 0);
}

TEST_F(QueryTest, ErrorsOfStatementsAndStates) {
  auto empty = Query("");
  // An empty statement fails with 20034, while a one-letter statement gets past that check and
  // fails with 30142.
  EXPECT_EQ(NativeErrorOf([&] { empty->ExecSQL(); }), 20034);
  auto tiny = Query("S");
  EXPECT_EQ(NativeErrorOf([&] { tiny->ExecSQL(); }), 30142);
  auto bad = Query("SELECT Nothing FROM Ops");
  EXPECT_NE(NativeErrorOf([&] { bad->Open(); }), 0);
  // A failed Open leaves the query closed and releases its hold on the database, so RefCount
  // returns to 0.
  EXPECT_FALSE(bad->Active());
  EXPECT_EQ(FDatabase->RefCount(), 0);

  auto open = Query("SELECT Code FROM Ops");
  open->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { open->ExecSQL(); }),
            "qTest: Cannot perform this operation on an open dataset");
  // Changing the statement closes the query.
  open->SetSQLText("SELECT Libelle FROM Ops");
  EXPECT_FALSE(open->Active());
  open->Open();
  // The field list is rebuilt from the new statement, so the old column is gone.
  EXPECT_NE(open->FindField("Libelle"), nullptr);
  EXPECT_EQ(open->FindField("Code"), nullptr);
  // Closing the database closes its queries.
  FDatabase->Close();
  EXPECT_FALSE(open->Active());
}

}  // namespace
