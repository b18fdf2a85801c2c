// Filters on a real table: the grammar, the NULL rules, the case option and the "*" prefix, and
// the errors raised when filtering is switched on.
#include "engine/api/sql/filter.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/api/sql/sql_test_support.h"

namespace sql_test {
namespace {

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.CreateTable("T",
                   {Field("Name", aftString, 10), Field("Code", aftInteger),
                    Field("Lib", aftString, 20), Field("Montant", aftDouble), Field("Dt", aftDate)},
                   {Index("I_Code", {"Code"})});
    auto c = db.Open("T");
    const auto date = [](int d, int m) { return cursor_test::Date(platform::encode_tdate(2004, m, d)); };
    using cursor_test::Dbl;
    using cursor_test::Int;
    using cursor_test::Str;
    ASSERT_EQ(Insert(*c, {{"Name", Str("r1")}, {"Code", Int(1)}, {"Lib", Str("abc")},
                          {"Montant", Dbl(1.5)}, {"Dt", date(1, 3)}}), 0);
    ASSERT_EQ(Insert(*c, {{"Name", Str("r2")}, {"Code", Int(2)}, {"Lib", Str("Abd")},
                          {"Montant", Dbl(-2)}}), 0);
    ASSERT_EQ(Insert(*c, {{"Name", Str("r3")}, {"Montant", Dbl(0)}, {"Dt", date(15, 3)}}), 0);
    ASSERT_EQ(Insert(*c, {{"Name", Str("r4")}, {"Code", Int(17)}, {"Lib", Str("?")},
                          {"Montant", Dbl(10)}, {"Dt", date(16, 3)}}), 0);
    ASSERT_EQ(Insert(*c, {{"Name", Str("r5")}, {"Code", Int(5)}, {"Lib", Str("E*x")},
                          {"Montant", Dbl(2.5)}, {"Dt", date(14, 3)}}), 0);
  }

  // The names of the rows the filter keeps, in physical order, joined by ",".
  std::string Kept(std::string_view filter, bool caseInsensitive = false, bool partial = true) {
    auto c = db.Open("T");
    ActivateCursorFilter(*c, filter, caseInsensitive, partial);
    std::string out;
    for (const std::string& name : cursor_test::Column(*c, "Name")) out += (out.empty() ? "" : ",") + name;
    return out;
  }

  Database db;
};

TEST_F(FilterTest, ConditionsKeepTheRowsTheyAccept) {
  struct Case {
    const char* filter;
    const char* kept;
  };
  const Case cases[] = {
      // Three-valued logic for a field against a number: NULL passes no comparison.
      {"Code = 17", "r4"},
      {"Code <> 17", "r1,r2,r5"},
      {"NOT (Code = 17)", "r1,r2,r3,r5"},
      // Two-valued logic for a field against a text or date: NULL is lower than every value.
      {"Dt <= '15/03/2004'", "r1,r2,r3,r5"},
      {"Dt > '15/03/2004'", "r4"},
      {"Lib < 'b'", "r1,r2,r3,r4"},
      {"Dt <= '2004-03-14'", "r1,r2,r5"},
      // "= NULL" and "<> NULL" are IS NULL and IS NOT NULL.
      {"Code = NULL", "r3"},
      {"NULL <> Code", "r1,r2,r4,r5"},
      {"Lib IS NOT NULL AND Code IS NULL", ""},
      // AND binds tighter than OR; NOT applies to one test.
      {"Code = 1 or Code = 2 and Montant > 0", "r1"},
      {"(Code = 1 or Code = 2) and Montant > 0", "r1"},
      {"not Code = 1 and Montant >= 0", "r3,r4,r5"},
      // Arithmetic, signs and precedence in values.
      {"Code * 2 + 1 = 11", "r5"},
      {"-Code = -2 + 0 * 5", "r2"},
      {"Montant / 2 = 1.25", "r5"},
      {"Code = 10 / 2", "r5"},
      // The other predicates.
      {"Code BETWEEN 2 AND 5", "r2,r5"},
      {"Code NOT BETWEEN 2 AND 5", "r1,r4"},
      {"Code IN (1, 17, 99)", "r1,r4"},
      {"Code NOT IN (1, 17)", "r2,r5"},
      {"Lib LIKE 'ab%'", "r1"},
      {"Lib NOT LIKE '_b_'", "r4,r5"},
      {"(Code = 1) IS TRUE", "r1"},
      {"(Code = 1) IS NOT FALSE", "r1"},
      {"Code IS UNKNOWN", "r3"},
      {"TRUE", "r1,r2,r3,r4,r5"},
      // Text against a number compares as text: "2" and "5" come after "10".
      {"Code > '10'", "r2,r4,r5"},
      // An integer above 32 bits compares as a 64-bit integer.
      {"Code < 3000000000", "r1,r2,r4,r5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Kept(c.filter), c.kept) << c.filter;
}

TEST_F(FilterTest, CaseOptionAndStarPrefix) {
  EXPECT_EQ(Kept("Lib = 'ABC'"), "");
  EXPECT_EQ(Kept("Lib = 'ABC'", true), "r1");
  EXPECT_EQ(Kept("Lib = 'a*'"), "r1");
  EXPECT_EQ(Kept("Lib = 'a*'", true), "r1,r2");
  // Over the prefix's length only, in the locale's order (lower case before upper case).
  EXPECT_EQ(Kept("Lib >= 'Ab*'"), "r2,r5");
  // Without partial compare, the star is a character like any other.
  EXPECT_EQ(Kept("Lib = 'E*'", false, false), "");
  EXPECT_EQ(Kept("Lib = 'E*'"), "r5");
  EXPECT_EQ(Kept("Lib = 'E*x'", false, false), "r5");
}

TEST_F(FilterTest, UnicodeConstantIsNotNarrowedWithReplacements) {
  // "Ω" has no Windows-1252 byte: the row holding "?" must not match it.
  EXPECT_EQ(Kept("Lib = 'Ω'"), "");
  EXPECT_EQ(Kept("Lib <> 'Ω'"), "r1,r2,r3,r4,r5");  // two-valued: NULL differs too
  // Accented text that has a byte is narrowed and matches as usual.
  auto c = db.Open("T");
  ASSERT_EQ(Insert(*c, {{"Name", cursor_test::Str("r6")},
                        {"Lib", cursor_test::Str(platform::utf8_to_ansi("échéance").text)}}),
            0);
  EXPECT_EQ(Kept("Lib = 'échéance'"), "r6");
}

TEST_F(FilterTest, ErrorsWhenFilteringIsSwitchedOn) {
  struct Case {
    const char* filter;
    const char* error;
  };
  const Case cases[] = {
      {"", "30119 Blank SQL command"},
      {" -- only a comment", "30119 Blank SQL command"},
      {"Nope = 1", "30115 Field 'Nope' not found"},
      // Words left after a complete condition are refused, not ignored.
      {"Code = 1 Montant", "20260 End of SQL command expected, but 'Montant' found at line 1, column 10"},
      {"Code = 1; Code = 2", "20260 End of SQL command expected, but 'Code' found at line 1, column 11"},
      {"Code =", "20260 End of SQL command expected, but '=' found at line 1, column 6"},
      {"Code = 1 and", "30152 Unexpected end of SQL command found at line 1, column 13"},
      {"Code = 1 and or Code = 2", "30070 Boolean expression expected, but 'or' found at line 1, column 14"},
      {"or Code = 2", "30066 Boolean expression expected, but 'or' found at line 1, column 1"},
      {"Code IS 5", "30067 Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 9"},
      {"Code IN 5", "30214 '(' symbol expected, but '5' found at line 1, column 9"},
      {"Code IN (1 2)", "30212 ')' or ',' symbol expected, but '2' found at line 1, column 12"},
      {"EXISTS (SELECT * FROM T)", "30154 SQL token expected, but 'EXISTS' found at line 1, column 1"},
      {"Code = ANY (1)", "30154 SQL token expected, but 'ANY' found at line 1, column 8"},
      {"Code = 99999999999999999999",
       "30062 Integer literal '99999999999999999999' out of range at line 1, column 8"},
      {"Code = 'x\n", "30061 Unterminated string at line 1, column 8"},
  };
  for (const Case& c : cases) {
    auto cursor = db.Open("T");
    EXPECT_EQ(ErrorOf([&] { ActivateCursorFilter(*cursor, c.filter, false, true); }), c.error)
        << c.filter;
  }
}

TEST_F(FilterTest, EvaluationErrorsAreEngineErrors) {
  struct Case {
    const char* filter;
    const char* error;
  };
  const Case cases[] = {
      {"Code * 9223372036854775807 > 0", "30043 Arithmetic overflow"},
      {"-(Code - Code - 9223372036854775807 - 1) = 0", "30043 Arithmetic overflow"},
      {"Code / 0 = 1", "30043 Division by zero"},
      {"Montant / (Code - Code) = 1", "30043 Division by zero"},
  };
  for (const Case& c : cases) {
    auto cursor = db.Open("T");
    ActivateCursorFilter(*cursor, c.filter, false, true);
    EXPECT_EQ(ErrorOf([&] { cursor_test::Column(*cursor, "Name"); }), c.error) << c.filter;
  }
  // A date text that is no date fails like the platform's conversion.
  auto cursor = db.Open("T");
  ActivateCursorFilter(*cursor, "Dt = 'demain'", false, true);
  EXPECT_NE(ErrorOf([&] { cursor_test::Column(*cursor, "Name"); }), "no error");
}

TEST_F(FilterTest, DeepNestingFailsCleanlyAndParsesInLinearTime) {
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "Code = 1" +
           std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(Kept(nested(150)), "r1");
  auto c = db.Open("T");
  EXPECT_EQ(ErrorOf([&] { ActivateCursorFilter(*c, nested(100000), false, true); }),
            "30066 Expression nested too deeply at line 1, column 201");
  std::string signs;
  for (int i = 0; i < 100000; ++i) signs += "- ";
  EXPECT_EQ(ErrorOf([&] { ActivateCursorFilter(*c, "Code = " + signs + "1", false, true); }),
            "30066 Expression nested too deeply at line 1, column 408");
  // Long flat chains are no nesting.
  std::string chain = "Code = 0";
  for (int i = 0; i < 5000; ++i) chain += " or Code = " + std::to_string(i + 100);
  EXPECT_EQ(Kept(chain + " or Code = 2"), "r2");
}

TEST_F(FilterTest, FilterOffShowsEveryRowAgain) {
  auto c = db.Open("T");
  ActivateCursorFilter(*c, "Code = 17", false, true);
  EXPECT_EQ(c->GetRecordCount(), 1);
  c->DeactivateFilters();
  EXPECT_EQ(c->GetRecordCount(), 5);
}

}  // namespace
}  // namespace sql_test
