// Dossiers written by tvx-sample and converted by tvx2tvd: every table the copy steps own holds
// exactly the rows the generator wrote, field by field as the mappings say, and the new dossier
// passes zdb check. Both currency modes.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/mapping_inventory.h"
#include "conversion/run/step_table.h"
#include "conversion/steps/copy_steps.h"
#include "tests/conversion/steps/steps_test_support.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace steps_test;
using namespace conversion;

using TableRows = std::map<std::string, std::vector<Json>>;

// The value of a row's field, its name matched without regard to case; the generator leaves
// some NULL fields out.
Json value_of(const Json& row, const std::string& field) {
  // The first field whose name matches ignoring case wins. An absent field yields null, the same
  // as a stored NULL.
  for (const auto& [name, value] : row.items()) {
    if (same_name(name, field)) return value;
  }
  return nullptr;
}

// A string gives its content without quotes, any other value its JSON text (42 gives "42"), and
// null gives "".
std::string text_of(const Json& value) {
  return value.is_null() ? "" : value.is_string() ? value.get<std::string>() : value.dump();
}

// What the new field holds for the values the step works out itself, told from the generated
// row as the conversion rules say it.
Json computed_value(const std::string& step, const std::string& field, const Json& source) {
  // Any step other than the three named reads CodeEcheance.
  const Json number = value_of(source, step == "TraiteDevises"      ? "ZoneEuro"
                                       : step == "TraiteCategories" ? "TypeCategorie"
                                       : step == "TraiteTaches"     ? "EtatTache"
                                                                    : "CodeEcheance");
  // A missing or NULL source number counts as 0.
  const long long n = number.is_null() ? 0 : number.get<long long>();
  // For example, ZoneEuro 1 gives "I", EtatTache 7 gives "T", CodeEcheance 0 gives NULL, and 3
  // stays 3.
  if (field == "Zoneuro") return n == 1 ? "I" : "O";
  if (field == "Categ") return n == 1 ? "D" : "R";
  if (field == "Etat") return n == 7 ? "T" : "N";
  if (field == "Echeance") return n >= 1 ? Json(n) : Json();
  // A computed field not listed here throws, so a new field needs an expectation before the test
  // can pass.
  throw std::logic_error("no expectation for " + field);
}

// A join reads each source as text and puts fm.value between them: "A", NULL and "B" with "-" give
// "A--B". A constant that is not text or letter is parsed, so "0" compares as a number.
Json expected_value(const TableMapping& loop, const FieldMapping& fm, const Json& source) {
  switch (fm.origin) {
    case Origin::kCopy:
      if (fm.or_null) return computed_value(loop.step, fm.field, source);
      return value_of(source, fm.sources.at(0).field);
    case Origin::kJoin: {
      std::vector<std::string> parts;
      for (const SourceRef& ref : fm.sources) parts.push_back(text_of(value_of(source, ref.field)));
      return fmt::format("{}", fmt::join(parts, fm.value));
    }
    case Origin::kConstant:
      if (fm.kind == ValueKind::kText || fm.kind == ValueKind::kLetter) return fm.value;
      return Json::parse(fm.value);
    case Origin::kComputed:
      return computed_value(loop.step, fm.field, source);
    case Origin::kNull:
      break;
  }
  return nullptr;
}

// The generated row of `loop`'s source table whose key the destination row carries.
std::string key_of_destination(const TableMapping& loop, const Json& row) {
  // The destination's primary index columns, each followed by "|", form the key. Values 1 and 2
  // give "1|2|".
  const IndexDecl* key = new_dossier_schema().table(loop.dest_table)->primary_index();
  std::string text;
  for (const IndexColumnDecl& column : key->columns) text += text_of(value_of(row, column.field)) + "|";
  return text;
}

// Each index column takes the first source of every mapping into that field. The "|" is added even
// when nothing matched, so both keys line up column by column.
std::string key_of_source(const TableMapping& loop, const Json& row) {
  const IndexDecl* key = new_dossier_schema().table(loop.dest_table)->primary_index();
  std::string text;
  for (const IndexColumnDecl& column : key->columns) {
    for (const FieldMapping& fm : loop.fields) {
      if (same_name(fm.field, column.field)) text += text_of(value_of(row, fm.sources.at(0).field));
    }
    text += "|";
  }
  return text;
}

// The run's own "now": a date and time, not a copied value.
bool is_date_time(const Json& value) {
  // Accepts a 23-character string with 'T' at position 10, the form YYYY-MM-DDThh:mm:ss.sss.
  return value.is_string() && value.get<std::string>().size() == 23 &&
         value.get<std::string>()[10] == 'T';
}

class SampleConversion : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(SampleConversion, EveryCopiedTableHoldsWhatTheGeneratorWrote) {
  // The in-process generator runs with the same seed, currency mode and operation count as the
  // tvx-sample program below. The comparison depends on both writing the same rows.
  tools::SampleOptions options;
  options.seed = static_cast<uint64_t>(std::get<0>(GetParam()));
  options.multi_currency = std::get<1>(GetParam());
  options.operations = 400;
  TableRows generated;
  tools::generate_sample(
      options, [&](const std::string& table, const Json& row) { generated[table].push_back(row); });
  tools_test::TempDir dir(fmt::format("sample_conversion_{}", options.seed));
  const std::string old_path = dir.File("Sample.tvx"), new_path = dir.File("Sample.tvd");
  ASSERT_EQ(
      tools_test::RunProgram(fmt::format(
          "{} {} --seed {} --operations {} --currencies {}", tools_test::Program("tvx-sample"),
          old_path, options.seed, options.operations, options.multi_currency ? "multi" : "eur")),
      0);
  const std::string log = dir.File("tvx2tvd.log");
  // The converter's log is printed only when it exits with a non-zero code.
  ASSERT_EQ(tools_test::RunProgram(tools_test::Program("tvx2tvd") + " " + old_path + " " +
                                       new_path,
                                   log),
            0)
      << runtest::read_file(log);
  EXPECT_EQ(tools_test::RunProgram(tools_test::Program("zdb") + " check " + new_path), 0);

  // These are the method names of the copy steps, matched against each mapping's step.
  std::set<std::string> steps;
  for (const run::Step& step : steps::copy_steps()) {
    steps.insert(std::string(run::step_info(step.number).method));
  }
  tools::DumpOptions dump_options;
  // The dump of the new dossier is JSON, with rows taken through idxPrimaryKey.
  dump_options.index = "idxPrimaryKey";
  dump_options.json = true;
  const Json dump = tools::dump_database_json(new_path, dump_options);

  int loops = 0;
  for (const TableMapping& loop : mapping_inventory()) {
    if (!steps.count(loop.step)) continue;
    ++loops;
    SCOPED_TRACE(loop.dest_table);
    const std::vector<Json>& sources = generated[loop.source_table];
    const std::vector<Json> written =
        dump["tables"][loop.dest_table]["rows"].get<std::vector<Json>>();
    ASSERT_FALSE(sources.empty()) << "the sample holds no " << loop.source_table;
    // Row counts must agree before each generated row is looked up by its key.
    ASSERT_EQ(written.size(), sources.size());
    std::map<std::string, const Json*> by_key;
    // The pointers refer into written, which lives until the end of this loop pass.
    for (const Json& row : written) by_key[key_of_destination(loop, row)] = &row;
    for (const Json& source : sources) {
      const auto it = by_key.find(key_of_source(loop, source));
      ASSERT_NE(it, by_key.end()) << source.dump();
      for (const FieldMapping& fm : loop.fields) {
        // Steps 8 and 10 count the account's entries in the counter step 6 starts at 0.
        if (same_name(loop.dest_table, "Compte") && same_name(fm.field, "DernEcr")) continue;
        // Date-time fields hold the run's own time, so only their form is checked.
        if (fm.kind == ValueKind::kDateTime) {
          EXPECT_TRUE(is_date_time(value_of(*it->second, fm.field))) << fm.field;
          continue;
        }
        EXPECT_EQ(value_of(*it->second, fm.field), expected_value(loop, fm, source))
            << fm.field << " of " << source.dump().substr(0, 300);
      }
    }
  }
  // Eleven mappings belong to copy steps; a mapping skipped or added changes this count.
  EXPECT_EQ(loops, 11);
}

// Seeds 1 and 3 run with several currencies, and seed 2 with euros only.
INSTANTIATE_TEST_SUITE_P(SeedsAndCurrencyModes, SampleConversion,
                         ::testing::Values(std::make_tuple(1, true), std::make_tuple(2, false),
                                           std::make_tuple(3, true)));

}  // namespace
