// Filters served by the active index give exactly the rows, in exactly the order, that testing
// every row gives; the conversion's rate and split-line filters on their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/api/sql/index_range.h"
#include "engine/api/sql/parser.h"
#include "platform/calendar.h"
#include "platform/codepage.h"
#include "tests/api/sql/sql_test_support.h"

namespace sql_test {
namespace {

using cursor_test::Column;
using cursor_test::Str;
using cursor_test::Texts;

// Builds a date-typed value for day d of month m. For example, Day(15, 3) is 15 March 2004, the
// same day as the filter text '15/03/2004'.
TVODVariant Day(int d, int m, int y = 2004) {
  return cursor_test::Date(platform::encode_tdate(y, m, d));
}

// Opens the table on the named index, where an empty name gives physical order. It then switches
// the filter on and reads one column, backwards if asked. The defaults are case-sensitive
// matching, partial compare and the "Name" column.
std::vector<std::string> Filtered(Database& db, const std::string& table, const std::string& index,
                                  std::string_view filter, bool ci = false, bool partial = true,
                                  const std::string& field = "Name", bool backwards = false) {
  auto c = db.Open(table, index);
  ActivateCursorFilter(*c, filter, ci, partial);
  return Column(*c, field, backwards);
}

TEST(IndexServedFilterTest, RateAndSplitLineFiltersOfTheConversion) {
  Database db;
  db.CreateTable("Changedv",
                 {Field("Name", aftString, 5), Field("Devise1", aftString, 3),
                  Field("Devise2", aftString, 3), Field("Dtmaj", aftDate), Field("Cours", aftDouble)},
                 {Index("idxPrimaryKey", {"Devise1", "Devise2", "Dtmaj"})});
  auto c = db.Open("Changedv");
  // A null d1 leaves Devise1 NULL, as in row "e", which the EUR filters must skip. Cours is never
  // set.
  const auto add = [&](const char* name, const char* d1, const char* d2, TVODVariant date) {
    Values v{{"Name", Str(name)}, {"Devise2", Str(d2)}, {"Dtmaj", std::move(date)}};
    if (d1 != nullptr) v.emplace_back("Devise1", Str(d1));
    ASSERT_EQ(Insert(*c, v), 0);
  };
  add("a", "EUR", "USD", Day(16, 3));
  add("b", "EUR", "USD", Day(15, 3));
  // Row "c" gets a date-typed value with no date, so it counts as NULL. It passes "Dtmaj <=
  // '15/03/2004'" under two-valued logic and sorts first on the key.
  add("c", "EUR", "USD", TVODVariant(bftDate));
  add("d", "EUR", "GBP", Day(1, 3));
  add("e", nullptr, "USD", Day(1, 3));
  add("f", "EUR", "USD", Day(1, 1));
  add("g", "USD", "EUR", Day(1, 1));
  // Each filter runs twice: row by row in physical order, then served by the primary key.
  for (const std::string index : {"", "idxPrimaryKey"}) {
    // The date in the French short date format; NULL dates count as earlier (two-valued).
    std::vector<std::string> kept = Filtered(
        db, "Changedv", index, "Devise1 = 'EUR' and Devise2 = 'USD' and Dtmaj <= '15/03/2004'");
    // Physical order keeps insertion order: b, c, f. On idxPrimaryKey, the EUR/USD rows sort by
    // Dtmaj: c (NULL), f (1 January), b (15 March). Row a (16 March) is dropped.
    if (index.empty()) EXPECT_EQ(kept, Texts({"b", "c", "f"}));
    else EXPECT_EQ(kept, Texts({"c", "f", "b"}));
    kept = Filtered(db, "Changedv", index, "Devise1 = 'EUR' and Devise2 = 'USD'");
    if (index.empty()) EXPECT_EQ(kept, Texts({"a", "b", "c", "f"}));
    else EXPECT_EQ(kept, Texts({"c", "f", "b", "a"}));
    // Reading backwards keeps the same four rows.
    EXPECT_EQ(Filtered(db, "Changedv", index, "Devise1 = 'EUR' and Devise2 = 'USD'", false, true,
                       "Name", true)
                  .size(),
              4u);
  }

  db.CreateTable("Ventilation", {Field("Code", aftInteger), Field("CodeVentilation", aftInteger)},
                 {Index("I_Ventil", {"CodeVentilation"})});
  auto v = db.Open("Ventilation");
  // Code runs from 0 to 59, and CodeVentilation is i % 5 + 15. Multiples of 7 are left NULL. Of
  // the codes with i % 5 == 2, the values 7 and 42 are therefore missing from the expected list.
  for (int i = 0; i < 60; ++i) {
    Values row{{"Code", cursor_test::Int(i)}};
    if (i % 7 != 0) row.emplace_back("CodeVentilation", cursor_test::Int(i % 5 + 15));
    ASSERT_EQ(Insert(*v, row), 0);
  }
  const std::vector<std::string> split = Filtered(db, "Ventilation", "I_Ventil", "CodeVentilation = 17",
                                                  false, true, "Code");
  EXPECT_EQ(split, Texts({"2", "12", "17", "22", "27", "32", "37", "47", "52", "57"}));
}

// Which key range a condition gives on an index: only where the index provably orders as the
// comparison does.
TEST(IndexServedFilterTest, RangeOnlyWhereTheIndexAgrees) {
  Database db;
  // I_AdescC sorts A descending, which is what the cases marked "descending" rely on.
  db.CreateTable("T", {Field("A", aftInteger), Field("B", aftString, 10), Field("C", aftDate)},
                 {Index("I_AB", {"A", "B"}), Index("I_AdescC", {"A", "C"}, false, false, {"A"})});
  auto c = db.Open("T");
  struct Case {
    const char* condition;
    bool ci, partial;
    const char* index;
    // These are the counts of leading key columns bound at the start and at the end of the range.
    // For example, "A >= 1" binds one column at the start and none at the end.
    int start, end;  // key columns bound; -1: no range
  };
  // On I_AdescC, "A = 2 and C <= '15/03/2004'" binds only A at the start but both A and C at the
  // end, giving 1, 2.
  const Case cases[] = {
      {"A = 1", false, true, "I_AB", 1, 1},
      {"1 = A and B = 'x'", false, true, "I_AB", 2, 2},
      {"A = 1 and B = 'x'", true, true, "I_AB", 1, 1},        // column is case-sensitive
      {"A = 1 and B = 'x*'", false, true, "I_AB", 1, 1},      // prefix compare
      {"A = 1 and B = 'x*'", false, false, "I_AB", 2, 2},     // a plain star
      {"A = 1 and B > 'k' and B <= 'q'", false, true, "I_AB", 2, 2},
      {"A > 1 and A < 5", false, true, "I_AB", 1, 1},
      {"A >= 1", false, true, "I_AB", 1, 0},
      {"A < 1", false, true, "I_AdescC", 1, 0},               // descending: the value's upper bound starts
      {"A = 2 and C <= '15/03/2004'", false, true, "I_AdescC", 1, 2},
      {"A = '1'", false, true, "I_AB", -1, -1},               // compared as text
      {"A = 2.5", false, true, "I_AB", -1, -1},               // no integer
      {"A = 2.0", false, true, "I_AB", 1, 1},
      {"A = 3000000000", false, true, "I_AB", -1, -1},        // beyond the field's type
      {"A <> 1", false, true, "I_AB", -1, -1},
      {"A = 1 or A = 2", false, true, "I_AB", -1, -1},
      {"B = 'x'", false, true, "I_AB", -1, -1},               // not a leading column
      {"A = NULL", false, true, "I_AB", -1, -1},
      {"A + 0 = 1", false, true, "I_AB", -1, -1},
  };
  // Each condition is lexed, parsed as one whole condition with its case and partial options,
  // bound to the open cursor, and then offered to FindKeyRange. A refusal is recorded as -1 for
  // both counts.
  for (const Case& k : cases) {
    const sql::TVODLexer lexer(k.condition);
    std::unique_ptr<sql::TVODExpression> e =
        sql::TVODSQLParser(lexer.Commands().front(), k.ci, k.partial).ParseWholeCondition();
    e->Bind(*c);
    TVODKeyRange range;
    const bool found =
        sql::FindKeyRange(*e, *c, *c->FIndexDefs.GetIndexDefByName(k.index), range);
    EXPECT_EQ(found ? range.StartFieldCount : -1, k.start) << k.condition;
    EXPECT_EQ(found ? range.EndFieldCount : -1, k.end) << k.condition;
  }
}

// Random conditions, NULLs, case-insensitive and descending columns, text against numbers: the
// index-served view equals testing every row, forwards and backwards, after changes too.
TEST(IndexServedFilterTest, PropertyIndexServedEqualsRowByRow) {
  Database db;
  // B compares without regard to case on this index only, so case variants of a text share a key.
  TVODDatasetIndexDef caseInsensitive = Index("I_Bci", {"B"});
  caseInsensitive.CaseInsensitiveFields = {"B"};
  db.CreateTable("P",
                 {Field("Name", aftString, 6), Field("A", aftInteger), Field("B", aftString, 4),
                  Field("C", aftDate), Field("D", aftDouble)},
                 {Index("I_AB", {"A", "B"}), caseInsensitive,
                  Index("I_AdescC", {"A", "C"}, false, false, {"A"}),
                  Index("I_BdescA", {"B", "A"}, false, false, {"B", "A"}), Index("I_D", {"D"})});
  // The fixed seed makes the rounds repeatable, so a failing condition printed in a message recurs
  // on rerun.
  std::mt19937 rng(1234);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* texts[] = {"a", "A", "ab", "Ab", "aB", "b", "B", "ba", "é", "É", "z", "?"};
  auto c = db.Open("P");
  // Each field stays NULL with chance 1/6 (A, B) or 1/5 (C, D). A takes -3..3, C falls on days
  // 1..28 of months 1..3, and D runs from -2 to 2 in steps of 0.5.
  const auto addRow = [&](int i) {
    Values v{{"Name", Str("n" + std::to_string(i))}};
    if (pick(6) != 0) v.emplace_back("A", cursor_test::Int(pick(7) - 3));
    if (pick(6) != 0)
      v.emplace_back("B", Str(platform::utf8_to_ansi(texts[pick(std::size(texts))]).text));
    if (pick(5) != 0) v.emplace_back("C", Day(1 + pick(28), 1 + pick(3)));
    if (pick(5) != 0) v.emplace_back("D", cursor_test::Dbl((pick(9) - 4) * 0.5));
    ASSERT_EQ(Insert(*c, v), 0);
  };
  for (int i = 0; i < 150; ++i) addRow(i);

  // The constants mix values an index can serve with ones the range cases refuse.
  const auto constant = [&](char field) -> std::string {
    switch (field) {
      // For A, each with chance 1/8: quoted text, a .5 fraction, a value beyond 32 bits, or NULL.
      // Otherwise A gets an integer from -4 to 4.
      case 'A': {
        const int k = pick(8);
        if (k == 0) return "'" + std::to_string(pick(7) - 3) + "'";
        if (k == 1) return std::to_string(pick(7) - 3) + ".5";
        if (k == 2) return "3000000000";
        if (k == 3) return "NULL";
        return std::to_string(pick(9) - 4);
      }
      case 'B': {
        const int k = pick(10);
        // The choices are 'Ω', which has no one-byte form, a bare number compared as text, or a
        // star suffix that tests prefix compare.
        if (k == 0) return "'Ω'";
        if (k == 1) return "5";
        std::string t = texts[pick(std::size(texts))];
        if (k == 2) t += "*";
        return "'" + t + "'";
      }
      case 'C': {
        // One C constant in six uses the ISO form; the rest use the French d/MM/yyyy form.
        if (pick(6) == 0) return "'2004-02-" + std::to_string(10 + pick(10)) + "'";
        return "'" + std::to_string(1 + pick(28)) + "/0" + std::to_string(1 + pick(3)) + "/2004'";
      }
      default:
        return std::to_string(pick(9) - 4) + (pick(2) ? ".0" : ".5");
    }
  };
  // "=" is listed three times, so an equality, the comparison most likely to bind key columns, is
  // drawn 3 times in 8.
  const char* ops[] = {"=", "=", "=", "<", "<=", ">", ">=", "<>"};
  const auto term = [&]() -> std::string {
    const char field = "ABCD"[pick(4)];
    std::string t = std::string(1, field) + " " + ops[pick(std::size(ops))] + " " + constant(field);
    // The reversed form, constant before field, draws a fresh operator and constant instead of
    // flipping the first term.
    if (pick(4) == 0) t = constant(field) + " " + ops[pick(std::size(ops))] + " " + field;
    // Negated and ORed terms, each at 1 in 12, are forms the range cases show get no range.
    if (pick(12) == 0) t = "not " + t;
    if (pick(12) == 0) t = "(" + t + " or A = 1)";
    return t;
  };
  const std::string indexes[] = {"I_AB", "I_Bci", "I_AdescC", "I_BdescA", "I_D"};
  int served = 0;
  for (int round = 0; round < 200; ++round) {
    std::string condition = term();
    for (int n = pick(3); n > 0; --n) condition += " and " + term();
    // Case-insensitive matching is chosen 1 round in 3, and partial compare 3 rounds in 4.
    const bool ci = pick(3) == 0, partial = pick(4) != 0;
    // Row by row: physical order never uses an index.
    const std::vector<std::string> all = Filtered(db, "P", "", condition, ci, partial);
    // The expected order for an index is its unfiltered order restricted to the rows kept by the
    // row-by-row pass. The served filter must therefore match both membership and order.
    const std::set<std::string> expected(all.begin(), all.end());
    for (const std::string& index : indexes) {
      auto plain = db.Open("P", index);
      std::vector<std::string> ordered;
      for (const std::string& name : Column(*plain, "Name"))
        if (expected.count(name)) ordered.push_back(name);
      ASSERT_EQ(Filtered(db, "P", index, condition, ci, partial), ordered)
          << condition << " on " << index << (ci ? " (ci)" : "");
      // The backwards read, once reversed, must give the same sequence as the forward read.
      std::vector<std::string> backwards = Filtered(db, "P", index, condition, ci, partial, "Name", true);
      std::reverse(backwards.begin(), backwards.end());
      ASSERT_EQ(backwards, ordered) << condition << " backwards on " << index;

      const sql::TVODLexer lexer(condition);
      auto e = sql::TVODSQLParser(lexer.Commands().front(), ci, partial).ParseWholeCondition();
      e->Bind(*plain);
      TVODKeyRange range;
      // The bool adds 1 for each index that got a key range. With 5 indexes over 200 rounds there
      // are 1000 chances.
      served += sql::FindKeyRange(*e, *plain, *plain->FIndexDefs.GetIndexDefByName(index), range);
    }
    // The view follows changes made through the filtered cursor's table.
    if (round % 50 == 49) addRow(1000 + round);
  }
  // The property is about served filters: make sure many were.
  EXPECT_GT(served, 150);
}

}  // namespace
}  // namespace sql_test
