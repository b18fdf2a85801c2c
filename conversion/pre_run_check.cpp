#include "conversion/pre_run_check.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "conversion/dossier_reading.h"
#include "conversion/dossier_schema.h"
#include "engine/api/field.h"

namespace conversion {

namespace {

constexpr std::string_view kName = "dbnVerification";
constexpr std::int64_t kVersion = 550;
constexpr std::size_t kListedAtMost = 20;  // of one kind of blocker; the rest are counted

using Pair = std::pair<std::string, std::string>;

// Whether the rate lookup finds a rate for the pair: a leg needs a row of the pair, whatever
// its date (none on or before the day falls back to the pair's last).
bool has_rate(const std::set<Pair>& pairs, const std::string& from, const std::string& to,
              std::string& missing_from, std::string& missing_to) {
  auto leg = [&](const std::string& a, const std::string& b) {
    if (a == b || pairs.count({a, b})) return true;
    missing_from = a;
    missing_to = b;
    return false;
  };
  if (from == to) return true;
  if (from != "EUR" && to != "EUR") return leg(from, "EUR") && leg("EUR", to);
  return leg(from, to);
}

}  // namespace

std::string french_date(double date) {
  using namespace std::chrono;
  const sys_days day = sys_days(year{1899} / December / 30) + days(static_cast<int>(std::floor(date)));
  const year_month_day ymd(day);
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(ymd.day()),
                     static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
}

PreRunCheck check_old_dossier(const std::filesystem::path& old_copy) {
  PreRunCheck check;
  DossierReader dossier(old_copy, kName);

  std::set<std::string> present;
  for (const auto& table : old_dossier_schema().tables) {
    if (!dossier.HasTable(table.name)) {
      check.blockers.push_back(fmt::format("Table manquante : {}", table.name));
      continue;
    }
    present.insert(table.name);
    check.summary.push_back(
        fmt::format("{} : {} lignes", table.name, dossier.RecordCount(table.name)));
  }
  if (present.count("Dossier")) {
    std::int64_t version = -1;
    dossier.ForEachRow("Dossier", {}, [&](const vod::TVODDataSet& row) {
      version = integer_or_zero(row, "VersionCourante");
    });
    if (version != kVersion) {
      check.blockers.push_back(fmt::format("Version du dossier {} au lieu de 550", version));
    }
  }

  std::set<Pair> pairs;
  if (present.count("Change")) {
    dossier.ForEachRow("Change", {}, [&](const vod::TVODDataSet& row) {
      pairs.insert({row.FieldByName("CodeDevise1").AsString(),
                    row.FieldByName("CodeDevise2").AsString()});
    });
  }
  if (present.count("Devises")) {
    std::string list;
    dossier.ForEachRow("Devises", "PK_Devises", [&](const vod::TVODDataSet& row) {
      list += (list.empty() ? "" : ", ") + row.FieldByName("CodeDevise").AsString();
    });
    check.summary.push_back("Devises : " + list);
  }

  struct Account {
    std::string currency;
    std::int64_t operations = 0;
  };
  std::map<std::int64_t, Account> accounts;
  if (present.count("Comptes")) {
    dossier.ForEachRow("Comptes", "PK_Comptes", [&](const vod::TVODDataSet& row) {
      accounts[integer_or_zero(row, "CodeCompte")].currency =
          row.FieldByName("CodeDevise").AsString();
    });
  }
  if (present.count("Operations")) {
    double first = std::numeric_limits<double>::max(), last = -first;
    std::vector<std::string> no_account, no_rate;
    std::set<std::string> said;  // one blocker per missing pair and day
    dossier.ForEachRow("Operations", "I_CompteDate", [&](const vod::TVODDataSet& row) {
      const std::int64_t code = integer_or_zero(row, "CodeOperation");
      const std::int64_t account = integer_or_zero(row, "CodeCompte");
      const double date = float_or_zero(row, "DateOperation");
      first = std::min(first, date);
      last = std::max(last, date);
      const auto found = accounts.find(account);
      // An unknown account reads as currency "???" in the run.
      const std::string account_currency = found == accounts.end() ? "???" : found->second.currency;
      if (found == accounts.end()) {
        no_account.push_back(
            fmt::format("L'opération {} vise le compte {}, qui n'existe pas", code, account));
      } else {
        ++found->second.operations;
      }
      std::string from, to;
      const std::string currency = row.FieldByName("CodeDevise").AsString();
      if (!has_rate(pairs, currency, account_currency, from, to)) {
        const std::string text = fmt::format("Taux de change manquant {}/{} au {}", from, to,
                                             french_date(date));
        if (said.insert(text).second) no_rate.push_back(text + fmt::format(" (opération {})", code));
      }
    });
    for (auto* list : {&no_rate, &no_account}) {
      for (std::size_t i = 0; i < list->size() && i < kListedAtMost; ++i) {
        check.blockers.push_back((*list)[i]);
      }
      if (list->size() > kListedAtMost) {
        check.blockers.push_back(fmt::format("… et {} autres", list->size() - kListedAtMost));
      }
    }
    if (first <= last) {
      check.summary.push_back(
          fmt::format("Opérations du {} au {}", french_date(first), french_date(last)));
    }
  }
  for (const auto& [code, account] : accounts) {
    check.summary.push_back(fmt::format("Compte {} ({}) : {} opérations", code, account.currency,
                                        account.operations));
  }
  return check;
}

std::string pre_run_check_text(const PreRunCheck& check) {
  std::string text;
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
