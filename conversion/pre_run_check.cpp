/*
 * Reads a copy of the old dossier once, before a run, and gathers French blocker and summary lines
 * without stopping at any of them. DossierCheck::Run calls its passes in a fixed order. Structure
 * decides which declared tables are usable by comparing them with what_the_steps_read, and every
 * later pass skips an unusable table. Accounts fills the account currencies that Operations and
 * Schedules check entries against through the run's rate lookup. Those two passes also collect the
 * split codes that SplitCodes checks, and Operations collects the operation codes that Links
 * checks.
 */
#include "conversion/pre_run_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "conversion/computed_values.h"
#include "conversion/data_error.h"
#include "conversion/dossier_reading.h"
#include "conversion/dossier_schema.h"
#include "conversion/mapping_inventory.h"
#include "conversion/run/outcome.h"
#include "conversion/steps/account_currency.h"
#include "conversion/steps/dossier_step.h"
#include "conversion/steps/exchange_rate.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/field.h"

namespace conversion {

namespace {

// Passed to the DossierReader and to the old-dossier rate lookup as their name.
constexpr std::string_view kName = "dbnVerification";
constexpr std::size_t kListedAtMost = 20;  // of one kind of blocker; the rest are counted
// How many referrer names joined writes before ending with an ellipsis.
constexpr std::size_t kReferrersNamed = 5;

// Blockers of one kind: the first ones listed, the others counted.
class BlockerList {
 public:
  // Beyond the first kListedAtMost texts only the count grows: 23 adds keep 20 texts and set more_
  // to 3.
  void Add(std::string text) {
    if (items_.size() < kListedAtMost) {
      items_.push_back(std::move(text));
    } else {
      ++more_;
    }
  }
  // Appends the kept texts in order, then one count line; with more_ at 3 the last line reads "…
  // et 3 autres".
  void AppendTo(std::vector<std::string>& blockers) const {
    blockers.insert(blockers.end(), items_.begin(), items_.end());
    if (more_ > 0) blockers.push_back(fmt::format("… et {} autres", more_));
  }

 private:
  std::vector<std::string> items_;
  std::size_t more_ = 0;
};

// The fields and indexes the steps read from one old table.
struct TableNeeds {
  std::vector<std::string> fields;
  std::vector<std::string> indexes;
};

// Keeps names unique under same_name and drops empty ones, so a field read by several loops is
// checked, and reported missing, only once.
void add_name(std::vector<std::string>& names, const std::string& name) {
  if (name.empty()) return;
  for (const std::string& have : names) {
    if (same_name(have, name)) return;
  }
  names.push_back(name);
}

// What the steps read, from their own declarations: the source tables, walked indexes, fields
// read and copied of the inventory's loops, and the lookups made in the old dossier.
std::vector<std::pair<std::string, TableNeeds>> what_the_steps_read() {
  std::vector<std::pair<std::string, TableNeeds>> needs;
  // Finds the entry for a table under same_name or appends an empty one. The reference is taken
  // afresh on every call, so an append that moves the vector never leaves an earlier reference in
  // use.
  auto of = [&needs](const std::string& table) -> TableNeeds& {
    for (auto& [name, table_needs] : needs) {
      if (same_name(name, table)) return table_needs;
    }
    return needs.emplace_back(table, TableNeeds{}).second;
  };
  for (const TableMapping& loop : mapping_inventory()) {
    if (loop.source_table.empty()) continue;
    add_name(of(loop.source_table).indexes, loop.source_index);
    for (const SourceRef& ref : loop.reads) add_name(of(ref.table).fields, ref.field);
    for (const FieldMapping& fm : loop.fields) {
      for (const SourceRef& ref : fm.sources) add_name(of(ref.table).fields, ref.field);
    }
  }
  for (const TableLookup& lookup : table_lookups()) {
    if (!lookup.old_dossier) continue;
    add_name(of(lookup.table).indexes, lookup.index);
    for (const std::string& field : lookup.fields) add_name(of(lookup.table).fields, field);
  }
  return needs;
}

// Seven names give the first five followed by ", …"; no names give an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kReferrersNamed; ++i) {
    text += (i > 0 ? ", " : "") + names[i];
  }
  if (names.size() > kReferrersNamed) text += ", …";
  return text;
}

class DossierCheck {
 public:
  DossierCheck(const std::filesystem::path& file, std::stop_token stop)
      : dossier_(file, kName), stop_(std::move(stop)) {}

  // The order matters: later passes read usable_, accounts_, split_references_ and
  // operation_codes_, which earlier ones fill. rates_ exists only when Change is usable, so
  // without it no rate is checked.
  PreRunCheck Run() {
    Structure();
    Version();
    if (Usable("Change")) {
      rates_ = std::make_unique<steps::ExchangeRates>(steps::old_dossier_rates(kName));
    }
    Currencies();
    Accounts();
    Operations();
    Schedules();
    SplitCodes();
    Links();
    // Blockers are listed by kind in this fixed order, each kind capped on its own, whatever order
    // they were met in.
    for (const BlockerList* list :
         {&structure_, &codes_, &no_account_, &no_rate_, &splits_, &links_}) {
      list->AppendTo(check_.blockers);
    }
    // Account lines come last in the summary, in ascending account code, after the row counts, the
    // currency list and the date range.
    for (const auto& [code, account] : accounts_) {
      check_.summary.push_back(fmt::format("Compte {} ({}) : {} opérations", code,
                                           account.currency, account.operations));
    }
    return std::move(check_);
  }

 private:
  struct Account {
    std::string currency;
    std::int64_t operations = 0;
  };

  void Visit(std::string_view table, std::string_view index,
             const std::function<void(const vod::TVODDataSet& row)>& visit) {
    // The stop token is checked before each row, so a request ends the walk at the next row by
    // throwing out through ForEachRow and Run.
    dossier_.ForEachRow(table, index, [&](const vod::TVODDataSet& row) {
      if (stop_.stop_requested()) throw PreRunCheckStopped();
      visit(row);
    });
  }

  // Present, with every field and index the steps read.
  bool Usable(std::string_view table) const { return usable_.count(std::string(table)) > 0; }

  void Structure() {
    const auto needs = what_the_steps_read();
    // A table absent from the dossier gets one blocker and no row-count line. A present table is
    // usable when none of the fields and indexes the steps read from it is missing, which includes
    // the case where the steps read nothing from it.
    for (const TableDecl& table : old_dossier_schema().tables) {
      if (!dossier_.HasTable(table.name)) {
        structure_.Add(fmt::format("Table manquante : {}", table.name));
        continue;
      }
      check_.summary.push_back(
          fmt::format("{} : {} lignes", table.name, dossier_.RecordCount(table.name)));
      bool whole = true;
      for (const auto& [name, table_needs] : needs) {
        if (!same_name(name, table.name)) continue;
        for (const std::string& field : dossier_.MissingFields(table.name, table_needs.fields)) {
          structure_.Add(fmt::format("Champ manquant : {}.{}", table.name, field));
          whole = false;
        }
        for (const std::string& index : table_needs.indexes) {
          if (!dossier_.HasIndex(table.name, index)) {
            structure_.Add(fmt::format("Index manquant : {}.{}", table.name, index));
            whole = false;
          }
        }
      }
      if (whole) usable_.insert(table.name);
    }
  }

  // As step 1 reads it: the first row decides, an empty table reads 0.
  void Version() {
    if (!Usable("Dossier")) return;
    std::optional<std::int64_t> version;
    Visit("Dossier", {}, [&](const vod::TVODDataSet& row) {
      // Only the first row visited sets the version; later rows are walked but ignored.
      if (!version) version = integer_or_zero(row, "VersionCourante");
    });
    if (version.value_or(0) != steps::kVersionAttendue) {
      structure_.Add(fmt::format("Version du dossier {} au lieu de {}", version.value_or(0),
                                 steps::kVersionAttendue));
    }
  }

  void Currencies() {
    if (!Usable("Devises")) return;
    std::string list;
    Visit("Devises", "PK_Devises", [&](const vod::TVODDataSet& row) {
      // Codes are joined in PK_Devises order; an empty table leaves the line as "Devises : ".
      list += (list.empty() ? "" : ", ") + row.FieldByName("CodeDevise").AsString();
    });
    check_.summary.push_back("Devises : " + list);
  }

  void Accounts() {
    if (!Usable("Comptes")) return;
    // Fills each account's currency with its operation count at zero; Operations counts them
    // later, so this pass must run first.
    Visit("Comptes", "PK_Comptes", [&](const vod::TVODDataSet& row) {
      accounts_[integer_or_zero(row, "CodeCompte")].currency =
          row.FieldByName("CodeDevise").AsString();
    });
  }

  // The currency the run finds for the account of an entry, "???" for an account that does not
  // exist (which is said); nullopt when the accounts could not be read.
  std::optional<std::string> AccountCurrency(std::int32_t account, const std::string& who) {
    // Without a usable Comptes table every account is unknown, so nullopt turns the rate check off
    // instead of reporting every entry.
    if (!Usable("Comptes")) return std::nullopt;
    const auto found = accounts_.find(account);
    if (found != accounts_.end()) return found->second.currency;
    no_account_.Add(fmt::format("L'{} vise le compte {}, qui n'existe pas", who, account));
    return "???";
  }

  // The rate the run asks for an amount in `currency` on an account in `account_currency` at
  // `date`, through the run's own lookup.
  void CheckRate(const std::string& currency, const std::optional<std::string>& account_currency,
                 double date, const std::string& who) {
    // No check is made without a rate lookup, without an account currency, or for an amount
    // already in the account's currency.
    if (!rates_ || !account_currency || currency == *account_currency) return;
    // The key names the pair and the day, for example "USD/EUR 15/03/2004". Only failures are
    // kept, so a pair and day that resolved is looked up again each time.
    const std::string asked = currency + '/' + *account_currency + ' ' + french_date(date);
    if (failed_.count(asked)) return;  // said once per pair and day
    try {
      rates_->TauxChange(currency, *account_currency, date);
    } catch (const run::RateMissing& missing) {
      failed_.insert(asked);
      no_rate_.Add(fmt::format("Taux de change manquant {}/{} au {} ({})", missing.From(),
                               missing.To(), french_date(date), who));
    } catch (const DataError& e) {
      failed_.insert(asked);
      no_rate_.Add(fmt::format("{} ({})", e.what(), who));
    }
  }

  void ReferSplit(std::int64_t split, const std::string& who) {
    // Codes of 0 or less refer to no split. Each referrer is kept, so a code named twice appears
    // with both referrers.
    if (split > 0) split_references_[split].push_back(who);
  }

  void Operations() {
    if (!Usable("Operations")) return;
    operations_read_ = true;
    // first starts at the largest double and last at its negative, so first <= last holds only
    // once a row has been read; with no valid row no date line is written.
    double first = std::numeric_limits<double>::max(), last = -first;
    Visit("Operations", "I_CompteDate", [&](const vod::TVODDataSet& row) {
      std::int32_t code = 0, account = 0;
      // A row whose operation or account code the step reader refuses is reported once and
      // skipped: it adds no code, date, count, rate check or split.
      try {
        code = steps::required_code(row, "Operations", row.FieldByName("CodeOperation"),
                                    "code d'opération");
        account = steps::required_code(row, "Operations", row.FieldByName("CodeCompte"),
                                       "code de compte");
      } catch (const DataError& e) {
        codes_.Add(e.what());
        return;
      }
      operation_codes_.insert(code);
      const double date = row.FieldByName("DateOperation").AsDateTime();
      first = std::min(first, date);
      last = std::max(last, date);
      const std::string who = fmt::format("opération {}", code);
      const std::optional<std::string> account_currency = AccountCurrency(account, who);
      // An unknown account gets a blocker from AccountCurrency but no count, since only entries
      // already in accounts_ are counted.
      if (const auto found = accounts_.find(account); found != accounts_.end()) {
        ++found->second.operations;
      }
      CheckRate(row.FieldByName("CodeDevise").AsString(), account_currency, date, who);
      ReferSplit(row.FieldByName("CodeVentilation").AsInteger(), who);
    });
    if (first <= last) {
      check_.summary.push_back(
          fmt::format("Opérations du {} au {}", french_date(first), french_date(last)));
    }
  }

  void Schedules() {
    if (!Usable("Echeances")) return;
    Visit("Echeances", "PK_Echeances", [&](const vod::TVODDataSet& row) {
      const std::string who =
          fmt::format("opération planifiée {}", row.FieldByName("CodeEcheance").AsString());
      const bool transfer =
          schedule_kind(row.FieldByName("TypeEcheance").AsInteger()) == ScheduleKind::kTransfer;
      const std::string currency = row.FieldByName("CodeDevise").AsString();
      const double date = row.FieldByName("DateProchaineEcheance").AsDateTime();
      // A transfer makes an entry in each of its two accounts.
      std::vector<std::string_view> accounts = {"CodeCompte"};
      // For a transfer the rate is checked from the schedule's currency to each account's
      // currency, at the same next date.
      if (transfer) accounts.push_back("CodeCompteCredit");
      for (std::string_view field : accounts) {
        std::int32_t account = 0;
        try {
          account = steps::account_code(row.FieldByName(field), "Echeances",
                                        steps::source_row_label(row, "Echeances"));
        } catch (const DataError& e) {
          codes_.Add(e.what());
          // A refused account code ends the whole row, so a refused debit account also skips the
          // credit side and the split reference.
          return;
        }
        CheckRate(currency, AccountCurrency(account, who), date, who);
      }
      // Only debit and credit schedules get split lines.
      if (!transfer) ReferSplit(row.FieldByName("CodeVentilation").AsInteger(), who);
    });
  }

  void SplitCodes() {
    std::set<std::int64_t> with_lines;
    // Without usable Ventilation lines only the sharing check runs, since a missing line cannot be
    // detected.
    const bool lines_read = Usable("Ventilation");
    if (lines_read) {
      Visit("Ventilation", "PK_Ventilation", [&](const vod::TVODDataSet& row) {
        with_lines.insert(row.FieldByName("CodeVentilation").AsInteger());
      });
    }
    for (const auto& [split, referrers] : split_references_) {
      if (lines_read && !with_lines.count(split)) {
        splits_.Add(fmt::format("La ventilation {} ({}) n'a aucune ligne", split, joined(referrers)));
      }
      // For example, split 12 referred to by "opération 4" and "opération planifiée 7" gives one
      // sharing blocker naming both.
      if (referrers.size() > 1) {
        splits_.Add(fmt::format("La ventilation {} est partagée par {} opérations : {}", split,
                                referrers.size(), joined(referrers)));
      }
    }
  }

  // As the run counts them after step 9: a side that names no operation, NULL included.
  void Links() {
    // Without the operations read, operation_codes_ is empty and every link would be reported, so
    // the pass is skipped.
    if (!Usable("Virements") || !operations_read_) return;
    Visit("Virements", "PK_Virements", [&](const vod::TVODDataSet& row) {
      const vod::TVODField& debit = row.FieldByName("CodeOperationDebit");
      const vod::TVODField& credit = row.FieldByName("CodeOperationCredit");
      auto named = [&](const vod::TVODField& side) {
        // A NULL side counts as naming no operation; a non-null side must match a code read from
        // Operations.
        return !side.IsNull() && operation_codes_.count(side.AsInteger()) > 0;
      };
      if (!named(debit) || !named(credit)) {
        auto label = [](const vod::TVODField& side) {
          return side.IsNull() ? std::string("vide") : side.AsString();
        };
        links_.Add(fmt::format("Le virement {} → {} renvoie à une opération qui n'existe pas",
                               label(debit), label(credit)));
      }
    });
  }

  DossierReader dossier_;
  std::stop_token stop_;
  std::unique_ptr<steps::ExchangeRates> rates_;  // closes before the dossier
  PreRunCheck check_;
  std::set<std::string> usable_;
  BlockerList structure_, codes_, no_account_, no_rate_, splits_, links_;
  std::map<std::int64_t, Account> accounts_;
  std::set<std::int64_t> operation_codes_;
  bool operations_read_ = false;
  std::map<std::int64_t, std::vector<std::string>> split_references_;
  std::set<std::string> failed_;
};

}  // namespace

std::string french_date(double date) {
  using namespace std::chrono;
  // Years 1 to 9999, as dates are written.
  if (!(date >= -693593 && date < 2958466)) return "(date invalide)";
  // Day 0 is 30/12/1899 and any fraction is dropped downwards: 1.75 gives 31/12/1899 and -0.5
  // gives 29/12/1899. NaN fails the range test above and reads "(date invalide)".
  const sys_days day = sys_days(year{1899} / December / 30) + days(static_cast<int>(std::floor(date)));
  const year_month_day ymd(day);
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(ymd.day()),
                     static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
}

PreRunCheck check_old_dossier(const std::filesystem::path& old_copy, std::stop_token stop) {
  // The copy is opened in the DossierCheck constructor, before any stop is checked; the stop token
  // is only tested per row.
  return DossierCheck(old_copy, std::move(stop)).Run();
}

std::string pre_run_check_text(const PreRunCheck& check) {
  std::string text;
  // With two blockers the text starts "2 problème(s) bloquant(s) :", followed by one indented "  -
  // " line for each; the summary lines follow either way.
  if (check.Blocked()) {
    text += fmt::format("{} problème(s) bloquant(s) :\n", check.blockers.size());
    for (const std::string& b : check.blockers) text += "  - " + b + '\n';
  } else {
    text += "Aucun problème bloquant.\n";
  }
  for (const std::string& s : check.summary) text += s + '\n';
  return text;
}

}  // namespace conversion
