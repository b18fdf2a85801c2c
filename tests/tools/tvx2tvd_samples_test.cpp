// Whole conversions of sample dossiers with tvx2tvd, checked against what the generator made:
// per account the entries of operations and the sum of their signed amounts, every split line
// and companion once, the entries, companions and links made for schedules, and a result the
// structural check accepts. The size comes from TVX_SAMPLE_OPERATIONS (the
// default run takes a small one; the long test 20,000).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/tools_test_support.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_dump.h"
#include "tools/lib/dossier_sample.h"

namespace {

using namespace tools_test;
using tools::Json;

// Unset, the run converts dossiers of 600 operations; a set value is read with atoll, so text that
// is no number gives 0.
std::int64_t sample_operations() {
  const char* size = std::getenv("TVX_SAMPLE_OPERATIONS");
  return size ? std::atoll(size) : 600;
}

using Key = std::pair<std::int64_t, std::int64_t>;  // split code, line

// Per account, what know() expects from the generator's rows and what expect_converted() finds in
// the converted Ecri rows; schedule entries are kept apart because converted ones are only counted
// in total and in each account's DernEcr.
struct AccountTotals {
  std::int64_t entries = 0;
  double signed_sum = 0;
  std::int64_t schedule_entries = 0;
};

// What the generator made, read from the rows it emits.
struct Knowledge {
  std::map<std::string, std::int64_t> rows;  // per old table
  // Filled from Comptes rows; know() looks accounts up with at(), so an operation or schedule on
  // an account with no Comptes row throws out_of_range.
  std::map<std::int64_t, std::string> currency_of;
  std::map<std::int64_t, AccountTotals> accounts;
  std::map<std::int64_t, std::set<std::int64_t>> lines_of;  // split code -> line numbers
  // referred holds the split codes named by operations and by schedules that are not transfers;
  // referred_foreign holds those whose referrer's currency differs from its account's, the splits
  // expected to have Ventildv lines.
  std::set<std::int64_t> referred, referred_foreign;         // split codes
  // Operations and schedule entries whose currency differs from their account's: the expected
  // number of Ecridv rows.
  std::int64_t foreign_entries = 0;
  // schedule_entries counts one per account side of each schedule, schedule_links one per transfer
  // schedule, the extra Viremnt rows.
  std::int64_t schedule_entries = 0, schedule_links = 0;

  // Expands split codes to their (code, line) keys; a code with no Ventilation rows adds nothing,
  // so such a referral expects no split line.
  std::set<Key> lines(const std::set<std::int64_t>& codes) const {
    std::set<Key> keys;
    for (std::int64_t code : codes) {
      if (auto it = lines_of.find(code); it != lines_of.end()) {
        for (std::int64_t nr : it->second) keys.insert({code, nr});
      }
    }
    return keys;
  }
};

// Null reads as 0, which is why a split code must be above 0 to count as a referral.
std::int64_t integer(const Json& value) {
  return value.is_null() ? 0 : value.get<std::int64_t>();
}

// Operations and schedules are only stored during generation and weighed afterwards, so every
// Comptes row, and with it currency_of, is known whatever order the tables are emitted in.
Knowledge know(const tools::SampleOptions& options) {
  Knowledge k;
  std::vector<Json> operations, schedules;
  tools::generate_sample(options, [&](const std::string& table, const Json& row) {
    ++k.rows[table];
    if (table == "Comptes") {
      k.currency_of[integer(row["CodeCompte"])] = row["CodeDevise"].get<std::string>();
    }
    if (table == "Ventilation") {
      k.lines_of[integer(row["CodeVentilation"])].insert(integer(row["NumeroLigne"]));
    }
    if (table == "Operations") operations.push_back(row);
    if (table == "Echeances") schedules.push_back(row);
  });
  for (const Json& op : operations) {
    const std::int64_t code = integer(op["CodeCompte"]);
    AccountTotals& account = k.accounts[code];
    ++account.entries;
    const double amount = op["MontantDeviseCompte"].get<double>();
    // SensOperation 1 subtracts: an amount of 12.50 adds -12.50 with sense 1 and +12.50 with any
    // other sense, matching Sens "D" on the converted side.
    account.signed_sum += integer(op["SensOperation"]) == 1 ? -amount : amount;
    // An operation is foreign when its currency differs from its account's; the bool then adds 0
    // or 1 to the count.
    const bool foreign = op["CodeDevise"] != k.currency_of.at(code);
    k.foreign_entries += foreign;
    if (const std::int64_t split = integer(op["CodeVentilation"]); split > 0) {
      k.referred.insert(split);
      if (foreign) k.referred_foreign.insert(split);
    }
  }
  for (const Json& s : schedules) {
    const std::int64_t type = integer(s["TypeEcheance"]);
    // Types 1 and 2 touch one account; any other type is a transfer, expected to give an entry on
    // both CodeCompte and CodeCompteCredit and one link row.
    const bool transfer = type != 1 && type != 2;
    std::vector<std::int64_t> accounts{integer(s["CodeCompte"])};
    if (transfer) accounts.push_back(integer(s["CodeCompteCredit"]));
    for (std::int64_t account : accounts) {
      ++k.accounts[account].schedule_entries;
      ++k.schedule_entries;
      // Each side counts its own companion, judged against that side's account currency.
      k.foreign_entries += s["CodeDevise"] != k.currency_of.at(account);
    }
    k.schedule_links += transfer;
    // A transfer's split code is never taken as a referral, whatever it holds.
    if (const std::int64_t split = integer(s["CodeVentilation"]); !transfer && split > 0) {
      k.referred.insert(split);
      // Foreignness of the split is judged against the first account, CodeCompte.
      if (s["CodeDevise"] != k.currency_of.at(accounts.front())) k.referred_foreign.insert(split);
    }
  }
  return k;
}

// The structural check must report no problem before the dump is compared with what know()
// gathered.
void expect_converted(const std::string& file, const Knowledge& k) {
  const tools::CheckResult check = tools::CheckDatabase(file);
  EXPECT_TRUE(check.Problems.empty()) << fmt::format("{}", fmt::join(check.Problems, "\n"));

  tools::DumpOptions options;
  options.json = true;
  const Json dump = tools::dump_database_json(file, options);
  auto rows = [&](const char* table) -> const Json& { return dump["tables"][table]["rows"]; };

  // The copied tables are checked field by field by the copy steps' own sample test.
  EXPECT_EQ(static_cast<std::int64_t>(rows("Echeanc").size()), k.rows.at("Echeances"));
  // Old transfers plus one link per transfer schedule.
  EXPECT_EQ(static_cast<std::int64_t>(rows("Viremnt").size()),
            k.rows.at("Virements") + k.schedule_links);

  std::map<std::int64_t, AccountTotals> found;
  std::int64_t scheduled = 0;
  for (const Json& entry : rows("Ecri")) {
    // Entries of Genre "P" come from schedules and are only counted in total.
    if (entry["Genre"] == "P") {
      ++scheduled;
      continue;
    }
    AccountTotals& account = found[integer(entry["Cpte"])];
    ++account.entries;
    const double amount = entry["Mt"].get<double>();
    account.signed_sum += entry["Sens"] == "D" ? -amount : amount;
  }
  EXPECT_EQ(scheduled, k.schedule_entries);
  // found[code] inserts zero totals for an account with no converted entry, so that account fails
  // on both counts instead of being skipped.
  for (const auto& [code, expected] : k.accounts) {
    SCOPED_TRACE(fmt::format("account {}", code));
    EXPECT_EQ(found[code].entries, expected.entries);
    // Half a cent of slack for the rounding of summed doubles.
    EXPECT_NEAR(found[code].signed_sum, expected.signed_sum, 0.005);
  }
  // DernEcr must equal the account's operation entries plus its schedule entries; an account
  // know() never saw expects 0.
  for (const Json& account : rows("Compte")) {
    const auto it = k.accounts.find(integer(account["Code"]));
    const AccountTotals expected = it == k.accounts.end() ? AccountTotals{} : it->second;
    EXPECT_EQ(integer(account["DernEcr"]), expected.entries + expected.schedule_entries)
        << account["Code"];
  }

  // Companions and split lines, each once (the keys of Ecridv, Ventil and Ventildv are unique,
  // so equal sets mean no line is missing or doubled).
  EXPECT_EQ(static_cast<std::int64_t>(rows("Ecridv").size()), k.foreign_entries);
  // Gathers the (code, Nr) keys of a table; the size comparison catches a doubled key that the set
  // would merge.
  auto keys = [&](const char* table, const char* code) {
    std::set<Key> found_keys;
    for (const Json& row : rows(table)) found_keys.insert({integer(row[code]), integer(row["Nr"])});
    EXPECT_EQ(found_keys.size(), rows(table).size()) << table;
    return found_keys;
  };
  EXPECT_EQ(keys("Ventil", "Code"), k.lines(k.referred));
  // Ventildv names its split by the Ventil column and only holds lines of splits referred in a
  // foreign currency.
  EXPECT_EQ(keys("Ventildv", "Ventil"), k.lines(k.referred_foreign));
}

// Ten conversions: seeds 1 to 5, each in single-currency and multi-currency mode.
TEST(Tvx2tvdSamples, DossiersOfFiveSeedsInBothCurrencyModesConvertWhole) {
  TempDir dir("sample_conversion");
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    for (bool multi : {false, true}) {
      SCOPED_TRACE(fmt::format("seed {}, {}", seed, multi ? "multi" : "eur"));
      tools::SampleOptions options;
      options.seed = seed;
      options.operations = sample_operations();
      options.multi_currency = multi;
      const std::string old_file = dir.File("old.tvx");
      const std::string new_file = dir.File("new.tvd");
      // The target is removed first: a run onto an existing target without --replace ends with
      // status 2, as ExitStatusForEachEnding shows.
      std::filesystem::remove(new_file);
      tools::write_sample(old_file, options);
      const std::string output = dir.File("tvx2tvd.txt");
      ASSERT_EQ(RunProgram(fmt::format("{} {} {}", Program("tvx2tvd"), old_file, new_file),
                           output),
                0)
          << fmt::format("{}", fmt::join(ReadBytes(output), ""));
      // know() generates the sample again from the same options to learn what the old file holds.
      expect_converted(new_file, know(options));
    }
  }
}

}  // namespace
