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
  explicit Rng(uint64_t seed) : FState(seed ^ 0x5DEECE66DULL) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // lo to hi, both included.
  int64_t Range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<size_t>(Range(0, N - 1))];
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Range(0, static_cast<int64_t>(items.size()) - 1))];
  }

 private:
  uint64_t FState;
};

double Money(double v) {
  return std::round(v * 100.0) / 100.0;
}

// Cuts UTF-8 text to at most n characters.
std::string Cut(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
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
  const char* Name;
  const char* Postcode;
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
  const char* Code;
  const char* Label;
  int Type;  // 1 spending, 0 or 2 income
  const char* Parent;
};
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
  const char* Code;
  const char* Label;
  const char* Symbol;
  int EuroZone;  // -1: NULL
  int Decimals;
  double RateToEuro;  // starting rate: amount in EUR = amount x rate
};
const std::array<CurrencyDef, 6> kCurrencies = {{{"EUR", "Euro", "€", 1, 2, 1.0},
                                                 {"FRF", "Franc français", "F", 1, 2, 1 / 6.55957},
                                                 {"USD", "Dollar américain", "$", 0, 2, 0.92},
                                                 {"GBP", "Livre sterling", "£", 0, 2, 1.16},
                                                 {"CHF", "Franc suisse", "FS", -1, 2, 0.95},
                                                 {"JPY", "Yen japonais", "¥", 0, 0, 0.0063}}};

struct Account {
  int32_t Code;
  std::string Currency;
  int64_t Operations = 0;
  int32_t LastCheque = 0;
  double Balance = 0;
};

struct Operation {
  int32_t Code;
  int32_t Account;  // index
  int32_t Date;
  int TypeOperation;
  int Etat;  // -1: NULL
  int Sens;  // -1: NULL
  std::string Currency;
  double AmountAccount;
  double AmountOperation;
  int SplitLines;     // -1: NULL
  int32_t SplitCode;  // -1: NULL
  int Payment;        // -1: NULL
  int Tiers;          // index, -1: none
  bool FreeTiersText;
  int Comment;        // index, -1: NULL
  int32_t DebitDate;  // 0: NULL
  int32_t Cheque;     // 0: NULL
};

struct SplitLine {
  int32_t Code;
  int Number;
  int Category;  // -1: NULL
  int Sens;
  double AmountAccount;
  double AmountOperation;
  int Comment;  // -1: NULL
};

class SampleGenerator {
 public:
  SampleGenerator(const SampleOptions& options,
                  const std::function<void(const std::string&, const Json&)>& emit)
      : FOptions(options), FEmit(emit), FRng(options.Seed) {}

  void Run() {
    EmitDossier();
    if (FOptions.Operations <= 0) return;
    Plan();
    EmitCurrencies();
    EmitTiers();
    EmitPayments();
    EmitAccounts();
    EmitCategories();
    EmitOperations();
    EmitSplitLines();
    EmitTransfers();
    EmitSchedules();
    EmitLoans();
    EmitBudgets();
    EmitTasks();
  }

 private:
  void Emit(const char* table, const Json& row) { FEmit(table, row); }

  std::string Street() { return fmt::format("{} {}", FRng.Range(1, 180), FRng.Pick(kStreets)); }

  // A remark of any length: mostly short, some of tens of kilobytes.
  Json Remark(double nullChance) {
    if (FRng.Chance(nullChance)) return nullptr;
    const double kind = FRng.Unit();
    const size_t target = kind < 0.6   ? static_cast<size_t>(FRng.Range(10, 120))
                          : kind < 0.9 ? static_cast<size_t>(FRng.Range(120, 2000))
                                       : static_cast<size_t>(FRng.Range(4000, 40000));
    std::string text;
    while (text.size() < target) {
      if (!text.empty()) text += FRng.Chance(0.2) ? "\r\n" : " ";
      text += FRng.Pick(kSentences);
    }
    return text;
  }

  // A bitmap-like logo: a header, then rows of a pattern with some noise.
  Json Logo() {
    const int width = static_cast<int>(FRng.Range(24, 128));
    const int height = static_cast<int>(FRng.Range(24, 128));
    const int rowSize = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bytes(54 + static_cast<size_t>(rowSize * height));
    const auto put32 = [&](size_t at, uint32_t v) {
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
    const uint8_t r = static_cast<uint8_t>(FRng.Next()), g = static_cast<uint8_t>(FRng.Next());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x)
        bytes[54 + static_cast<size_t>(y * rowSize + x)] =
            static_cast<uint8_t>((x % 3 == 0 ? r : g) + ((x / 3 + y) % 16) +
                                 (FRng.Chance(0.1) ? FRng.Range(0, 255) : 0));
    return Json{{"base64", base64_encode(bytes)}};
  }

  std::string Date(int32_t day) { return format_vod_date(day); }

  std::string Guid() {
    const uint64_t a = FRng.Next(), b = FRng.Next();
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:04X}-{:012X}}}", a >> 32, (a >> 16) & 0xFFFF,
                       a & 0xFFFF, b >> 48, b & 0xFFFFFFFFFFFFULL);
  }

  void EmitDossier() {
    const Town& town = FRng.Pick(kTowns);
    Emit("Dossier", {{"Id", Guid()},
                     {"VersionCourante", FOptions.Version},
                     {"Nom", FRng.Pick(kLastNames)},
                     {"Prenom", FRng.Pick(kFirstNames)},
                     {"Adresse1", Street()},
                     {"Adresse2", FRng.Chance(0.3) ? Json("Résidence Les Tilleuls") : Json()},
                     {"Adresse3", nullptr},
                     {"CodePostal", town.Postcode},
                     {"Ville", town.Name},
                     {"Commentaires", Remark(0.5)},
                     {"CodeDeviseDossier", "EUR"}});
  }

  // Accounts, currencies, rates, operations and split lines, before anything is emitted: the
  // accounts' counters come from their operations.
  void Plan() {
    const int64_t n = FOptions.Operations;
    const int years = static_cast<int>(std::clamp<int64_t>(n / 1500 + 1, 1, 20));
    FLastYear = 2024;
    FFirstDay = EncodeVODDate(FLastYear - years + 1, 1, 1);
    FLastDay = EncodeVODDate(FLastYear, 12, 31);

    FCurrencies = {0, 1};
    if (FOptions.MultiCurrency) FCurrencies = {0, 1, 2, 3, 4, 5};
    PlanRates(years);

    const int accounts = static_cast<int>(std::clamp<int64_t>(n / 3000 + 3, 3, 8));
    for (int a = 0; a < accounts; ++a) {
      std::string currency = "EUR";
      if (FOptions.MultiCurrency && a == 2) currency = "USD";
      if (FOptions.MultiCurrency && a == 4) currency = "CHF";
      FAccounts.push_back({static_cast<int32_t>(a + 1), currency});
    }
    const int tiers = static_cast<int>(std::clamp<int64_t>(n / 50, 5, 400));
    for (int t = 0; t < tiers; ++t) {
      std::string name = t < static_cast<int>(kCompanies.size())
                             ? kCompanies[static_cast<size_t>(t)]
                             : fmt::format("{} {}", FRng.Pick(kShops), FRng.Pick(kLastNames));
      if (t >= static_cast<int>(kCompanies.size()) && FRng.Chance(0.3))
        name += fmt::format(" ({})", FRng.Pick(kTowns).Name);
      FTiers.push_back(Cut(name, 50));
    }
    PlanOperations();
  }

  void PlanRates(int years) {
    for (int c : FCurrencies) {
      const CurrencyDef& def = kCurrencies[static_cast<size_t>(c)];
      if (def.Code == std::string("EUR")) continue;
      auto& rates = FRates[def.Code];
      if (def.Code == std::string("FRF")) {
        // The franc's rate was fixed once and for all.
        rates.push_back({EncodeVODDate(1999, 1, 1), def.RateToEuro});
        continue;
      }
      double rate = def.RateToEuro;
      for (int m = 0; m < years * 12; ++m) {
        rate *= 1.0 + (FRng.Unit() - 0.5) * 0.04;
        rates.push_back({EncodeVODDate(FLastYear - years + 1 + m / 12, m % 12 + 1, 1),
                         std::round(rate * 1e6) / 1e6});
      }
    }
  }

  // Amount in EUR of one unit of the currency at a date (the month's rate).
  double RateToEuro(const std::string& currency, int32_t day) const {
    if (currency == "EUR") return 1.0;
    const auto& rates = FRates.at(currency);
    double rate = rates.front().second;
    for (const auto& [d, r] : rates) {
      if (d > day) break;
      rate = r;
    }
    return rate;
  }

  int32_t NewOperation(int account, int32_t date, int sens, double amount, int type) {
    Operation op{};
    op.Code = static_cast<int32_t>(FOperations.size() + 1);
    op.Account = account;
    op.Date = date;
    op.TypeOperation = type;
    const int age = FLastDay - date;
    const double state = FRng.Unit();
    op.Etat = state < 0.01    ? -1
              : state < 0.02  ? 9
              : state < 0.025 ? 3
              : age > 90      ? 7
              : state < 0.5   ? 0
                              : 1;
    op.Sens = FRng.Chance(0.01) ? (FRng.Chance(0.5) ? -1 : 0) : sens;
    Account& acc = FAccounts[static_cast<size_t>(account)];
    op.Currency = acc.Currency;
    op.AmountAccount = amount;
    op.AmountOperation = amount;
    if (FOptions.MultiCurrency && type == 0 && FRng.Chance(0.05)) {
      // Spent abroad: the operation's currency is not the account's.
      static const std::array<const char*, 4> kAbroad = {"USD", "GBP", "CHF", "JPY"};
      op.Currency = FRng.Pick(kAbroad);
      if (op.Currency == acc.Currency) op.Currency = "EUR";
      const double factor = RateToEuro(op.Currency, date) / RateToEuro(acc.Currency, date);
      op.AmountOperation =
          op.Currency == "JPY" ? std::round(amount / factor) : Money(amount / factor);
    }
    op.SplitLines = FRng.Chance(0.5) ? 0 : -1;
    op.SplitCode = FRng.Chance(0.5) ? 0 : -1;
    op.Tiers = -1;
    op.Comment = FRng.Chance(0.4) ? static_cast<int>(FRng.Range(0, kComments.size() - 1)) : -1;
    if (sens == 1) {
      const double pay = FRng.Unit();
      op.Payment = pay < 0.5 ? 2 : pay < 0.65 ? 1 : pay < 0.85 ? 4 : pay < 0.9 ? 5 : -1;
    } else {
      op.Payment = FRng.Chance(0.8) ? 3 : 7;
    }
    if (type != 0) op.Payment = 3;
    if (op.Payment == 1) op.Cheque = ++acc.LastCheque + 1234000;
    if (op.Payment == 2 && FRng.Chance(0.4))
      op.DebitDate = std::min(FLastDay, date + static_cast<int32_t>(FRng.Range(1, 30)));
    const double tiers = FRng.Unit();
    if (type == 0 && tiers < 0.8) op.Tiers = static_cast<int>(FRng.Range(0, FTiers.size() - 1));
    op.FreeTiersText = type == 0 && tiers >= 0.8 && tiers < 0.9;
    acc.Balance += sens == 1 ? -amount : amount;
    ++acc.Operations;
    FOperations.push_back(op);
    return op.Code;
  }

  // Split lines of a new split code: the amounts are cut into parts that add up.
  int32_t NewSplit(int lines, int sens, double amountAccount, double amountOperation) {
    const int32_t code = ++FLastSplitCode;
    double leftAccount = amountAccount, leftOperation = amountOperation;
    for (int i = 1; i <= lines; ++i) {
      const double share = i == lines ? 1.0 : FRng.Range(20, 60) / 100.0;
      const double a = i == lines ? leftAccount : Money(leftAccount * share);
      const double o = i == lines ? leftOperation : Money(leftOperation * share);
      leftAccount = Money(leftAccount - a);
      leftOperation = Money(leftOperation - o);
      FSplitLines.push_back(
          {code, i,
           FRng.Chance(0.03) ? -1 : static_cast<int>(FRng.Range(0, kCategories.size() - 1)),
           FRng.Chance(0.05) ? 3 - sens : sens, a, o,
           FRng.Chance(0.3) ? static_cast<int>(FRng.Range(0, kComments.size() - 1)) : -1});
    }
    return code;
  }

  void PlanOperations() {
    const int64_t n = FOptions.Operations;
    const int accounts = static_cast<int>(FAccounts.size());
    for (int64_t i = 0; static_cast<int64_t>(FOperations.size()) < n; ++i) {
      const int32_t date =
          FFirstDay + static_cast<int32_t>((FLastDay - FFirstDay) *
                                               static_cast<int64_t>(FOperations.size()) / n +
                                           FRng.Range(0, 3));
      const int32_t day = std::min(date, FLastDay);
      if (static_cast<int64_t>(FOperations.size()) + 2 <= n && FRng.Chance(0.05)) {
        // A transfer: a debit in one account, the credit in another.
        const int from = static_cast<int>(FRng.Range(0, accounts - 1));
        int to = static_cast<int>(FRng.Range(0, accounts - 2));
        if (to >= from) ++to;
        const double amount = Money(FRng.Range(2000, 150000) / 100.0);
        const double factor = RateToEuro(FAccounts[static_cast<size_t>(from)].Currency, day) /
                              RateToEuro(FAccounts[static_cast<size_t>(to)].Currency, day);
        const int32_t debit = NewOperation(from, day, 1, amount, 1);
        const int32_t credit = NewOperation(to, day, 2, Money(amount * factor), 1);
        FTransfers.emplace_back(debit, credit);
        continue;
      }
      // Most operations go through the main account; salaries come in once a month.
      const int account = FRng.Chance(0.6) ? 0 : static_cast<int>(FRng.Range(0, accounts - 1));
      const bool credit = FRng.Chance(0.15);
      const double amount = Money(credit ? FRng.Range(5000, 350000) / 100.0
                                         : std::exp(FRng.Unit() * 7.0) + FRng.Range(0, 99) / 100.0);
      NewOperation(account, day, credit ? 2 : 1, std::max(amount, 0.01), 0);
      Operation& op = FOperations.back();
      const double split = FRng.Unit();
      if (split < 0.78) {
        // One line for the category, or several for a split operation.
        const int lines = split < 0.7 ? 1 : static_cast<int>(FRng.Range(2, 4));
        op.SplitLines = lines;
        op.SplitCode = NewSplit(lines, op.Sens == 2 ? 2 : 1, op.AmountAccount, op.AmountOperation);
      }
    }
  }

  void EmitCurrencies() {
    for (int c : FCurrencies) {
      const CurrencyDef& def = kCurrencies[static_cast<size_t>(c)];
      Emit("Devises", {{"CodeDevise", def.Code},
                       {"LibelleDevise", def.Label},
                       {"SymboleDevise", def.Symbol},
                       {"ZoneEuro", def.EuroZone < 0 ? Json() : Json(def.EuroZone)},
                       {"NombreDecimales", def.Decimals}});
    }
    // Both directions: amounts of an account kept in a foreign currency are converted from euros
    // too, and no rate is ever taken as the inverse of another.
    for (const auto& [currency, rates] : FRates)
      for (const auto& [day, rate] : rates) {
        Emit("Change", {{"CodeDevise1", currency},
                        {"CodeDevise2", "EUR"},
                        {"DateTaux", Date(day)},
                        {"TauxChange", rate}});
        Emit("Change", {{"CodeDevise1", "EUR"},
                        {"CodeDevise2", currency},
                        {"DateTaux", Date(day)},
                        {"TauxChange", std::round(1e6 / rate) / 1e6}});
      }
  }

  void EmitTiers() {
    for (size_t t = 0; t < FTiers.size(); ++t) {
      const Town& town = FRng.Pick(kTowns);
      const bool address = FRng.Chance(0.6);
      Emit("Tiers",
           {{"CodeTiers", static_cast<int32_t>(t + 1)},
            {"LibelleTiers", FTiers[t]},
            {"CodeCategorieParDefaut",
             FRng.Chance(0.5) ? Json(FRng.Pick(kCategories).Code) : Json()},
            {"Adresse1", address ? Json(Street()) : Json()},
            {"Adresse2", nullptr},
            {"Adresse3", nullptr},
            {"CodePostal", address ? Json(town.Postcode) : Json()},
            {"Ville", address ? Json(town.Name) : Json()},
            {"Telephone", FRng.Chance(0.4) ? Json(fmt::format("0{} {:02d} {:02d} {:02d} {:02d}",
                                                              FRng.Range(1, 5), FRng.Range(0, 99),
                                                              FRng.Range(0, 99), FRng.Range(0, 99),
                                                              FRng.Range(0, 99)))
                                           : Json()},
            {"Mail", FRng.Chance(0.2) ? Json(fmt::format("contact{}@exemple.fr", t + 1)) : Json()},
            {"URL",
             FRng.Chance(0.15) ? Json(fmt::format("https://www.exemple-{}.fr/", t + 1)) : Json()},
            {"Commentaire", Remark(0.85)}});
    }
  }

  void EmitPayments() {
    static const std::array<const char*, 7> kPayments = {
        "Chèque", "Carte bancaire", "Virement", "Prélèvement", "Espèces", "TIP", "Dépôt"};
    for (size_t p = 0; p < kPayments.size(); ++p)
      Emit("Paiements",
           {{"CodePaiement", static_cast<int32_t>(p + 1)}, {"LibellePaiement", kPayments[p]}});
  }

  void EmitAccounts() {
    static const std::array<const char*, 8> kKinds = {"Compte courant",
                                                      "Livret A",
                                                      "Compte en devises",
                                                      "Compte joint",
                                                      "Compte suisse",
                                                      "Plan épargne logement",
                                                      "Livret de développement durable",
                                                      "Compte titres"};
    for (size_t a = 0; a < FAccounts.size(); ++a) {
      const Account& acc = FAccounts[a];
      const Town& town = FRng.Pick(kTowns);
      const char* bank = FRng.Pick(kBanks);
      const int32_t cheques = acc.LastCheque ? acc.LastCheque + 1234000 : 0;
      Emit(
          "Comptes",
          {{"CodeCompte", acc.Code},
           {"LibelleCompte", fmt::format("{} ({})", kKinds[a], acc.Currency)},
           {"IntituleCompte", fmt::format("M. ou Mme {}", FRng.Pick(kLastNames))},
           {"AdresseDomiciliation1", fmt::format("Agence de {}", town.Name)},
           {"AdresseDomiciliation2", Street()},
           {"AdresseDomiciliation3", nullptr},
           {"CodePostalDomiciliation", town.Postcode},
           {"VilleDomiciliation", town.Name},
           {"CodeBanque", fmt::format("{:05d}", FRng.Range(10000, 99999))},
           {"LibelleBanque", bank},
           {"CodeGuichet", fmt::format("{:05d}", FRng.Range(0, 99999))},
           {"NumeroCompte", fmt::format("{:011d}", FRng.Range(0, 99999999999))},
           {"CleRIB", fmt::format("{:02d}", FRng.Range(1, 97))},
           {"DernierNumeroCheque1", cheques ? Json(cheques) : Json()},
           {"DernierNumeroCheque2", nullptr},
           {"DernierNumeroCheque3", nullptr},
           {"NombreOperations", acc.Operations},
           {"EtatCompte", FRng.Chance(0.1) ? 1 : 0},
           {"CodeDevise", acc.Currency},
           {"ModePaiementDefaut", a == 0 ? Json(2) : Json()},
           {"SoldeInitial", Money(FRng.Range(0, 500000) / 100.0)},
           {"SoldeMinimal", a == 0 ? Json(-500.0) : Json()},
           {"SoldeMaximal", nullptr},
           {"Commentaire", Remark(0.6)},
           {"CodeIBAN", fmt::format("FR76 {:04d} {:04d} {:04d} {:04d} {:04d} {:03d}",
                                    FRng.Range(0, 9999), FRng.Range(0, 9999), FRng.Range(0, 9999),
                                    FRng.Range(0, 9999), FRng.Range(0, 9999), FRng.Range(0, 999))},
           {"CodeSWIFT", FRng.Chance(0.7) ? Json("AGRIFRPP") : Json()},
           {"AdresseServiceEnLigne",
            FRng.Chance(0.7) ? Json("https://www.banque-en-ligne.exemple.fr/particuliers/connexion")
                             : Json()},
           {"IdentifiantServiceEnLigne",
            FRng.Chance(0.5) ? Json(fmt::format("{:08d}", FRng.Range(0, 99999999))) : Json()},
           {"LogoBanque", FRng.Chance(0.75) ? Logo() : Json()}});
    }
  }

  void EmitCategories() {
    for (const CategoryDef& c : kCategories)
      Emit("Categories",
           {{"CodeCategorie", c.Code},
            {"LibelleCategorie", c.Label},
            {"TypeCategorie", c.Type},
            {"NatureParDefaut", FRng.Chance(0.3) ? Json("Dépenses courantes") : Json()},
            {"Commentaire", Remark(0.9)},
            {"CodeCategorieParente", c.Parent ? Json(c.Parent) : Json()}});
  }

  static Json OrNull(int v) { return v < 0 ? Json() : Json(v); }

  void EmitOperations() {
    for (const Operation& op : FOperations) {
      Json tiersText;
      if (op.Tiers >= 0)
        tiersText = FTiers[static_cast<size_t>(op.Tiers)];
      else if (op.FreeTiersText)
        tiersText = fmt::format("{} {}", FRng.Pick(kShops), FRng.Pick(kLastNames));
      std::string comment;
      if (op.Comment >= 0) {
        comment = kComments[static_cast<size_t>(op.Comment)];
        // Now and then a comment fills the whole field.
        while (FRng.Chance(0.02) && comment.size() < 400) comment += " — " + comment;
      }
      Emit("Operations", {{"CodeOperation", op.Code},
                          {"CodeCompte", FAccounts[static_cast<size_t>(op.Account)].Code},
                          {"DateOperation", Date(op.Date)},
                          {"TypeOperation", op.TypeOperation},
                          {"EtatOperation", OrNull(op.Etat)},
                          {"CodeDevise", op.Currency},
                          {"SensOperation", OrNull(op.Sens)},
                          {"MontantDeviseCompte", op.AmountAccount},
                          {"MontantDeviseOperation", op.AmountOperation},
                          {"NombreLignesVentilation", OrNull(op.SplitLines)},
                          {"CodeVentilation", OrNull(op.SplitCode)},
                          {"ModePaiement", OrNull(op.Payment)},
                          {"LibelleTiers", tiersText},
                          {"Commentaires", op.Comment >= 0 ? Json(Cut(comment, 255)) : Json()},
                          {"DateDebit", op.DebitDate ? Json(Date(op.DebitDate)) : Json()},
                          {"NumeroCheque", op.Cheque ? Json(op.Cheque) : Json()},
                          {"CodeTiers", op.Tiers >= 0 ? Json(op.Tiers + 1) : Json()}});
    }
  }

  void EmitSplitLines() {
    // Schedules get their split lines before anything is emitted, so the table is complete.
    PlanSchedules();
    for (const SplitLine& line : FSplitLines)
      Emit("Ventilation",
           {{"CodeVentilation", line.Code},
            {"NumeroLigne", line.Number},
            {"CodeCategorie", line.Category >= 0
                                  ? Json(kCategories[static_cast<size_t>(line.Category)].Code)
                                  : Json()},
            {"SensVentilation", line.Sens},
            {"MontantDeviseCompte", line.AmountAccount},
            {"MontantDeviseOperation", line.AmountOperation},
            {"Commentaires",
             line.Comment >= 0 ? Json(kComments[static_cast<size_t>(line.Comment)]) : Json()}});
  }

  void EmitTransfers() {
    for (const auto& [debit, credit] : FTransfers)
      Emit("Virements", {{"CodeOperationDebit", debit}, {"CodeOperationCredit", credit}});
  }

  struct Schedule {
    Json Row;
  };

  // Scheduled operations of every kind (debit, credit, transfer under each of its codes) and
  // every period, plus the monthly schedule of each loan.
  void PlanSchedules() {
    const int count = static_cast<int>(std::clamp<int64_t>(FOptions.Operations / 100, 6, 60));
    FLoans = static_cast<int>(std::min<int64_t>(3, 1 + FOptions.Operations / 5000));
    static const std::array<int, 5> kTypes = {1, 2, 0, 3, -1};
    static const std::array<const char*, 6> kLabels = {
        "Loyer mensuel",          "Salaire",        "Épargne mensuelle",
        "Abonnement électricité", "Assurance auto", "Virement vers le livret"};
    const int accounts = static_cast<int>(FAccounts.size());
    for (int s = 0; s < count + FLoans; ++s) {
      const bool loan = s >= count;
      const int type = loan ? 1 : kTypes[static_cast<size_t>(s) % kTypes.size()];
      const int account = loan ? 0 : static_cast<int>(FRng.Range(0, accounts - 1));
      int credit = -1;
      const bool transfer = type != 1 && type != 2;
      if (transfer) {
        credit = static_cast<int>(FRng.Range(0, accounts - 2));
        if (credit >= account) ++credit;
      }
      const std::string& currency = FAccounts[static_cast<size_t>(account)].Currency;
      const double amount = Money(FRng.Range(1000, 120000) / 100.0);
      const int period = loan ? 4 : s % 12;
      const int32_t next = FLastDay + static_cast<int32_t>(FRng.Range(1, 60));
      int32_t split = -1;
      int lines = -1;
      if (type == 1 && !loan && FRng.Chance(0.4)) {
        lines = static_cast<int>(FRng.Range(1, 3));
        split = NewSplit(lines, 1, amount, amount);
      }
      const int32_t code = static_cast<int32_t>(s + 1);
      if (loan) FLoanSchedules.push_back(code);
      const int tiers = FRng.Chance(0.6) ? static_cast<int>(FRng.Range(0, FTiers.size() - 1)) : -1;
      FSchedules.push_back(
          {{{"CodeEcheance", code},
            {"LibelleEcheance", loan ? Json(fmt::format("Échéance du prêt n° {}", s - count + 1))
                                     : Json(kLabels[static_cast<size_t>(s) % kLabels.size()])},
            {"TypeEcheance", type < 0 ? Json() : Json(type)},
            {"CodeCompte", FAccounts[static_cast<size_t>(account)].Code},
            {"CodeCompteCredit",
             credit >= 0 ? Json(FAccounts[static_cast<size_t>(credit)].Code) : Json()},
            {"CodeDevise", currency},
            {"DateProchaineEcheance", Date(next)},
            {"MontantDeviseEcheance", amount},
            {"NombreLignesVentilation", OrNull(lines)},
            {"CodeVentilation", OrNull(split)},
            {"ModePaiement", transfer    ? 3
                             : type == 2 ? 3
                                         : 4},
            {"LibelleTiers", tiers >= 0 ? Json(FTiers[static_cast<size_t>(tiers)]) : Json()},
            {"Commentaires", FRng.Chance(0.3) ? Json(FRng.Pick(kComments)) : Json()},
            {"CodeTiers", tiers >= 0 ? Json(tiers + 1) : Json()},
            {"PeriodiciteEcheance", period},
            {"DateDerniereEcheance",
             FRng.Chance(0.5) ? Json(Date(next + static_cast<int32_t>(FRng.Range(300, 3000))))
                              : Json()},
            {"NombreEcheancesRestantes", FRng.Chance(0.5) ? Json(FRng.Range(1, 120)) : Json()},
            {"CodeEmprunt", loan               ? Json(static_cast<int32_t>(s - count + 1))
                            : FRng.Chance(0.5) ? Json(0)
                                               : Json()}}});
    }
  }

  void EmitSchedules() {
    for (const Schedule& s : FSchedules) Emit("Echeances", s.Row);
  }

  void EmitLoans() {
    static const std::array<const char*, 3> kLoanLabels = {"Prêt immobilier", "Crédit auto",
                                                           "Prêt travaux"};
    static const std::array<const char*, 3> kReasons = {"Achat de la résidence principale",
                                                        "Achat d'une voiture d'occasion",
                                                        "Rénovation énergétique de la maison"};
    static const std::array<int, 7> kMonths = {24, 36, 48, 60, 120, 180, 240};
    std::vector<Json> amortisation;
    for (int l = 0; l < FLoans; ++l) {
      const double capital = Money(FRng.Range(5000, 250000) * 1.0);
      const double rate = FRng.Range(80, 520) / 100.0;
      int months = kMonths[static_cast<size_t>(FRng.Range(0, kMonths.size() - 1))];
      months = static_cast<int>(
          std::min<int64_t>(months, std::max<int64_t>(24, FOptions.Operations / 5)));
      const double r = rate / 1200.0;
      const double payment = Money(capital * r / (1.0 - std::pow(1.0 + r, -months)));
      const int insuranceType = static_cast<int>(FRng.Range(0, 2));
      const double insurance = insuranceType == 0 ? 0.0 : Money(capital * 0.0003);
      const int32_t first = FFirstDay + static_cast<int32_t>(FRng.Range(0, 365));
      const platform::CivilDate start = DecodeVODDate(first);
      double due = capital, interests = 0, insurances = 0;
      for (int m = 1; m <= months; ++m) {
        const double interest = Money(due * r);
        const double principal = m == months ? due : Money(payment - interest);
        const int month = start.month - 1 + m - 1;
        amortisation.push_back(
            {{"CodeEmprunt", l + 1},
             {"NumeroEcheance", m},
             {"DateEcheance", Date(EncodeVODDate(start.year + month / 12, month % 12 + 1, 5))},
             {"MontantCapitalDu", due},
             {"MontantAmortissement", principal},
             {"MontantInterets", interest},
             {"MontantAssurance", insurance},
             {"MontantEcheance", Money(principal + interest + insurance)}});
        due = Money(due - principal);
        interests += interest;
        insurances += insurance;
      }
      Emit("Emprunts", {{"CodeEmprunt", l + 1},
                        {"LibelleEmprunt", kLoanLabels[static_cast<size_t>(l)]},
                        {"MotifEmprunt", kReasons[static_cast<size_t>(l)]},
                        {"OrganismePreteur", FRng.Pick(kBanks)},
                        {"LogoOrganismePreteur", FRng.Chance(0.5) ? Logo() : Json()},
                        {"CodeDevise", "EUR"},
                        {"MontantEmprunte", capital},
                        {"TauxNominalAnnuel", rate},
                        {"NombreEcheances", months},
                        {"MontantEcheance", payment},
                        {"TypeAssurance", insuranceType},
                        {"MontantAssurance", insurance},
                        {"MontantFrais", FRng.Chance(0.5) ? Json(Money(capital * 0.01)) : Json()},
                        {"DatePremiereEcheance", Date(first)},
                        {"MontantTotalInterets", Money(interests)},
                        {"MontantTotalAssurance", Money(insurances)},
                        {"CodeEcheance", FLoanSchedules[static_cast<size_t>(l)]},
                        {"Commentaire", Remark(0.5)}});
    }
    for (const Json& row : amortisation) Emit("Amortissements", row);
  }

  void EmitBudgets() {
    const int budgets = static_cast<int>(std::min<int64_t>(3, 1 + FOptions.Operations / 2000));
    std::vector<Json> lines;
    for (int b = 0; b < budgets; ++b) {
      Emit("Budgets", {{"CodeBudget", b + 1},
                       {"LibelleBudget", fmt::format("Budget familial {}", FLastYear - b)},
                       {"CodeDevise", "EUR"},
                       {"Annee", FLastYear - b},
                       {"Commentaire", Remark(0.7)}});
      for (const CategoryDef& c : kCategories) {
        if (!FRng.Chance(0.6)) continue;
        Json line = {{"CodeBudget", b + 1}, {"CodeCategorie", c.Code}};
        const double monthly = Money(FRng.Range(2000, 80000) / 100.0);
        for (int m = 1; m <= 12; ++m)
          line[fmt::format("Montant{:02d}", m)] =
              FRng.Chance(0.1) ? Json() : Json(Money(monthly * (0.8 + FRng.Unit() * 0.4)));
        lines.push_back(std::move(line));
      }
    }
    for (const Json& line : lines) Emit("LignesBudgets", line);
  }

  void EmitTasks() {
    const int tasks = static_cast<int>(std::clamp<int64_t>(FOptions.Operations / 200, 3, 40));
    for (int t = 0; t < tasks; ++t)
      Emit("Taches", {{"CodeTache", t + 1},
                      {"LibelleTache", kTasks[static_cast<size_t>(t) % kTasks.size()]},
                      {"Commentaires", Remark(0.6)},
                      {"EtatTache", FRng.Chance(0.4) ? 7 : static_cast<int>(FRng.Range(0, 2))},
                      {"DateEcheance",
                       FRng.Chance(0.2)
                           ? Json()
                           : Json(Date(FLastDay - static_cast<int32_t>(FRng.Range(-60, 700))))}});
  }

  const SampleOptions& FOptions;
  const std::function<void(const std::string&, const Json&)>& FEmit;
  Rng FRng;
  int FLastYear = 2024;
  int32_t FFirstDay = 0;
  int32_t FLastDay = 0;
  std::vector<int> FCurrencies;
  std::map<std::string, std::vector<std::pair<int32_t, double>>> FRates;
  std::vector<Account> FAccounts;
  std::vector<std::string> FTiers;
  std::vector<Operation> FOperations;
  std::vector<SplitLine> FSplitLines;
  int32_t FLastSplitCode = 0;
  std::vector<std::pair<int32_t, int32_t>> FTransfers;
  std::vector<Schedule> FSchedules;
  std::vector<int32_t> FLoanSchedules;
  int FLoans = 0;
};

}  // namespace

void GenerateSample(const SampleOptions& options,
                    const std::function<void(const std::string& table, const Json& row)>& emit) {
  SampleGenerator(options, emit).Run();
}

void WriteSample(const std::string& path, const SampleOptions& options) {
  DatabaseWriter writer(path);
  for (const conversion::TableDecl& table : conversion::old_dossier_schema().tables)
    writer.create_table(table);
  std::string current;
  std::unique_ptr<TableInserter> inserter;
  GenerateSample(options, [&](const std::string& table, const Json& row) {
    if (table != current) {
      if (inserter) inserter->close();
      inserter = writer.open_table(table);
      current = table;
    }
    inserter->insert(row);
  });
  if (inserter) inserter->close();
}

}  // namespace tools
