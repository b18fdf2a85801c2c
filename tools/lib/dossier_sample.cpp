/*
 * Generates a synthetic personal-finance dossier from a seed and a target operation count, and can
 * write it into a new database file. SampleGenerator emits the Dossier row first. It then plans
 * accounts, exchange rates, payees, operations and split lines in memory, because counters such as
 * an account's operation count and last cheque number must be known before the account rows go
 * out. After that it emits each table's rows through a callback in a fixed order. Every random
 * choice comes from one splitmix64 stream, so moving or adding a draw changes all later output for
 * the same seed. write_sample creates every table of the old dossier schema and sends the rows to
 * one TableInserter at a time, switching whenever the table name changes.
 */
#include "tools/lib/dossier_sample.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "conversion/dossier_schema.h"
#include "engine/table/date_time_codec.h"
#include "tools/lib/database_writer.h"

namespace tools {

namespace {

using vod::DecodeVODDate;
using vod::EncodeVODDate;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Rng {
 public:
  // The state starts as the seed combined with a fixed constant, and next advances it by a fixed
  // increment before mixing.
  explicit Rng(uint64_t seed) : state_(seed ^ 0x5DEECE66DULL) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // lo to hi, both included.
  int64_t range(int64_t lo, int64_t hi) {
    // The span is hi-lo+1, and a draw is reduced modulo the span. For example range(1, 6) is 1 +
    // next() % 6.
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // The top 53 bits scaled by 2^-53 give a double in [0, 1), with every value a multiple of 2^-53.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // For example chance(0.3) is true for about 30% of draws, and chance(0) is never true.
  bool chance(double p) { return unit() < p; }
  template <typename T, size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<size_t>(range(0, N - 1))];
  }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    // The vector must not be empty: range(0, -1) would have a span of zero.
    return items[static_cast<size_t>(range(0, static_cast<int64_t>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

double money(double v) {
  // Rounds to cents. For example 3.14159 becomes 314.159, rounds to 314 and returns 3.14.
  return std::round(v * 100.0) / 100.0;
}

// Cuts UTF-8 text to at most n characters.
std::string cut(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only bytes that start a UTF-8 character are counted, never continuation bytes, and the text
    // is cut just before the lead byte of character n+1. For example "Hélène" with n = 3 counts H,
    // é and l, and stops at the lead byte of è at index 4, which gives "Hél".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n)
      return text.substr(0, i);
  }
  return text;
}

const std::array<const char*, 12> kFirstNames = {"Hélène", "François", "Amélie", "Jérôme",
                                                 "Cécile", "Loïc",     "Noémie", "Gaël",
                                                 "Zoé",    "Benoît",   "Maëlle", "Stéphane"};
const std::array<const char*, 10> kLastNames = {"Lefèvre",   "Mercier", "Gauthier",  "Ménard",
                                                "Delacroix", "Besnard", "Châtelain", "Faure",
                                                "Pérez",     "Lemaître"};
struct Town {
  const char* name;
  const char* postcode;
};
const std::array<Town, 8> kTowns = {{{"Besançon", "25000"},
                                     {"Orléans", "45000"},
                                     {"Nîmes", "30000"},
                                     {"Saint-Étienne", "42000"},
                                     {"Créteil", "94000"},
                                     {"Évreux", "27000"},
                                     {"Angoulême", "16000"},
                                     {"Périgueux", "24000"}}};
const std::array<const char*, 8> kStreets = {
    "rue de la Paix",  "avenue Jean-Jaurès", "boulevard Gambetta", "place de l'Église",
    "chemin des Prés", "allée des Érables",  "impasse du Château", "quai de la Saône"};
const std::array<const char*, 8> kBanks = {
    "Crédit Agricole", "Banque Populaire",  "Caisse d'Épargne", "Société Générale", "LCL",
    "Crédit Mutuel",   "La Banque Postale", "BNP Paribas"};
const std::array<const char*, 8> kShops = {"Boulangerie", "Boucherie", "Épicerie",  "Fleuriste",
                                           "Coiffure",    "Librairie", "Pharmacie", "Garage"};
const std::array<const char*, 14> kCompanies = {"EDF",
                                                "Orange",
                                                "Trésor public",
                                                "Mutuelle Générale",
                                                "SNCF",
                                                "Supermarché Côté Marché",
                                                "Crèche Les Lutins",
                                                "Café de la Gare",
                                                "Cinéma Le Balzac",
                                                "Médecin Dr Hébert",
                                                "Assurance Habitat Sûr",
                                                "Crédit Immobilier",
                                                "Employeur — Société Aéro",
                                                "Caisse d'allocations familiales"};
const std::array<const char*, 16> kSentences = {
    "Vérifier le relevé avant la fin du mois.",
    "Ne pas oublier de garder le reçu pour la déclaration d'impôts.",
    "Montant remboursé à moitié par la mutuelle.",
    "Payé en deux fois, la seconde échéance arrive le mois prochain.",
    "Cadeau d'anniversaire pour la sœur de Zoé.",
    "Dîner au restaurant « Chez Gérard » avec les collègues.",
    "Prix affiché 49,90 € mais réduction de 10 % à la caisse.",
    "Facture contestée : relancer le service client.",
    "L'œuvre a été livrée avec un jour de retard.",
    "À reporter sur le budget des vacances d'été.",
    "Opération saisie depuis le téléphone, à pointer.",
    "Révision des 30 000 km, pneus avant changés.",
    "Acompte versé pour la location à Hyères.",
    "Le conseiller bancaire a confirmé l'exonération des frais.",
    "Achat groupé avec les voisins du 3e étage.",
    "Relevé trimestriel reçu par courrier."};
const std::array<const char*, 12> kComments = {
    "Courses de la semaine", "Plein d'essence",
    "Facture électricité",   "Remboursement Sécurité sociale",
    "Abonnement téléphone",  "Loyer",
    "Séance de cinéma",      "Achat de livres — rentrée",
    "Cotisation mutuelle",   "Pain et croissants",
    "Réparation du vélo",    "Billets de train Paris–Lyon"};
const std::array<const char*, 10> kTasks = {
    "Renouveler l'assurance habitation",         "Déclarer les impôts sur le revenu",
    "Demander le relevé d'identité bancaire",    "Clôturer le livret de Noémie",
    "Vérifier les frais de tenue de compte",     "Envoyer l'attestation à la CAF",
    "Résilier l'abonnement à la salle de sport", "Préparer le dossier de prêt",
    "Ranger les relevés de l'année dernière",    "Contrôler l'échéancier du crédit auto"};

struct CategoryDef {
  const char* code;
  const char* label;
  int type;  // 1 spending, 0 or 2 income
  const char* parent;
};
// Parent codes always name an entry that appears earlier in this table, and the Categories rows
// are emitted in this same order.
const std::array<CategoryDef, 24> kCategories = {{
    {"ALIM", "Alimentation", 1, nullptr},
    {"ALIM.COUR", "Courses", 1, "ALIM"},
    {"ALIM.REST", "Restaurant", 1, "ALIM"},
    {"LOGE", "Logement", 1, nullptr},
    {"LOGE.LOY", "Loyer", 1, "LOGE"},
    {"LOGE.ENER", "Énergie", 1, "LOGE"},
    {"LOGE.TRAV", "Travaux", 1, "LOGE"},
    {"TRAN", "Transports", 1, nullptr},
    {"TRAN.CARB", "Carburant", 1, "TRAN"},
    {"TRAN.ENTR", "Entretien du véhicule", 1, "TRAN"},
    {"TRAN.TRAIN", "Billets de train", 1, "TRAN"},
    {"SANT", "Santé", 1, nullptr},
    {"SANT.MED", "Médecin", 1, "SANT"},
    {"SANT.PHAR", "Pharmacie", 1, "SANT"},
    {"LOIS", "Loisirs", 1, nullptr},
    {"LOIS.CINE", "Cinéma", 1, "LOIS"},
    {"LOIS.VOY", "Voyages", 1, "LOIS"},
    {"IMPO", "Impôts et taxes", 1, nullptr},
    {"BANQ", "Frais bancaires", 1, nullptr},
    {"CADX", "Cadeaux", 1, nullptr},
    {"SAL", "Salaires", 0, nullptr},
    {"ALLOC", "Allocations", 2, nullptr},
    {"REMB", "Remboursements", 0, nullptr},
    {"INTE", "Intérêts créditeurs", 2, nullptr},
}};

struct CurrencyDef {
  const char* code;
  const char* label;
  const char* symbol;
  int euro_zone;  // -1: NULL
  int decimals;
  double rate_to_euro;  // starting rate: amount in EUR = amount x rate
};
const std::array<CurrencyDef, 6> kCurrencies = {{{"EUR", "Euro", "€", 1, 2, 1.0},
                                                 {"FRF", "Franc français", "F", 1, 2, 1 / 6.55957},
                                                 {"USD", "Dollar américain", "$", 0, 2, 0.92},
                                                 {"GBP", "Livre sterling", "£", 0, 2, 1.16},
                                                 {"CHF", "Franc suisse", "FS", -1, 2, 0.95},
                                                 {"JPY", "Yen japonais", "¥", 0, 0, 0.0063}}};

// balance is kept up to date by new_operation but is never emitted. SoldeInitial is drawn on its
// own.
struct Account {
  int32_t code;
  std::string currency;
  int64_t operations = 0;
  int32_t last_cheque = 0;
  double balance = 0;
};

// account, tiers and comment are indexes into accounts_, tiers_ and kComments. Each -1 is emitted
// as NULL through or_null, and a 0 date or cheque is emitted as NULL.
struct Operation {
  int32_t code;
  int32_t account;  // index
  int32_t date;
  int type_operation;
  int etat;  // -1: NULL
  int sens;  // -1: NULL
  std::string currency;
  double amount_account;
  double amount_operation;
  int split_lines;     // -1: NULL
  int32_t split_code;  // -1: NULL
  int payment;         // -1: NULL
  int tiers;           // index, -1: none
  bool free_tiers_text;
  int comment;         // index, -1: NULL
  int32_t debit_date;  // 0: NULL
  int32_t cheque;      // 0: NULL
};

struct SplitLine {
  int32_t code;
  int number;
  int category;  // -1: NULL
  int sens;
  double amount_account;
  double amount_operation;
  int comment;  // -1: NULL
};

class SampleGenerator {
 public:
  // Only references to options and emit are kept, so both must outlive run. generate_sample keeps
  // this true by running the generator in a single expression.
  SampleGenerator(const SampleOptions& options,
                  const std::function<void(const std::string&, const Json&)>& emit)
      : options_(options), emit_(emit), rng_(options.seed) {}

  // The order of these calls is also the order of the random draws. emit_split_lines runs
  // plan_schedules, and emit_schedules and emit_loans read what that call fills, so the three must
  // keep this order.
  void run() {
    emit_dossier();
    // With no operations to make, the file gets only the Dossier row, and no reference table is
    // filled.
    if (options_.operations <= 0) return;
    plan();
    emit_currencies();
    emit_tiers();
    emit_payments();
    emit_accounts();
    emit_categories();
    emit_operations();
    emit_split_lines();
    emit_transfers();
    emit_schedules();
    emit_loans();
    emit_budgets();
    emit_tasks();
  }

 private:
  void emit_row(const char* table, const Json& row) { emit_(table, row); }

  std::string street() { return fmt::format("{} {}", rng_.range(1, 180), rng_.pick(kStreets)); }

  // A remark of any length: mostly short, some of tens of kilobytes.
  Json remark(double null_chance) {
    // Lengths are targets in bytes. 60% fall between 10 and 120, 30% between 120 and 2000, and 10%
    // between 4000 and 40000. Whole sentences are added until the target is reached, so the text
    // can overshoot by one sentence.
    if (rng_.chance(null_chance)) return nullptr;
    const double kind = rng_.unit();
    const size_t target = kind < 0.6   ? static_cast<size_t>(rng_.range(10, 120))
                          : kind < 0.9 ? static_cast<size_t>(rng_.range(120, 2000))
                                       : static_cast<size_t>(rng_.range(4000, 40000));
    std::string text;
    while (text.size() < target) {
      // About one join in five is a CRLF instead of a space, so the line breaks in long texts get
      // exercised too.
      if (!text.empty()) text += rng_.chance(0.2) ? "\r\n" : " ";
      text += rng_.pick(kSentences);
    }
    return text;
  }

  // A bitmap-like logo: a header, then rows of a pattern with some noise.
  Json logo() {
    const int width = static_cast<int>(rng_.range(24, 128));
    const int height = static_cast<int>(rng_.range(24, 128));
    // Each row of width*3 bytes is padded up to a multiple of four. For example width 25 gives 75
    // bytes, padded to 76.
    const int row_size = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bytes(54 + static_cast<size_t>(row_size * height));
    const auto put32 = [&](size_t at, uint32_t v) {
      // Writes v low byte first into the four bytes at the given offset.
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    // Two random base bytes and a diagonal ramp make the pixels. About one byte in ten also gets
    // random noise added, and the uint8_t cast wraps the sum.
    const uint8_t r = static_cast<uint8_t>(rng_.next()), g = static_cast<uint8_t>(rng_.next());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x)
        bytes[54 + static_cast<size_t>(y * row_size + x)] =
            static_cast<uint8_t>((x % 3 == 0 ? r : g) + ((x / 3 + y) % 16) +
                                 (rng_.chance(0.1) ? rng_.range(0, 255) : 0));
    return Json{{"base64", base64_encode(bytes)}};
  }

  std::string iso_date(int32_t day) { return format_vod_date(day); }

  std::string guid() {
    const uint64_t a = rng_.next(), b = rng_.next();
    // Two 64-bit draws fill the braced 8-4-4-4-12 hex layout. The high half of the first draw
    // gives the first group and its low 32 bits the next two, while the second draw gives the last
    // two groups.
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:04X}-{:012X}}}", a >> 32, (a >> 16) & 0xFFFF,
                       a & 0xFFFF, b >> 48, b & 0xFFFFFFFFFFFFULL);
  }

  void emit_dossier() {
    const Town& town = rng_.pick(kTowns);
    emit_row("Dossier", {{"Id", guid()},
                         {"VersionCourante", options_.version},
                         {"Nom", rng_.pick(kLastNames)},
                         {"Prenom", rng_.pick(kFirstNames)},
                         {"Adresse1", street()},
                         {"Adresse2", rng_.chance(0.3) ? Json("Résidence Les Tilleuls") : Json()},
                         {"Adresse3", nullptr},
                         {"CodePostal", town.postcode},
                         {"Ville", town.name},
                         {"Commentaires", remark(0.5)},
                         {"CodeDeviseDossier", "EUR"}});
  }

  // Accounts, currencies, rates, operations and split lines, before anything is emitted: the
  // accounts' counters come from their operations.
  void plan() {
    const int64_t n = options_.operations;
    // One year is covered per 1500 operations, plus one, within 1 to 20 years, always ending with
    // last_year_. For example 4000 operations give 3 years, from 2022-01-01 to 2024-12-31.
    const int years = static_cast<int>(std::clamp<int64_t>(n / 1500 + 1, 1, 20));
    last_year_ = 2024;
    first_day_ = EncodeVODDate(last_year_ - years + 1, 1, 1);
    last_day_ = EncodeVODDate(last_year_, 12, 31);

    currencies_ = {0, 1};
    if (options_.multi_currency) currencies_ = {0, 1, 2, 3, 4, 5};
    plan_rates(years);

    // There are 3 to 8 accounts, one more per 3000 operations. emit_accounts indexes its eight
    // account kinds by account position, so more than eight accounts would overrun that array.
    const int accounts = static_cast<int>(std::clamp<int64_t>(n / 3000 + 3, 3, 8));
    for (int a = 0; a < accounts; ++a) {
      std::string currency = "EUR";
      // In multi-currency dossiers the third account is in dollars. The fifth is in francs suisses
      // only when there are at least five accounts.
      if (options_.multi_currency && a == 2) currency = "USD";
      if (options_.multi_currency && a == 4) currency = "CHF";
      accounts_.push_back({static_cast<int32_t>(a + 1), currency});
    }
    // There are 5 to 400 payees, one per 50 operations. The first ones take the fixed company
    // names, and the rest are a shop name with a surname, about 30% of them followed by a town,
    // and every name is cut to 50 characters.
    const int tiers = static_cast<int>(std::clamp<int64_t>(n / 50, 5, 400));
    for (int t = 0; t < tiers; ++t) {
      std::string name = t < static_cast<int>(kCompanies.size())
                             ? kCompanies[static_cast<size_t>(t)]
                             : fmt::format("{} {}", rng_.pick(kShops), rng_.pick(kLastNames));
      if (t >= static_cast<int>(kCompanies.size()) && rng_.chance(0.3))
        name += fmt::format(" ({})", rng_.pick(kTowns).name);
      tiers_.push_back(cut(name, 50));
    }
    plan_operations();
  }

  // Fills rates_ for every planned currency except EUR, with each list in ascending date order,
  // which rate_to_euro depends on.
  void plan_rates(int years) {
    for (int c : currencies_) {
      const CurrencyDef& def = kCurrencies[static_cast<size_t>(c)];
      if (def.code == std::string("EUR")) continue;
      auto& rates = rates_[def.code];
      if (def.code == std::string("FRF")) {
        // The franc's rate was fixed once and for all.
        rates.push_back({EncodeVODDate(1999, 1, 1), def.rate_to_euro});
        continue;
      }
      double rate = def.rate_to_euro;
      // The rate takes a random step of up to ±2% each month, from the first of January of the
      // first year onward, and each stored value is rounded to six decimals.
      for (int m = 0; m < years * 12; ++m) {
        rate *= 1.0 + (rng_.unit() - 0.5) * 0.04;
        rates.push_back({EncodeVODDate(last_year_ - years + 1 + m / 12, m % 12 + 1, 1),
                         std::round(rate * 1e6) / 1e6});
      }
    }
  }

  // Amount in EUR of one unit of the currency at a date (the month's rate).
  double rate_to_euro(const std::string& currency, int32_t day) const {
    // Returns the last rate dated on or before day, or the earliest rate when day comes before all
    // of them. A currency other than EUR must have rates in rates_, otherwise at throws.
    if (currency == "EUR") return 1.0;
    const auto& rates = rates_.at(currency);
    double rate = rates.front().second;
    for (const auto& [d, r] : rates) {
      if (d > day) break;
      rate = r;
    }
    return rate;
  }

  int32_t new_operation(int account, int32_t date, int sens, double amount, int type) {
    Operation op{};
    op.code = static_cast<int32_t>(operations_.size() + 1);
    op.account = account;
    op.date = date;
    op.type_operation = type;
    const int age = last_day_ - date;
    const double state = rng_.unit();
    // About 1% are NULL, 1% are 9 and 0.5% are 3. The rest are 7 when the operation is more than
    // 90 days older than last_day_, and otherwise 0 or 1 at about even odds.
    op.etat = state < 0.01    ? -1
              : state < 0.02  ? 9
              : state < 0.025 ? 3
              : age > 90      ? 7
              : state < 0.5   ? 0
                              : 1;
    // About 1% of operations get NULL or 0 instead of the requested sense. Later code compares
    // op.sens, not sens, where this matters.
    op.sens = rng_.chance(0.01) ? (rng_.chance(0.5) ? -1 : 0) : sens;
    Account& acc = accounts_[static_cast<size_t>(account)];
    op.currency = acc.currency;
    op.amount_account = amount;
    op.amount_operation = amount;
    // The factor converts account currency to operation currency through the euro. For example a
    // 46.00 EUR account amount spent in USD at 0.92 gives factor 0.92/1.0 and an operation amount
    // of 50.00. JPY is rounded to whole units, matching its zero decimals.
    if (options_.multi_currency && type == 0 && rng_.chance(0.05)) {
      // Spent abroad: the operation's currency is not the account's.
      static const std::array<const char*, 4> kAbroad = {"USD", "GBP", "CHF", "JPY"};
      op.currency = rng_.pick(kAbroad);
      if (op.currency == acc.currency) op.currency = "EUR";
      const double factor = rate_to_euro(op.currency, date) / rate_to_euro(acc.currency, date);
      op.amount_operation =
          op.currency == "JPY" ? std::round(amount / factor) : money(amount / factor);
    }
    // These values hold only for operations that plan_operations does not give a split code, and
    // for both legs of a transfer.
    op.split_lines = rng_.chance(0.5) ? 0 : -1;
    op.split_code = rng_.chance(0.5) ? 0 : -1;
    op.tiers = -1;
    op.comment = rng_.chance(0.4) ? static_cast<int>(rng_.range(0, kComments.size() - 1)) : -1;
    if (sens == 1) {
      const double pay = rng_.unit();
      // Debits get 2 in 50% of cases, 1 in 15%, 4 in 20%, 5 in 5% and NULL in 10%. Credits get 3
      // in 80% of cases and 7 otherwise. Any non-zero type, such as a transfer, is forced to 3.
      op.payment = pay < 0.5 ? 2 : pay < 0.65 ? 1 : pay < 0.85 ? 4 : pay < 0.9 ? 5 : -1;
    } else {
      op.payment = rng_.chance(0.8) ? 3 : 7;
    }
    if (type != 0) op.payment = 3;
    // Payment 1 is the Paiements row labelled Chèque, so only those operations take the account's
    // next cheque number. emit_accounts derives the last number from the same counter with the
    // same offset.
    if (op.payment == 1) op.cheque = ++acc.last_cheque + 1234000;
    if (op.payment == 2 && rng_.chance(0.4))
      op.debit_date = std::min(last_day_, date + static_cast<int32_t>(rng_.range(1, 30)));
    const double tiers = rng_.unit();
    // Ordinary operations get a payee from the list 80% of the time, free payee text 10% of the
    // time and nothing otherwise. Transfers never get either.
    if (type == 0 && tiers < 0.8) op.tiers = static_cast<int>(rng_.range(0, tiers_.size() - 1));
    op.free_tiers_text = type == 0 && tiers >= 0.8 && tiers < 0.9;
    acc.balance += sens == 1 ? -amount : amount;
    ++acc.operations;
    operations_.push_back(op);
    return op.code;
  }

  // Split lines of a new split code: the amounts are cut into parts that add up.
  int32_t new_split(int lines, int sens, double amount_account, double amount_operation) {
    // Split codes are shared between operations and schedules, and they count up from 1 in the
    // order the splits are made.
    const int32_t code = ++last_split_code_;
    double left_account = amount_account, left_operation = amount_operation;
    for (int i = 1; i <= lines; ++i) {
      // Every line except the last takes 20–60% of what is left, and the last line takes the
      // remainder, so the parts always add up to the amounts. For example 100.00 in two lines with
      // a share of 0.30 gives 30.00, then 70.00.
      const double share = i == lines ? 1.0 : rng_.range(20, 60) / 100.0;
      const double a = i == lines ? left_account : money(left_account * share);
      const double o = i == lines ? left_operation : money(left_operation * share);
      left_account = money(left_account - a);
      left_operation = money(left_operation - o);
      split_lines_.push_back(
          {code, i,
           rng_.chance(0.03) ? -1 : static_cast<int>(rng_.range(0, kCategories.size() - 1)),
           rng_.chance(0.05) ? 3 - sens : sens, a, o,
           rng_.chance(0.3) ? static_cast<int>(rng_.range(0, kComments.size() - 1)) : -1});
    }
    return code;
  }

  void plan_operations() {
    const int64_t n = options_.operations;
    const int accounts = static_cast<int>(accounts_.size());
    for (int64_t i = 0; static_cast<int64_t>(operations_.size()) < n; ++i) {
      // Dates advance in proportion to progress through n, plus 0 to 3 days of jitter, and are
      // clamped to last_day_. For example, with n = 1000 over 1095 days, operation 500 lands about
      // 547 days in.
      const int32_t date =
          first_day_ + static_cast<int32_t>((last_day_ - first_day_) *
                                                static_cast<int64_t>(operations_.size()) / n +
                                            rng_.range(0, 3));
      const int32_t day = std::min(date, last_day_);
      // A transfer is made only when two more operations still fit under n, so the total stays
      // exactly n.
      if (static_cast<int64_t>(operations_.size()) + 2 <= n && rng_.chance(0.05)) {
        // A transfer: a debit in one account, the credit in another.
        const int from = static_cast<int>(rng_.range(0, accounts - 1));
        // Drawing from accounts-1 slots and stepping over from always gives a different account.
        int to = static_cast<int>(rng_.range(0, accounts - 2));
        if (to >= from) ++to;
        const double amount = money(rng_.range(2000, 150000) / 100.0);
        // The credit leg is in the receiving account's currency. For example 100.00 from a EUR
        // account to a USD account at 0.92 gives a factor of 1/0.92 and a credit of 108.70.
        const double factor = rate_to_euro(accounts_[static_cast<size_t>(from)].currency, day) /
                              rate_to_euro(accounts_[static_cast<size_t>(to)].currency, day);
        const int32_t debit = new_operation(from, day, 1, amount, 1);
        const int32_t credit = new_operation(to, day, 2, money(amount * factor), 1);
        transfers_.emplace_back(debit, credit);
        continue;
      }
      // Most operations go through the main account; salaries come in once a month.
      const int account = rng_.chance(0.6) ? 0 : static_cast<int>(rng_.range(0, accounts - 1));
      const bool credit = rng_.chance(0.15);
      // Credits range from 50.00 to 3500.00. Debits follow exp(u*7), which lies between 1 and
      // about 1097, plus random cents, so small amounts are the most common.
      const double amount = money(credit ? rng_.range(5000, 350000) / 100.0
                                         : std::exp(rng_.unit() * 7.0) + rng_.range(0, 99) / 100.0);
      new_operation(account, day, credit ? 2 : 1, std::max(amount, 0.01), 0);
      Operation& op = operations_.back();
      const double split = rng_.unit();
      // 70% of operations get a single category line, 8% get 2 to 4 lines, and the remaining 22%
      // keep the random 0-or-NULL values set by new_operation.
      if (split < 0.78) {
        // One line for the category, or several for a split operation.
        const int lines = split < 0.7 ? 1 : static_cast<int>(rng_.range(2, 4));
        op.split_lines = lines;
        op.split_code =
            new_split(lines, op.sens == 2 ? 2 : 1, op.amount_account, op.amount_operation);
      }
    }
  }

  void emit_currencies() {
    for (int c : currencies_) {
      const CurrencyDef& def = kCurrencies[static_cast<size_t>(c)];
      emit_row("Devises", {{"CodeDevise", def.code},
                           {"LibelleDevise", def.label},
                           {"SymboleDevise", def.symbol},
                           {"ZoneEuro", def.euro_zone < 0 ? Json() : Json(def.euro_zone)},
                           {"NombreDecimales", def.decimals}});
    }
    // Both directions: amounts of an account kept in a foreign currency are converted from euros
    // too, and no rate is ever taken as the inverse of another.
    for (const auto& [currency, rates] : rates_)
      for (const auto& [day, rate] : rates) {
        // Each rate is written as foreign-to-EUR and, as its rounded inverse, EUR-to-foreign for
        // the same day.
        emit_row("Change", {{"CodeDevise1", currency},
                            {"CodeDevise2", "EUR"},
                            {"DateTaux", iso_date(day)},
                            {"TauxChange", rate}});
        emit_row("Change", {{"CodeDevise1", "EUR"},
                            {"CodeDevise2", currency},
                            {"DateTaux", iso_date(day)},
                            {"TauxChange", std::round(1e6 / rate) / 1e6}});
      }
  }

  void emit_tiers() {
    for (size_t t = 0; t < tiers_.size(); ++t) {
      // The town and the address chance are drawn for every payee, even when the address stays
      // NULL, so the draw sequence does not depend on that branch.
      const Town& town = rng_.pick(kTowns);
      const bool address = rng_.chance(0.6);
      emit_row(
          "Tiers",
          {{"CodeTiers", static_cast<int32_t>(t + 1)},
           {"LibelleTiers", tiers_[t]},
           {"CodeCategorieParDefaut",
            rng_.chance(0.5) ? Json(rng_.pick(kCategories).code) : Json()},
           {"Adresse1", address ? Json(street()) : Json()},
           {"Adresse2", nullptr},
           {"Adresse3", nullptr},
           {"CodePostal", address ? Json(town.postcode) : Json()},
           {"Ville", address ? Json(town.name) : Json()},
           {"Telephone", rng_.chance(0.4)
                             ? Json(fmt::format("0{} {:02d} {:02d} {:02d} {:02d}", rng_.range(1, 5),
                                                rng_.range(0, 99), rng_.range(0, 99),
                                                rng_.range(0, 99), rng_.range(0, 99)))
                             : Json()},
           {"Mail", rng_.chance(0.2) ? Json(fmt::format("contact{}@exemple.fr", t + 1)) : Json()},
           {"URL",
            rng_.chance(0.15) ? Json(fmt::format("https://www.exemple-{}.fr/", t + 1)) : Json()},
           {"Commentaire", remark(0.85)}});
    }
  }

  void emit_payments() {
    static const std::array<const char*, 7> kPayments = {
        "Chèque", "Carte bancaire", "Virement", "Prélèvement", "Espèces", "TIP", "Dépôt"};
    for (size_t p = 0; p < kPayments.size(); ++p)
      emit_row("Paiements",
               {{"CodePaiement", static_cast<int32_t>(p + 1)}, {"LibellePaiement", kPayments[p]}});
  }

  void emit_accounts() {
    static const std::array<const char*, 8> kKinds = {"Compte courant",
                                                      "Livret A",
                                                      "Compte en devises",
                                                      "Compte joint",
                                                      "Compte suisse",
                                                      "Plan épargne logement",
                                                      "Livret de développement durable",
                                                      "Compte titres"};
    for (size_t a = 0; a < accounts_.size(); ++a) {
      const Account& acc = accounts_[a];
      const Town& town = rng_.pick(kTowns);
      const char* bank = rng_.pick(kBanks);
      // This mirrors the cheque numbers handed out in new_operation, so the account's last cheque
      // number matches its last cheque operation, or is NULL when it has none.
      const int32_t cheques = acc.last_cheque ? acc.last_cheque + 1234000 : 0;
      emit_row(
          "Comptes",
          {{"CodeCompte", acc.code},
           {"LibelleCompte", fmt::format("{} ({})", kKinds[a], acc.currency)},
           {"IntituleCompte", fmt::format("M. ou Mme {}", rng_.pick(kLastNames))},
           {"AdresseDomiciliation1", fmt::format("Agence de {}", town.name)},
           {"AdresseDomiciliation2", street()},
           {"AdresseDomiciliation3", nullptr},
           {"CodePostalDomiciliation", town.postcode},
           {"VilleDomiciliation", town.name},
           {"CodeBanque", fmt::format("{:05d}", rng_.range(10000, 99999))},
           {"LibelleBanque", bank},
           {"CodeGuichet", fmt::format("{:05d}", rng_.range(0, 99999))},
           {"NumeroCompte", fmt::format("{:011d}", rng_.range(0, 99999999999))},
           {"CleRIB", fmt::format("{:02d}", rng_.range(1, 97))},
           {"DernierNumeroCheque1", cheques ? Json(cheques) : Json()},
           {"DernierNumeroCheque2", nullptr},
           {"DernierNumeroCheque3", nullptr},
           {"NombreOperations", acc.operations},
           {"EtatCompte", rng_.chance(0.1) ? 1 : 0},
           {"CodeDevise", acc.currency},
           {"ModePaiementDefaut", a == 0 ? Json(2) : Json()},
           {"SoldeInitial", money(rng_.range(0, 500000) / 100.0)},
           {"SoldeMinimal", a == 0 ? Json(-500.0) : Json()},
           {"SoldeMaximal", nullptr},
           {"Commentaire", remark(0.6)},
           {"CodeIBAN", fmt::format("FR76 {:04d} {:04d} {:04d} {:04d} {:04d} {:03d}",
                                    rng_.range(0, 9999), rng_.range(0, 9999), rng_.range(0, 9999),
                                    rng_.range(0, 9999), rng_.range(0, 9999), rng_.range(0, 999))},
           {"CodeSWIFT", rng_.chance(0.7) ? Json("AGRIFRPP") : Json()},
           {"AdresseServiceEnLigne",
            rng_.chance(0.7) ? Json("https://www.banque-en-ligne.exemple.fr/particuliers/connexion")
                             : Json()},
           {"IdentifiantServiceEnLigne",
            rng_.chance(0.5) ? Json(fmt::format("{:08d}", rng_.range(0, 99999999))) : Json()},
           {"LogoBanque", rng_.chance(0.75) ? logo() : Json()}});
    }
  }

  void emit_categories() {
    for (const CategoryDef& c : kCategories)
      emit_row("Categories",
               {{"CodeCategorie", c.code},
                {"LibelleCategorie", c.label},
                {"TypeCategorie", c.type},
                {"NatureParDefaut", rng_.chance(0.3) ? Json("Dépenses courantes") : Json()},
                {"Commentaire", remark(0.9)},
                {"CodeCategorieParente", c.parent ? Json(c.parent) : Json()}});
  }

  // Maps the -1 sentinel, or any negative value, to JSON null.
  static Json or_null(int v) { return v < 0 ? Json() : Json(v); }

  void emit_operations() {
    for (const Operation& op : operations_) {
      Json tiers_text;
      if (op.tiers >= 0)
        tiers_text = tiers_[static_cast<size_t>(op.tiers)];
      else if (op.free_tiers_text)
        tiers_text = fmt::format("{} {}", rng_.pick(kShops), rng_.pick(kLastNames));
      std::string comment;
      if (op.comment >= 0) {
        comment = kComments[static_cast<size_t>(op.comment)];
        // Now and then a comment fills the whole field.
        while (rng_.chance(0.02) && comment.size() < 400) comment += " — " + comment;
      }
      emit_row("Operations", {{"CodeOperation", op.code},
                              {"CodeCompte", accounts_[static_cast<size_t>(op.account)].code},
                              {"DateOperation", iso_date(op.date)},
                              {"TypeOperation", op.type_operation},
                              {"EtatOperation", or_null(op.etat)},
                              {"CodeDevise", op.currency},
                              {"SensOperation", or_null(op.sens)},
                              {"MontantDeviseCompte", op.amount_account},
                              {"MontantDeviseOperation", op.amount_operation},
                              {"NombreLignesVentilation", or_null(op.split_lines)},
                              {"CodeVentilation", or_null(op.split_code)},
                              {"ModePaiement", or_null(op.payment)},
                              {"LibelleTiers", tiers_text},
                              {"Commentaires", op.comment >= 0 ? Json(cut(comment, 255)) : Json()},
                              {"DateDebit", op.debit_date ? Json(iso_date(op.debit_date)) : Json()},
                              {"NumeroCheque", op.cheque ? Json(op.cheque) : Json()},
                              {"CodeTiers", op.tiers >= 0 ? Json(op.tiers + 1) : Json()}});
    }
  }

  void emit_split_lines() {
    // Schedules get their split lines before anything is emitted, so the table is complete.
    plan_schedules();
    for (const SplitLine& line : split_lines_)
      emit_row("Ventilation",
               {{"CodeVentilation", line.code},
                {"NumeroLigne", line.number},
                {"CodeCategorie", line.category >= 0
                                      ? Json(kCategories[static_cast<size_t>(line.category)].code)
                                      : Json()},
                {"SensVentilation", line.sens},
                {"MontantDeviseCompte", line.amount_account},
                {"MontantDeviseOperation", line.amount_operation},
                {"Commentaires",
                 line.comment >= 0 ? Json(kComments[static_cast<size_t>(line.comment)]) : Json()}});
  }

  void emit_transfers() {
    for (const auto& [debit, credit] : transfers_)
      emit_row("Virements", {{"CodeOperationDebit", debit}, {"CodeOperationCredit", credit}});
  }

  struct Schedule {
    Json row;
  };

  // Scheduled operations of every kind (debit, credit, transfer under each of its codes) and
  // every period, plus the monthly schedule of each loan.
  void plan_schedules() {
    // There are 6 to 60 ordinary schedules, one per 100 operations, and 1 to 3 loans, one more per
    // 5000 operations. The loan count must stay within the three loan labels that emit_loans
    // indexes.
    const int count = static_cast<int>(std::clamp<int64_t>(options_.operations / 100, 6, 60));
    loans_ = static_cast<int>(std::min<int64_t>(3, 1 + options_.operations / 5000));
    static const std::array<int, 5> kTypes = {1, 2, 0, 3, -1};
    static const std::array<const char*, 6> kLabels = {
        "Loyer mensuel",          "Salaire",        "Épargne mensuelle",
        "Abonnement électricité", "Assurance auto", "Virement vers le livret"};
    const int accounts = static_cast<int>(accounts_.size());
    for (int s = 0; s < count + loans_; ++s) {
      const bool loan = s >= count;
      // Ordinary schedules cycle through the types 1, 2, 0, 3 and NULL. Loan schedules are always
      // type 1 on the first account.
      const int type = loan ? 1 : kTypes[static_cast<size_t>(s) % kTypes.size()];
      const int account = loan ? 0 : static_cast<int>(rng_.range(0, accounts - 1));
      int credit = -1;
      // Every type other than 1 and 2, including 0, 3 and NULL, is treated as a transfer and gets
      // a distinct credit account.
      const bool transfer = type != 1 && type != 2;
      if (transfer) {
        credit = static_cast<int>(rng_.range(0, accounts - 2));
        if (credit >= account) ++credit;
      }
      const std::string& currency = accounts_[static_cast<size_t>(account)].currency;
      const double amount = money(rng_.range(1000, 120000) / 100.0);
      // Ordinary schedules cycle through periods 0 to 11 by position; loans always use 4.
      const int period = loan ? 4 : s % 12;
      // The next due date falls 1 to 60 days after last_day_, so it is always in the future
      // relative to the operations.
      const int32_t next = last_day_ + static_cast<int32_t>(rng_.range(1, 60));
      int32_t split = -1;
      int lines = -1;
      // Only ordinary type-1 schedules may get split lines, with about 40% chance, using the same
      // amount in both currencies.
      if (type == 1 && !loan && rng_.chance(0.4)) {
        lines = static_cast<int>(rng_.range(1, 3));
        split = new_split(lines, 1, amount, amount);
      }
      const int32_t code = static_cast<int32_t>(s + 1);
      // Loan schedules take the last codes, count+1 onward, in loan order. emit_loans links loan l
      // to the l-th of these codes.
      if (loan) loan_schedules_.push_back(code);
      const int tiers = rng_.chance(0.6) ? static_cast<int>(rng_.range(0, tiers_.size() - 1)) : -1;
      schedules_.push_back(
          {{{"CodeEcheance", code},
            {"LibelleEcheance", loan ? Json(fmt::format("Échéance du prêt n° {}", s - count + 1))
                                     : Json(kLabels[static_cast<size_t>(s) % kLabels.size()])},
            {"TypeEcheance", type < 0 ? Json() : Json(type)},
            {"CodeCompte", accounts_[static_cast<size_t>(account)].code},
            {"CodeCompteCredit",
             credit >= 0 ? Json(accounts_[static_cast<size_t>(credit)].code) : Json()},
            {"CodeDevise", currency},
            {"DateProchaineEcheance", iso_date(next)},
            {"MontantDeviseEcheance", amount},
            {"NombreLignesVentilation", or_null(lines)},
            {"CodeVentilation", or_null(split)},
            {"ModePaiement", transfer    ? 3
                             : type == 2 ? 3
                                         : 4},
            {"LibelleTiers", tiers >= 0 ? Json(tiers_[static_cast<size_t>(tiers)]) : Json()},
            {"Commentaires", rng_.chance(0.3) ? Json(rng_.pick(kComments)) : Json()},
            {"CodeTiers", tiers >= 0 ? Json(tiers + 1) : Json()},
            {"PeriodiciteEcheance", period},
            {"DateDerniereEcheance",
             rng_.chance(0.5) ? Json(iso_date(next + static_cast<int32_t>(rng_.range(300, 3000))))
                              : Json()},
            {"NombreEcheancesRestantes", rng_.chance(0.5) ? Json(rng_.range(1, 120)) : Json()},
            {"CodeEmprunt", loan               ? Json(static_cast<int32_t>(s - count + 1))
                            : rng_.chance(0.5) ? Json(0)
                                               : Json()}}});
    }
  }

  void emit_schedules() {
    for (const Schedule& s : schedules_) emit_row("Echeances", s.row);
  }

  void emit_loans() {
    static const std::array<const char*, 3> kLoanLabels = {"Prêt immobilier", "Crédit auto",
                                                           "Prêt travaux"};
    static const std::array<const char*, 3> kReasons = {"Achat de la résidence principale",
                                                        "Achat d'une voiture d'occasion",
                                                        "Rénovation énergétique de la maison"};
    static const std::array<int, 7> kMonths = {24, 36, 48, 60, 120, 180, 240};
    // Amortisation rows are held back until every Emprunts row is out, so each table's rows reach
    // write_sample in one run and each table is opened once.
    std::vector<Json> amortisation;
    for (int l = 0; l < loans_; ++l) {
      const double capital = money(rng_.range(5000, 250000) * 1.0);
      const double rate = rng_.range(80, 520) / 100.0;
      int months = kMonths[static_cast<size_t>(rng_.range(0, kMonths.size() - 1))];
      // The term is capped at max(24, operations/5) months. For example 100 operations limit any
      // loan to 24 months.
      months = static_cast<int>(
          std::min<int64_t>(months, std::max<int64_t>(24, options_.operations / 5)));
      const double r = rate / 1200.0;
      // Standard annuity with monthly rate r = annual percent / 1200. For example 10000 at 6% over
      // 24 months gives r = 0.005 and a payment of about 443.21.
      const double payment = money(capital * r / (1.0 - std::pow(1.0 + r, -months)));
      const int insurance_type = static_cast<int>(rng_.range(0, 2));
      // Insurance, when the type is non-zero, is a flat 0.03% of the capital each month.
      const double insurance = insurance_type == 0 ? 0.0 : money(capital * 0.0003);
      const int32_t first = first_day_ + static_cast<int32_t>(rng_.range(0, 365));
      const platform::CivilDate start = DecodeVODDate(first);
      double due = capital, interests = 0, insurances = 0;
      for (int m = 1; m <= months; ++m) {
        const double interest = money(due * r);
        // The last instalment repays whatever is still due, so rounding never leaves a balance and
        // the final due ends at zero.
        const double principal = m == months ? due : money(payment - interest);
        // Months are counted from zero so that year and month come out by division. For example a
        // start in November with m = 3 gives month 12, which is January of the next year; each
        // instalment falls on the 5th.
        const int month = start.month - 1 + m - 1;
        amortisation.push_back(
            {{"CodeEmprunt", l + 1},
             {"NumeroEcheance", m},
             {"DateEcheance", iso_date(EncodeVODDate(start.year + month / 12, month % 12 + 1, 5))},
             {"MontantCapitalDu", due},
             {"MontantAmortissement", principal},
             {"MontantInterets", interest},
             {"MontantAssurance", insurance},
             {"MontantEcheance", money(principal + interest + insurance)}});
        due = money(due - principal);
        interests += interest;
        insurances += insurance;
      }
      emit_row("Emprunts",
               {{"CodeEmprunt", l + 1},
                {"LibelleEmprunt", kLoanLabels[static_cast<size_t>(l)]},
                {"MotifEmprunt", kReasons[static_cast<size_t>(l)]},
                {"OrganismePreteur", rng_.pick(kBanks)},
                {"LogoOrganismePreteur", rng_.chance(0.5) ? logo() : Json()},
                {"CodeDevise", "EUR"},
                {"MontantEmprunte", capital},
                {"TauxNominalAnnuel", rate},
                {"NombreEcheances", months},
                {"MontantEcheance", payment},
                {"TypeAssurance", insurance_type},
                {"MontantAssurance", insurance},
                {"MontantFrais", rng_.chance(0.5) ? Json(money(capital * 0.01)) : Json()},
                {"DatePremiereEcheance", iso_date(first)},
                {"MontantTotalInterets", money(interests)},
                {"MontantTotalAssurance", money(insurances)},
                {"CodeEcheance", loan_schedules_[static_cast<size_t>(l)]},
                {"Commentaire", remark(0.5)}});
    }
    for (const Json& row : amortisation) emit_row("Amortissements", row);
  }

  void emit_budgets() {
    // There are 1 to 3 budgets, one more per 2000 operations, one per year counting back from
    // last_year_.
    const int budgets = static_cast<int>(std::min<int64_t>(3, 1 + options_.operations / 2000));
    std::vector<Json> lines;
    for (int b = 0; b < budgets; ++b) {
      emit_row("Budgets", {{"CodeBudget", b + 1},
                           {"LibelleBudget", fmt::format("Budget familial {}", last_year_ - b)},
                           {"CodeDevise", "EUR"},
                           {"Annee", last_year_ - b},
                           {"Commentaire", remark(0.7)}});
      for (const CategoryDef& c : kCategories) {
        if (!rng_.chance(0.6)) continue;
        Json line = {{"CodeBudget", b + 1}, {"CodeCategorie", c.code}};
        const double monthly = money(rng_.range(2000, 80000) / 100.0);
        // Each month varies by ±20% around a base amount, and about 10% of months are NULL.
        for (int m = 1; m <= 12; ++m)
          line[fmt::format("Montant{:02d}", m)] =
              rng_.chance(0.1) ? Json() : Json(money(monthly * (0.8 + rng_.unit() * 0.4)));
        lines.push_back(std::move(line));
      }
    }
    // Lines are emitted after all budgets, for the same one-run-per-table reason as amortisation.
    for (const Json& line : lines) emit_row("LignesBudgets", line);
  }

  void emit_tasks() {
    // There are 3 to 40 tasks, one per 200 operations. Labels repeat once the ten fixed ones are
    // used up.
    const int tasks = static_cast<int>(std::clamp<int64_t>(options_.operations / 200, 3, 40));
    for (int t = 0; t < tasks; ++t)
      emit_row("Taches",
               {{"CodeTache", t + 1},
                {"LibelleTache", kTasks[static_cast<size_t>(t) % kTasks.size()]},
                {"Commentaires", remark(0.6)},
                {"EtatTache", rng_.chance(0.4) ? 7 : static_cast<int>(rng_.range(0, 2))},
                {"DateEcheance",
                 rng_.chance(0.2)
                     ? Json()
                     : Json(iso_date(last_day_ - static_cast<int32_t>(rng_.range(-60, 700))))}});
  }

  const SampleOptions& options_;
  const std::function<void(const std::string&, const Json&)>& emit_;
  Rng rng_;
  int last_year_ = 2024;
  int32_t first_day_ = 0;
  int32_t last_day_ = 0;
  std::vector<int> currencies_;
  // Keyed by currency code. Each list is in ascending date order, which rate_to_euro depends on.
  std::map<std::string, std::vector<std::pair<int32_t, double>>> rates_;
  std::vector<Account> accounts_;
  std::vector<std::string> tiers_;
  std::vector<Operation> operations_;
  std::vector<SplitLine> split_lines_;
  int32_t last_split_code_ = 0;
  std::vector<std::pair<int32_t, int32_t>> transfers_;
  std::vector<Schedule> schedules_;
  std::vector<int32_t> loan_schedules_;
  int loans_ = 0;
};

}  // namespace

void generate_sample(const SampleOptions& options,
                     const std::function<void(const std::string& table, const Json& row)>& emit) {
  // The generator is a temporary, so the references it holds to options and emit stay valid for
  // the whole run.
  SampleGenerator(options, emit).run();
}

void write_sample(const std::string& path, const SampleOptions& options) {
  DatabaseWriter writer(path);
  // Every table is created before any row goes in, so a table that gets no rows still exists in
  // the file.
  for (const conversion::TableDecl& table : conversion::old_dossier_schema().tables)
    writer.create_table(table);
  std::string current;
  std::unique_ptr<TableInserter> inserter;
  generate_sample(options, [&](const std::string& table, const Json& row) {
    // Rows come grouped by table, so an inserter is opened once per run of rows. Closing the
    // previous one first lets a failure to close surface as an exception here.
    if (table != current) {
      if (inserter) inserter->close();
      inserter = writer.open_table(table);
      current = table;
    }
    inserter->insert(row);
  });
  // The last table is closed explicitly, which surfaces a failure the destructor would not report.
  if (inserter) inserter->close();
}

}  // namespace tools
