// The template the build writes beside the wizard: the new dossier's tables as declared, every
// field the conversion writes with a type that takes the value, no row, and the same
// definitions on every build.
#include <gtest/gtest.h>

#include "conversion/dossier_schema.h"
#include "conversion/mapping_inventory.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_reader.h"

namespace {

using namespace tools_test;

// The template is looked up where the build puts its programs.
const std::string kTemplate = Program("ConvTvx2Qztv.qzt");

// Puts every compared attribute into one string so that a mismatch shows the whole declaration; an
// absent default is shown as "-".
std::string Describe(const conversion::FieldDecl& f) {
  return fmt::format("{} {}({}) required={} compression={}/{}/{} default={}", f.name, f.type,
                     f.size, f.required, static_cast<int>(f.compression), f.compression_mode,
                     f.block_size, f.default_value.value_or("-"));
}

TEST(Template, HoldsEveryDeclaredTableFieldAndIndexAsDeclared) {
  const conversion::SchemaDecl file = SchemaOfFile(kTemplate);
  const conversion::SchemaDecl& declared = conversion::new_dossier_schema();
  ASSERT_EQ(file.tables.size(), declared.tables.size());
  for (size_t t = 0; t < declared.tables.size(); ++t) {
    const conversion::TableDecl& want = declared.tables[t];
    const conversion::TableDecl& got = file.tables[t];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    ASSERT_EQ(got.fields.size(), want.fields.size());
    for (size_t f = 0; f < want.fields.size(); ++f) {
      conversion::FieldDecl expected = want.fields[f];
      // The engine names a type by the first name of its row ("STRING" for "VARCHAR").
      const auto gotType = conversion::type_info(got.fields[f].type);
      const auto wantType = conversion::type_info(expected.type);
      ASSERT_TRUE(gotType && wantType) << got.fields[f].type;
      EXPECT_EQ(gotType->family, wantType->family) << expected.name;
      EXPECT_EQ(gotType->bytes, wantType->bytes) << expected.name;
      // Once family and byte size are known to match, the file's type name is copied so that
      // Describe compares the other attributes without the type's spelling.
      expected.type = got.fields[f].type;
      EXPECT_EQ(Describe(got.fields[f]), Describe(expected));
    }
    ASSERT_EQ(got.indexes.size(), want.indexes.size());
    for (size_t i = 0; i < want.indexes.size(); ++i) {
      const auto& a = got.indexes[i];
      const auto& b = want.indexes[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.primary, b.primary) << a.name;
      // A primary index must read back as unique even if its declaration does not set unique.
      EXPECT_EQ(a.unique, b.unique || b.primary) << a.name;
      ASSERT_EQ(a.columns.size(), b.columns.size()) << a.name;
      for (size_t c = 0; c < a.columns.size(); ++c) {
        EXPECT_EQ(a.columns[c].field, b.columns[c].field);
        EXPECT_EQ(a.columns[c].descending, b.columns[c].descending);
        EXPECT_EQ(a.columns[c].case_insensitive, b.columns[c].case_insensitive);
      }
    }
  }
}

TEST(Template, TakesEveryValueTheConversionWrites) {
  const conversion::SchemaDecl file = SchemaOfFile(kTemplate);
  // Checks every mapping of the inventory and every lookup against the old schema and the template
  // as read from the file, not as declared.
  const auto problems =
      conversion::mapping_problems(conversion::mapping_inventory(), conversion::table_lookups(),
                                   conversion::old_dossier_schema(), file);
  EXPECT_TRUE(problems.empty()) << fmt::format("{}", fmt::join(problems, "\n"));
}

// Lookups find accounts by Code and rates by the first currency, the second currency and then the
// date, all ascending; the date column must be of type DATE.
TEST(Template, KeysTheAccountsAndRatesAsTheLookupsNeed) {
  const conversion::SchemaDecl file = SchemaOfFile(kTemplate);
  const conversion::IndexDecl* accounts = file.table("Compte")->index("idxPrimaryKey");
  ASSERT_NE(accounts, nullptr);
  EXPECT_TRUE(accounts->primary);
  EXPECT_EQ(accounts->columns.front().field, "Code");
  const conversion::IndexDecl* rates = file.table("Changedv")->index("idxPrimaryKey");
  ASSERT_NE(rates, nullptr);
  ASSERT_EQ(rates->columns.size(), 3u);
  EXPECT_EQ(rates->columns[0].field, "Devise1");
  EXPECT_EQ(rates->columns[1].field, "Devise2");
  EXPECT_EQ(rates->columns[2].field, "Dtmaj");
  for (const auto& column : rates->columns) EXPECT_FALSE(column.descending);
  EXPECT_EQ(file.field("Changedv", "Dtmaj")->type, "DATE");
}

TEST(Template, IsEmptyAndSound) {
  // Every table of the template must hold no rows, and the structural check must find no problem.
  tools::DatabaseReader db(kTemplate);
  for (const auto& item : db.Tables())
    EXPECT_EQ(db.OpenTable(item)->Counters().RecordCount, 0) << item.TableName;
  const tools::CheckResult result = tools::CheckDatabase(kTemplate);
  EXPECT_TRUE(result.Problems.empty()) << fmt::format("{}", fmt::join(result.Problems, "\n"));
}

TEST(Template, TwoBuildsGiveTheSameDefinitions) {
  TempDir dir("template");
  const std::string a = dir.File("a.qzt"), b = dir.File("b.qzt");
  ASSERT_EQ(RunProgram(Program("qzt-template") + " " + a), 0);
  ASSERT_EQ(RunProgram(Program("qzt-template") + " " + b), 0);
  const std::string tables = Program("zdb") + " tables ";
  ASSERT_EQ(RunProgram(tables + a, dir.File("a.txt")), 0);
  ASSERT_EQ(RunProgram(tables + b, dir.File("b.txt")), 0);
  const std::vector<char> first = ReadBytes(dir.File("a.txt"));
  // The size floor keeps two empty or failed listings from passing as equal.
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, ReadBytes(dir.File("b.txt")));
  // The build's own template is one of them too.
  ASSERT_EQ(RunProgram(tables + kTemplate, dir.File("c.txt")), 0);
  EXPECT_EQ(first, ReadBytes(dir.File("c.txt")));
}

}  // namespace
