#include "conversion/steps/exchange_rate.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "conversion/data_error.h"
#include "conversion/mapping_inventory.h"
#include "conversion/run/database_seam.h"
#include "conversion/run/outcome.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/table.h"
#include "platform/calendar.h"
#include "platform/format.h"

namespace conversion::steps {

namespace {

constexpr std::string_view kPivot = "EUR";

std::string quoted_inside(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

template <typename... Args>
std::string filled(const std::string& format, const Args&... args) {
  auto text = platform::try_sprintf(format, args...);
  if (!text) throw std::logic_error("bad lookup text " + format);
  return *text;
}

// The day of a date-time, whole days from 1899-12-30.
std::int64_t day_of(double date) {
  const auto split = platform::split_tdatetime(date);
  if (!split) throw DataError(fmt::format("La date {} n'est pas une date valide.", date));
  return split->day;
}

// Leaves the table unfiltered whatever happens.
class FilterScope {
 public:
  explicit FilterScope(vod::TVODTable& table) : table_(table) {}
  ~FilterScope() {
    try {
      table_.SetFiltered(false);
      table_.SetFilter("");
    } catch (...) {
      // Switching the filter off only reads; the lookup's own error is the one to report.
    }
  }
  FilterScope(const FilterScope&) = delete;
  FilterScope& operator=(const FilterScope&) = delete;

 private:
  vod::TVODTable& table_;
};

// `text` with every name `rename` knows replaced by its answer (other words stay).
std::string renamed_fields(std::string_view text,
                           const std::function<std::string(std::string_view)>& rename) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::isalpha(static_cast<unsigned char>(text[i]))) {
      std::size_t end = i;
      while (end < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
        ++end;
      }
      out += rename(text.substr(i, end - i));
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

RateTable new_dossier_rates(std::string_view database) {
  const TableLookup& dated = table_lookup("TauxChange", 0);
  return RateTable{std::string(database.empty() ? run::kDestinationDatabase : database),
                   dated.table,
                   dated.index,
                   "Cours",
                   dated.text,
                   table_lookup("TauxChange", 1).text};
}

RateTable old_dossier_rates(std::string_view database) {
  const RateTable changedv = new_dossier_rates();
  const TableMapping& copy = inventory_loop("TraiteChanges", changedv.table);
  // The old field step 3 copies into a field of Changedv; other words of a filter stay.
  auto old_name = [&copy](std::string_view name) {
    for (const FieldMapping& fm : copy.fields) {
      if (same_name(fm.field, name) && fm.origin == Origin::kCopy && fm.sources.size() == 1) {
        return fm.sources.front().field;
      }
    }
    return std::string(name);
  };
  return RateTable{std::string(database),
                   copy.source_table,
                   copy.source_index,
                   old_name(changedv.rate_field),
                   renamed_fields(changedv.dated_filter, old_name),
                   renamed_fields(changedv.any_date_filter, old_name)};
}

std::string rate_filter_text(std::string_view from, std::string_view to, std::int64_t day,
                             const RateTable& rates) {
  const platform::CivilDate date = platform::civil_from_days(day + platform::kTDateTimeEpochDays);
  return filled(rates.dated_filter, quoted_inside(from), quoted_inside(to),
                fmt::format("{:04d}-{:02d}-{:02d}", date.year, date.month, date.day));
}

std::string rate_filter_text(std::string_view from, std::string_view to,
                             const RateTable& rates) {
  return filled(rates.any_date_filter, quoted_inside(from), quoted_inside(to));
}

ExchangeRates::ExchangeRates(std::string_view database)
    : ExchangeRates(new_dossier_rates(database)) {}

ExchangeRates::ExchangeRates(RateTable rates) : rates_(std::move(rates)) {}

ExchangeRates::~ExchangeRates() = default;

double ExchangeRates::TauxChange(std::string_view from, std::string_view to, double date) {
  if (from == to) return 1.0;
  const std::int64_t day = day_of(date);
  const auto key = std::make_tuple(std::string(from), std::string(to), day);
  if (const auto it = known_.find(key); it != known_.end()) return it->second;

  double rate = 0;
  if (from != kPivot && to != kPivot) {
    // Through the pivot, both legs on the same day; a direct row of the pair is never read.
    // The legs are multiplied one after the other so that the first missing one is named.
    rate = TauxChange(from, kPivot, date);
    rate *= TauxChange(kPivot, to, date);
  } else {
    rate = DirectRate(from, to, day);
  }
  known_.emplace(key, rate);
  return rate;
}

double ExchangeRates::DirectRate(std::string_view from, std::string_view to, std::int64_t day) {
  if (!table_) {
    table_ = std::make_unique<vod::TVODTable>();
    table_->SetDatabaseName(rates_.database);
    table_->SetTableName(rates_.table);
    table_->SetIndexName(rates_.index);
    table_->SetReadOnly(true);
    // A code ending in '*' is a code, not a prefix.
    table_->SetFilterOptions(vod::foNoPartialCompare);
    table_->Open();
  }
  double rate = 0;
  // The latest rate on or before the day, else the last one of the pair. A factor that would
  // turn amounts into 0, negative or not-a-number amounts is no rate, and no other row stands
  // in for it.
  const bool found = LastRate(rate_filter_text(from, to, day, rates_), rate) ||
                     LastRate(rate_filter_text(from, to, rates_), rate);
  if (!found || !std::isfinite(rate) || rate <= 0) {
    throw run::RateMissing(std::string(from), std::string(to));
  }
  return rate;
}

bool ExchangeRates::LastRate(const std::string& filter, double& rate) {
  FilterScope scope(*table_);
  table_->SetFiltered(false);
  table_->SetFilter(filter);
  table_->SetFiltered(true);
  table_->Last();
  if (table_->Eof() && table_->Bof()) return false;
  const vod::TVODField& cours = table_->FieldByName(rates_.rate_field);
  rate = cours.IsNull() ? 0 : cours.AsFloat();
  return true;
}

}  // namespace conversion::steps
