// The conversion's statements on real tables, the snapshot of a SELECT, and the statement errors.
#include "engine/api/sql/sql_processor.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/api/sql/sql_test_support.h"

namespace sql_test {
namespace {

using sql::ExecuteSQL;

// Each test starts from a fresh database whose Compte table holds codes 3, 7 and 1, inserted in
// that order, and whose Param table is empty; ExecuteSQL reaches these tables only through
// provider.
class SQLProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code is the unique key of Compte, and Devise holds at most three characters.
    db.CreateTable("Compte", {Field("Code", aftInteger), Field("Devise", aftString, 3)},
                   {Index("idxPrimaryKey", {"Code"}, true)});
    // Param is keyed on its text Code and is where the insert tests write.
    db.CreateTable("Param",
                   {Field("Code", aftString, 30), Field("Lib", aftString, 60), Field("Vn1", aftInteger)},
                   {Index("PK_Param", {"Code"}, true)});
    auto c = db.Open("Compte");
    // The rows go in as 3, 7, 1 rather than in key order, so a result that reads EUR, USD, GBP
    // shows the table's natural order and not the key's.
    for (const auto& [code, devise] : {std::pair{3, "EUR"}, std::pair{7, "USD"}, std::pair{1, "GBP"}})
      ASSERT_EQ(Insert(*c, {{"Code", cursor_test::Int(code)}, {"Devise", cursor_test::Str(devise)}}), 0);
  }

  // The column is a zero-based position in the result's columns, and a null field reads back as
  // the text "NULL".
  std::vector<std::string> Select(std::string_view text, int column = 0) {
    sql::TVODSQLResult result = ExecuteSQL(provider, text);
    EXPECT_TRUE(result.Rows);
    return ResultColumn(*result.Rows, column);
  }

  // db is declared before provider because members are built in declaration order, so the
  // reference that provider keeps is bound to a database that already exists.
  Database db;
  Provider provider{db};
};

TEST_F(SQLProcessorTest, AccountCurrencyFoundAndNotFound) {
  EXPECT_EQ(Select("SELECT Devise FROM Compte WHERE Code=7"), cursor_test::Texts({"USD"}));
  EXPECT_EQ(Select("select devise from COMPTE where code=8"), cursor_test::Texts({}));
  // The native code comes first, then the message; columns count from 1, so the '=' is the 37th
  // character of the text.
  EXPECT_EQ(ErrorOf([&] { ExecuteSQL(provider, "SELECT Devise FROM Compte WHERE Code="); }),
            "20260 End of SQL command expected, but '=' found at line 1, column 37");
  // Rows come in the table's natural order, whether an index serves the condition or not.
  EXPECT_EQ(Select("SELECT Devise FROM Compte WHERE Code >= 1"),
            cursor_test::Texts({"EUR", "USD", "GBP"}));
  // The condition removes only USD, and EUR and GBP keep their natural order.
  EXPECT_EQ(Select("SELECT Devise FROM Compte WHERE Devise <> 'USD'"),
            cursor_test::Texts({"EUR", "GBP"}));
  // The star expands to Code and Devise, so the computed column is third and takes its name from
  // AS; Code < 4 keeps 3 and 1, which give 30 and 10.
  sql::TVODSQLResult all = ExecuteSQL(provider, "SELECT *, Code * 10 AS Ten FROM Compte WHERE Code < 4");
  ASSERT_EQ(all.Rows->Columns().size(), 3u);
  EXPECT_EQ(all.Rows->Columns()[2].Name, "Ten");
  EXPECT_EQ(ResultColumn(*all.Rows, 2), cursor_test::Texts({"30", "10"}));
}

TEST_F(SQLProcessorTest, FourteenParameterRowsWithAccentedLabels) {
  const char* rows[][2] = {
      {"DER_CODE_EMPRUNT", "Dernier code emprunt utilisé"},
      {"DER_CODE_AIDEMEMOIRE", "Dernier code aide mémoire utilisé"},
      {"DER_CODE_BQE", "Dernier code banque utilisé"},
      {"DER_CODE_BUDGET", "Dernier code budget utilisé"},
      {"DER_CODE_CLASSE", "Dernier code classe utilisé"},
      {"DER_CODE_COURS", "Dernier code cours utilisé"},
      {"DER_CODE_CPTE", "Dernier code compte utilisé"},
      {"DER_CODE_ECHEANC", "Dernier code échéance utilisé"},
      {"DER_CODE_ECRI", "Dernier code écriture utilisé"},
      {"DER_CODE_IMPOPER", "Dernier code import opération utilisé"},
      {"DER_CODE_MODELE", "Dernier code modèle utilisé"},
      {"DER_CODE_TIERS", "Dernier code tiers utilisé"},
      {"DER_CODE_VENTIL", "Dernier code ventilation utilisé"},
      {"DER_CODE_ETAT", "Dernier code état utilisé"},
  };
  // Each statement is built by concatenation, so every accented label reaches the parser as the
  // literal's UTF-8 bytes.
  for (const auto& [code, label] : rows) {
    const std::string text = std::string("insert into Param (Code, Lib, Vn1) values ('") + code +
                             "', '" + label + "', 0)";
    // Each statement carries one value list and so adds one row; the streamed text names the
    // statement that failed.
    EXPECT_EQ(ExecuteSQL(provider, text).RowsAffected, 1) << text;
  }
  auto c = db.Open("Param");
  EXPECT_EQ(c->GetRecordCount(), 14);
  // The labels are stored in the code page, accents included.
  EXPECT_EQ(Select("SELECT Lib, Vn1 FROM Param WHERE Code = 'DER_CODE_ECHEANC'"),
            std::vector<std::string>{platform::utf8_to_ansi("Dernier code échéance utilisé").text});
  // Column 1 is Vn1, and its integer 0 reads back as "0".
  EXPECT_EQ(Select("SELECT Lib, Vn1 FROM Param WHERE Code = 'DER_CODE_ECHEANC'", 1),
            cursor_test::Texts({"0"}));
}

TEST_F(SQLProcessorTest, SeveralCommandsAndValueListsAddUp) {
  sql::TVODSQLResult r = ExecuteSQL(
      provider,
      "INSERT INTO Param VALUES ('A', 'a', 1), ('B', 'b', 2);\n"
      "insert into Param (Vn1, Code) values (3, 'C'); SELECT Code FROM Param WHERE Vn1 >= 2");
  // RowsAffected adds up across the commands, 2 from the two value lists plus 1, while the SELECT
  // adds nothing and supplies Rows: Vn1 >= 2 keeps B with 2 and C with 3.
  EXPECT_EQ(r.RowsAffected, 3);
  EXPECT_EQ(ResultColumn(*r.Rows), cursor_test::Texts({"B", "C"}));
  // Fewer values than fields without a column list fill the first fields; NULL clears a field.
  EXPECT_EQ(ExecuteSQL(provider, "insert into Param values ('D', NULL)").RowsAffected, 1);
  // 'D' goes into Code and NULL into Lib, which then reads back as "NULL".
  EXPECT_EQ(Select("SELECT Lib FROM Param WHERE Code = 'D'"), cursor_test::Texts({"NULL"}));
}

TEST_F(SQLProcessorTest, DuplicateKeyKeepsTheRowsBefore) {
  // This row already holds the key that the second value list of the next statement repeats.
  ExecuteSQL(provider, "insert into Param (Code, Lib, Vn1) values ('DER_CODE_BQE', 'first', 0)");
  // The list runs in order: 'A' is stored, the duplicate raises, and 'Z' after it is never tried.
  const std::string error = ErrorOf([&] {
    ExecuteSQL(provider,
               "insert into Param (Code, Lib, Vn1) values ('A', 'kept', 0), ('DER_CODE_BQE', 'dup', 0), "
               "('Z', 'never', 0)");
  });
  // Only the fact that an EVODException was raised is checked here, not its text.
  EXPECT_NE(error, "no error");
  // Column 1 is Lib, and the two surviving rows come back in natural order.
  EXPECT_EQ(Select("SELECT Code, Lib FROM Param", 1), cursor_test::Texts({"first", "kept"}));
}

TEST_F(SQLProcessorTest, SnapshotDoesNotShowLaterInserts) {
  sql::TVODSQLResult r = ExecuteSQL(provider, "SELECT Devise FROM Compte");
  ExecuteSQL(provider, "insert into Compte values (9, 'CHF')");
  // The result taken before the insert still counts three rows.
  EXPECT_EQ(r.Rows->RecordCount(), 3);
  EXPECT_EQ(ResultColumn(*r.Rows), cursor_test::Texts({"EUR", "USD", "GBP"}));
  // The table itself does hold the new row.
  EXPECT_EQ(Select("SELECT Devise FROM Compte WHERE Code = 9"), cursor_test::Texts({"CHF"}));
}

TEST_F(SQLProcessorTest, LargeResultsSpillAndReadBack) {
  std::string text = "insert into Param values ";
  // About 90 bytes a row: past the 1 MiB the result keeps in memory.
  for (int i = 0; i < 12500; ++i)
    text += (i ? ", ('" : "('") + std::to_string(100000 + i) + "', '" + std::string(60, 'x') + "', " +
            std::to_string(i) + ")";
  // All 12500 value lists travel in a single statement.
  EXPECT_EQ(ExecuteSQL(provider, text).RowsAffected, 12500);
  sql::TVODSQLResult r = ExecuteSQL(provider, "SELECT * FROM Param");
  ASSERT_EQ(r.Rows->RecordCount(), 12500);
  int64_t sum = 0, n = 0;
  // FieldByName finds "vn1" although the field is declared as Vn1.
  for (r.Rows->First(); !r.Rows->Eof(); r.Rows->Next(), ++n) sum += r.Rows->FieldByName("vn1").GetAsInt64();
  EXPECT_EQ(n, 12500);
  // Vn1 runs from 0 to 12499, so the sum is 12500 × 12499 / 2 = 78118750.
  EXPECT_EQ(sum, 12500LL * 12499 / 2);
}

TEST_F(SQLProcessorTest, StatementErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text is paired with the exact "code message" string that ErrorOf builds, including line
  // and column; the same wording can come with different codes, as 30153 and 30154 show.
  const Case cases[] = {
      {"", "20034 No SQL statement available"},
      {" ; ", "30145 Blank SQL command"},
      {"Devise FROM Compte", "30153 SQL token expected, but 'Devise' found at line 1, column 1"},
      {"GRANT x", "30153 SQL token expected, but 'GRANT' found at line 1, column 1"},
      {"update Compte set Code = 1", "30154 SQL token expected, but 'update' found at line 1, column 1"},
      {"CREATE VIEW v", "30147 Object type keyword expected, but 'VIEW' found at line 1, column 8"},
      {"DROP TABLE Compte", "30154 SQL token expected, but 'DROP' found at line 1, column 1"},
      {"ALTER INDEX i", "30151 Object type keyword expected, but 'INDEX' found at line 1, column 7"},
      {"SELECT Devise, FROM Compte", "30160 Expression expected, but 'FROM' found at line 1, column 16"},
      {"SELECT Devise WHERE Code = 1",
       "30184 Token 'FROM' expected, but 'WHERE' found at line 1, column 15"},
      {"SELECT Devise FROM", "30152 Unexpected end of SQL command found at line 1, column 19"},
      {"SELECT Devise FROM ,", "30180 Table name expected, but ',' found at line 1, column 20"},
      {"SELECT DISTINCT Devise FROM Compte",
       "30154 SQL token expected, but 'DISTINCT' found at line 1, column 8"},
      {"SELECT Devise FROM Compte\nORDER BY Code",
       "20260 End of SQL command expected, but 'ORDER' found at line 2, column 1"},
      {"SELECT Devise FROM Compte WHERE", "30152 Unexpected end of SQL command found at line 1, column 32"},
      {"SELECT Nope FROM Compte", "30115 Field 'Nope' not found"},
      {"SELECT Devise FROM Nope", "30396 Table 'Nope' not exists."},
      {"insert Param values (1)", "30206 Token 'INTO' expected, but 'Param' found at line 1, column 8"},
      {"insert into (Code) values (1)", "30181 Table name expected, but '(' found at line 1, column 13"},
      {"insert into Param (Code Lib) values (1)",
       "30212 ')' or ',' symbol expected, but 'Lib' found at line 1, column 25"},
      {"insert into Param (Code, 5) values (1)",
       "2156 Field name expected, but '5' found at line 1, column 26"},
      {"insert into Param (Code) 1", "30184 Token 'VALUES' expected, but '1' found at line 1, column 26"},
      {"insert into Param (Code) values 1", "30214 '(' symbol expected, but '1' found at line 1, column 33"},
      {"insert into Param (Code) values (,)",
       "30357 Error parsing parameter ',' at line 1, column 34"},
      {"insert into Param (Code, Lib) values ('A')",
       "20259 Number of field names does not equal the number of field values: 2 <> 1. Found at "
       "line 1, column 38"},
      {"insert into Param values ('A', 'b', 1, 2)",
       "20259 Too many values: 4 values for 3 fields. Found at line 1, column 26"},
      {"insert into Param (Nope) values (1)", "30115 Field 'Nope' not found"},
      {"insert into Param (Code) values ('A') x",
       "20260 End of SQL command expected, but 'x' found at line 1, column 39"},
  };
  // The streamed text names the case whose error differs.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { ExecuteSQL(provider, c.text); }), c.error) << c.text;
  // A command that fails to parse stops the text before anything runs.
  EXPECT_NE(ErrorOf([&] { ExecuteSQL(provider, "insert into Param values ('Q'); insert Param"); }),
            "no error");
  // Param is still empty, so the insert placed before the malformed command was never run.
  EXPECT_EQ(Select("SELECT Code FROM Param"), cursor_test::Texts({}));
}

TEST_F(SQLProcessorTest, ParametersOfQueries) {
  // The lookup answers only the name "code", without its colon, and returns nullopt for any other
  // name.
  const auto lookup = [](std::string_view name) -> std::optional<TVODVariant> {
    if (name != "code") return std::nullopt;
    return cursor_test::Int(3);
  };
  // The parameter stands for 3, so the condition picks EUR.
  sql::TVODSQLResult r = ExecuteSQL(provider, "SELECT Devise FROM Compte WHERE Code = :code", lookup);
  EXPECT_EQ(ResultColumn(*r.Rows), cursor_test::Texts({"EUR"}));
}

}  // namespace
}  // namespace sql_test
