// The sample generator: sound dossiers for many seeds, every value read back as it was
// generated, the same dossier for the same seed, and the cases the conversion tells apart.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "conversion/dossier_schema.h"
#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_dump.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace tools_test;
using tools::Json;

using Rows = std::map<std::string, std::vector<Json>>;

// Collects the generator's rows in memory, grouped by table name, without writing a file; the
// tests compare them with what write_sample stored for the same options.
Rows Generate(const tools::SampleOptions& options) {
  Rows rows;
  tools::generate_sample(
      options, [&](const std::string& table, const Json& row) { rows[table].push_back(row); });
  return rows;
}

// Rows as sorted text: equal when the same rows hold the same values, whatever their order.
std::vector<std::string> Canonical(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) {
    // Keys in field order; a generated row may leave a field out when it is NULL.
    Json sorted = Json::object();
    for (const auto& [key, value] : row.items())
      if (!value.is_null()) sorted[key] = value;
    out.push_back(sorted.dump());
  }
  // Sorting makes the comparison ignore the order in which rows are generated or read.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Sample, DossiersOfTwentySeedsPassTheCheck) {
  TempDir dir("seeds");
  // Operation counts run from 29 (seed 1: 20 + 9) to 200 (seed 20), and only even seeds mix
  // currencies, so the check sees both kinds of dossier at many sizes.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    tools::SampleOptions options;
    options.seed = seed;
    options.operations = static_cast<int64_t>(20 + seed * 9);
    options.multi_currency = seed % 2 == 0;
    const std::string file = dir.File(fmt::format("seed{}.tvx", seed));
    tools::write_sample(file, options);
    const tools::CheckResult result = tools::CheckDatabase(file);
    EXPECT_TRUE(result.Problems.empty()) << fmt::format("{}", fmt::join(result.Problems, "\n"));
    EXPECT_EQ(result.TableCount, 16);
  }
}

// Every table of the file holds exactly the rows the generator makes for the options.
void ExpectGeneratedRows(const std::string& file, const tools::SampleOptions& options) {
  const Rows generated = Generate(options);
  const Json dump = tools::dump_database_json(file, {});
  ASSERT_EQ(dump["tables"].size(), conversion::old_dossier_schema().tables.size());
  for (const auto& table : conversion::old_dossier_schema().tables) {
    SCOPED_TRACE(table.name);
    const Json& got = dump["tables"][table.name];
    const auto it = generated.find(table.name);
    // A table for which the generator makes no rows becomes an empty list, which then fails the
    // next expectation: with these options every table of the old schema must receive rows.
    const std::vector<Json> want = it == generated.end() ? std::vector<Json>{} : it->second;
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got["record_count"].get<size_t>(), want.size());
    ASSERT_EQ(got["fields"].size(), table.fields.size());
    EXPECT_EQ(Canonical(got["rows"].get<std::vector<Json>>()), Canonical(want));
  }
}

TEST(Sample, EveryValueReadsBackAsGenerated) {
  TempDir dir("roundtrip");
  tools::SampleOptions options;
  options.seed = 5;
  options.operations = 400;
  const std::string file = dir.File("roundtrip.tvx");
  tools::write_sample(file, options);
  ExpectGeneratedRows(file, options);
}

TEST(Sample, TheBundledDemoDossierIsTheGeneratorsAndSound) {
  // The bundled dossier must be exactly what seed 2026 with 300 operations produces, so changing
  // the generator also means regenerating this file.
  const std::string file = std::string(TVX_SOURCE_DIR) + "/samples/Famille.tvx";
  tools::SampleOptions options;
  options.seed = 2026;
  options.operations = 300;
  ExpectGeneratedRows(file, options);
  EXPECT_TRUE(tools::CheckDatabase(file).Problems.empty());
}

// Goes through the command-line tool, so its option parsing is covered too; seed 10 must differ,
// which shows the seed is actually used.
TEST(Sample, TheSameSeedGivesTheSameDossier) {
  TempDir dir("determinism");
  const std::string sample = Program("tvx-sample");
  ASSERT_EQ(RunProgram(sample + " " + dir.File("a.tvx") + " --seed 9 --operations 150"), 0);
  ASSERT_EQ(RunProgram(sample + " " + dir.File("b.tvx") + " --seed 9 --operations 150"), 0);
  ASSERT_EQ(RunProgram(sample + " " + dir.File("c.tvx") + " --seed 10 --operations 150"), 0);
  const Json a = tools::dump_database_json(dir.File("a.tvx"), {});
  EXPECT_EQ(a, tools::dump_database_json(dir.File("b.tvx"), {}));
  EXPECT_NE(a, tools::dump_database_json(dir.File("c.tvx"), {}));
}

TEST(Sample, WithoutOperationsOnlyTheDossierRowIsWritten) {
  TempDir dir("empty");
  const std::string file = dir.File("empty.tvx");
  // --version 540 must land in the Dossier row's VersionCourante field, and every other table
  // stays empty.
  ASSERT_EQ(RunProgram(Program("tvx-sample") + " " + file + " --operations 0 --version 540"), 0);
  const Json dump = tools::dump_database_json(file, {});
  for (const auto& [name, table] : dump["tables"].items())
    EXPECT_EQ(table["record_count"].get<int>(), name == "Dossier" ? 1 : 0) << name;
  EXPECT_EQ(dump["tables"]["Dossier"]["rows"][0]["VersionCourante"], 540);
  EXPECT_TRUE(tools::CheckDatabase(file).Problems.empty());
  // Options the generator does not know are refused.
  EXPECT_NE(RunProgram(Program("tvx-sample") + " " + file + " --currencies yen"), 0);
}

// Each value is kept as its JSON text, so numbers appear as "0" or "7" and strings keep their
// quotes; a missing field counts as "null".
std::set<std::string> Values(const std::vector<Json>& rows, const std::string& field) {
  std::set<std::string> out;
  for (const Json& row : rows) out.insert(row.contains(field) ? row[field].dump() : "null");
  return out;
}

TEST(Sample, CoversTheCasesTheConversionTellsApart) {
  tools::SampleOptions options;
  options.seed = 1;
  options.operations = 2000;
  const Rows rows = Generate(options);
  using S = std::set<std::string>;
  // std::includes needs sorted ranges, which std::set provides.
  const auto contains = [](const S& have, const S& want) {
    return std::includes(have.begin(), have.end(), want.begin(), want.end());
  };
  EXPECT_TRUE(
      contains(Values(rows.at("Operations"), "EtatOperation"), S{"0", "1", "3", "7", "9", "null"}));
  EXPECT_TRUE(contains(Values(rows.at("Operations"), "SensOperation"), S{"1", "2", "null"}));
  EXPECT_TRUE(contains(Values(rows.at("Operations"), "TypeOperation"), S{"0", "1"}));
  EXPECT_TRUE(
      contains(Values(rows.at("Echeances"), "TypeEcheance"), S{"0", "1", "2", "3", "null"}));
  // All twelve distinct periodicity values must appear among the scheduled entries.
  EXPECT_EQ(Values(rows.at("Echeances"), "PeriodiciteEcheance").size(), 12u);
  EXPECT_TRUE(contains(Values(rows.at("Devises"), "ZoneEuro"), S{"0", "1", "null"}));
  const S taskStates = Values(rows.at("Taches"), "EtatTache");
  EXPECT_TRUE(taskStates.count("7") == 1 && taskStates.size() > 1);
  EXPECT_FALSE(rows.at("Virements").empty());
  EXPECT_FALSE(rows.at("Amortissements").empty());

  // Operations in another currency than their account's, and split operations.
  std::map<int, std::string> accountCurrency;
  for (const Json& a : rows.at("Comptes"))
    accountCurrency[a["CodeCompte"].get<int>()] = a["CodeDevise"].get<std::string>();
  int foreign = 0, split = 0;
  for (const Json& op : rows.at("Operations")) {
    // The comparison yields a bool that adds 0 or 1; an account code missing from Comptes maps to
    // an empty currency and so counts as foreign.
    foreign += accountCurrency[op["CodeCompte"].get<int>()] != op["CodeDevise"].get<std::string>();
    split +=
        op["NombreLignesVentilation"].is_number() && op["NombreLignesVentilation"].get<int>() > 1;
  }
  EXPECT_GT(foreign, 10);
  EXPECT_GT(split, 10);

  // Remarks of every length, logos of a few kilobytes to tens of kilobytes.
  size_t longest = 0;
  for (const auto& [table, list] : rows)
    for (const Json& row : list)
      for (const auto& [key, value] : row.items())
        if (value.is_string()) longest = std::max(longest, value.get<std::string>().size());
  EXPECT_GT(longest, 10000u);
  std::set<size_t> logoSizes;
  for (const Json& a : rows.at("Comptes"))
    if (a["LogoBanque"].is_object())
      logoSizes.insert(a["LogoBanque"]["base64"].get<std::string>().size() * 3 / 4);
  ASSERT_FALSE(logoSizes.empty());
  EXPECT_GT(*logoSizes.rbegin(), 4000u);
}

}  // namespace
