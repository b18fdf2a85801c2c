// Dossiers of the sample generator through the copy steps: every table these steps own holds
// exactly the rows the generator wrote, field by field as the mappings say, and the new dossier
// passes the engine's consistency check. Both currency modes.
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
#include "tools/lib/database_check.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace steps_test;
using namespace conversion;

using TableRows = std::map<std::string, std::vector<Json>>;

// The value of a row's field, its name matched without regard to case; the generator leaves
// some NULL fields out.
Json value_of(const Json& row, const std::string& field) {
  for (const auto& [name, value] : row.items()) {
    if (same_name(name, field)) return value;
  }
  return nullptr;
}

std::string text_of(const Json& value) {
  return value.is_null() ? "" : value.is_string() ? value.get<std::string>() : value.dump();
}

// What the new field holds for the values the step works out itself, told from the generated
// row as the conversion rules say it.
Json computed_value(const std::string& step, const std::string& field, const Json& source) {
  const Json number = value_of(source, step == "TraiteDevises"      ? "ZoneEuro"
                                       : step == "TraiteCategories" ? "TypeCategorie"
                                       : step == "TraiteTaches"     ? "EtatTache"
                                                                    : "CodeEcheance");
  const long long n = number.is_null() ? 0 : number.get<long long>();
  if (field == "Zoneuro") return n == 1 ? "I" : "O";
  if (field == "Categ") return n == 1 ? "D" : "R";
  if (field == "Etat") return n == 7 ? "T" : "N";
  if (field == "Echeance") return n >= 1 ? Json(n) : Json();
  if (field == "Dtcreat" || field == "Dtmodif") return "2024-01-01T18:00:00.000";
  throw std::logic_error("no expectation for " + field);
}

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
  const IndexSpec* key = new_dossier_schema().table(loop.dest_table)->primary_index();
  std::string text;
  for (const IndexColumnSpec& column : key->columns) text += text_of(value_of(row, column.field)) + "|";
  return text;
}

std::string key_of_source(const TableMapping& loop, const Json& row) {
  const IndexSpec* key = new_dossier_schema().table(loop.dest_table)->primary_index();
  std::string text;
  for (const IndexColumnSpec& column : key->columns) {
    for (const FieldMapping& fm : loop.fields) {
      if (same_name(fm.field, column.field)) text += text_of(value_of(row, fm.sources.at(0).field));
    }
    text += "|";
  }
  return text;
}

class SampleConversion : public StepsTest,
                         public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(SampleConversion, EveryCopiedTableHoldsWhatTheGeneratorWrote) {
  tools::SampleOptions options;
  options.Seed = static_cast<uint64_t>(std::get<0>(GetParam()));
  options.MultiCurrency = std::get<1>(GetParam());
  options.Operations = 400;
  TableRows generated;
  tools::GenerateSample(options, [&](const std::string& table, const Json& row) {
    generated[table].push_back(row);
  });
  tools::WriteSample(old_path_, options);
  write_database(new_path_, new_dossier_schema(), {});
  OpenWritten();

  std::set<std::string> steps;
  for (const run::Step& step : steps::copy_steps()) {
    steps.insert(std::string(run::step_info(step.number).method));
    ASSERT_TRUE(step.run(run())) << step.number;
  }
  Close();
  const tools::CheckResult check = tools::CheckDatabase(new_path_);
  EXPECT_TRUE(check.Problems.empty()) << fmt::format("{}", fmt::join(check.Problems, "\n"));

  int loops = 0;
  for (const TableMapping& loop : mapping_inventory()) {
    if (!steps.count(loop.step)) continue;
    ++loops;
    SCOPED_TRACE(loop.dest_table);
    const std::vector<Json>& sources = generated[loop.source_table];
    const std::vector<Json> written = new_rows(loop.dest_table);
    ASSERT_FALSE(sources.empty()) << "the sample holds no " << loop.source_table;
    ASSERT_EQ(written.size(), sources.size());
    std::map<std::string, const Json*> by_key;
    for (const Json& row : written) by_key[key_of_destination(loop, row)] = &row;
    for (const Json& source : sources) {
      const auto it = by_key.find(key_of_source(loop, source));
      ASSERT_NE(it, by_key.end()) << source.dump();
      for (const FieldMapping& fm : loop.fields) {
        EXPECT_EQ(value_of(*it->second, fm.field), expected_value(loop, fm, source))
            << fm.field << " of " << source.dump().substr(0, 300);
      }
    }
  }
  EXPECT_EQ(loops, 11);
}

INSTANTIATE_TEST_SUITE_P(SeedsAndCurrencyModes, SampleConversion,
                         ::testing::Values(std::make_tuple(1, true), std::make_tuple(2, false),
                                           std::make_tuple(3, true)));

}  // namespace
