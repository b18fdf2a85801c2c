// Exchange rates for amounts in a currency other than their account's. A rate is read from the
// new dossier's Changedv (filled by step 3, unchanged afterwards): the latest rate of the pair on
// or before the day, else the last one of the pair; a pair without "EUR" goes through "EUR", and
// no inverse rate is ever taken. A rate that is missing, NULL, zero, negative or not finite ends
// the run with RateMissing naming the pair that failed, never a factor that empties amounts.
// The check before a run asks the same lookup of the old dossier's Change, which step 3 copies
// into Changedv field for field, in the same key order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace vod {
class TVODTable;
}

namespace conversion::steps {

// The table the rates are read from, with the lookup's filter texts in its own field names
// (printf-style: from, to and, for the first, the day).
struct RateTable {
  std::string database;
  std::string table;
  std::string index;
  std::string rate_field;
  std::string dated_filter;
  std::string any_date_filter;
};

// The new dossier's Changedv on `database` ("dbnDestination" when empty), as the run reads it.
RateTable new_dossier_rates(std::string_view database = {});
// The old dossier's Change on `database`: the table, index and fields step 3 copies from.
RateTable old_dossier_rates(std::string_view database);

// The filter texts of the lookup: single quotes in a code are doubled and the day is written
// YYYY-MM-DD (the form the engine reads first), so that no code or regional format can change
// what the filter means. Without a day, the filter takes every rate of the pair; without a
// table, the names are Changedv's.
std::string rate_filter_text(std::string_view from, std::string_view to, std::int64_t day,
                             const RateTable& rates = new_dossier_rates());
std::string rate_filter_text(std::string_view from, std::string_view to,
                             const RateTable& rates = new_dossier_rates());

// Answers are kept per (from, to, day), so make one only after step 3 has run.
class ExchangeRates {
 public:
  // On the run's destination database, "dbnDestination" unless named otherwise.
  explicit ExchangeRates(std::string_view database = {});
  explicit ExchangeRates(RateTable rates);
  ~ExchangeRates();
  ExchangeRates(const ExchangeRates&) = delete;
  ExchangeRates& operator=(const ExchangeRates&) = delete;

  // The factor that turns an amount in `from` into an amount in `to` at `date` (a date-time;
  // the time of day is dropped). 1 when the codes are equal; raises run::RateMissing.
  double TauxChange(std::string_view from, std::string_view to, double date);

 private:
  // One leg, "EUR" on one side.
  double DirectRate(std::string_view from, std::string_view to, std::int64_t day);
  // The Cours of the last row the filter lets through (NULL reads 0); false when there is none.
  bool LastRate(const std::string& filter, double& rate);

  RateTable rates_;
  std::unique_ptr<vod::TVODTable> table_;
  std::map<std::tuple<std::string, std::string, std::int64_t>, double> known_;
};

}  // namespace conversion::steps
