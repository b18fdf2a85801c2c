// Sample data for codec and blob stream tests: French household-accounts text, random bytes,
// long runs and already-compressed bytes, all reproducible.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vod::test {

inline std::vector<uint8_t> french_text(std::size_t size, uint32_t seed = 1) {
  static const char* const kWords[] = {"le",          "la",
                                       "les",         "de",
                                       "des",         "du",
                                       "un",          "une",
                                       "et",          "pour",
                                       "sur",         "avec",
                                       "dans",        "compte",
                                       "courant",     "épargne",
                                       "virement",    "prélèvement",
                                       "chèque",      "carte",
                                       "bancaire",    "remboursement",
                                       "échéance",    "emprunt",
                                       "mensualité",  "budget",
                                       "catégorie",   "dépenses",
                                       "recettes",    "alimentation",
                                       "logement",    "loyer",
                                       "électricité", "assurance",
                                       "habitation",  "voiture",
                                       "essence",     "santé",
                                       "pharmacie",   "mutuelle",
                                       "impôts",      "revenus",
                                       "salaire",     "allocations",
                                       "familiales",  "vacances",
                                       "loisirs",     "restaurant",
                                       "supermarché", "janvier",
                                       "février",     "mars",
                                       "avril",       "mai",
                                       "juin",        "juillet",
                                       "août",        "septembre",
                                       "octobre",     "novembre",
                                       "décembre",    "tiers",
                                       "paiement",    "mode",
                                       "opération",   "rapprochée",
                                       "solde",       "initial",
                                       "devise",      "euro",
                                       "franc",       "taux",
                                       "change",      "montant",
                                       "frais",       "banque",
                                       "agence",      "numéro",
                                       "libellé",     "ventilation",
                                       "dossier",     "conversion",
                                       "nouveau",     "ancien",
                                       "facture",     "téléphone",
                                       "internet",    "abonnement",
                                       "crèche",      "école",
                                       "cantine",     "cadeau"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    const int words = 4 + static_cast<int>(rng() % 12);
    for (int w = 0; w < words; ++w) {
      std::string word = kWords[rng() % std::size(kWords)];
      if (w == 0)
        word[0] = static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
      text += word;
      text += (w + 1 < words) ? " " : "";
    }
    text += (rng() % 4 == 0)
                ? " : " + std::to_string(rng() % 100000 / 100.0).substr(0, 6) + " EUR.\n"
                : ". ";
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

inline std::vector<uint8_t> random_bytes(std::size_t size, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Runs of one byte value with random lengths.
inline std::vector<uint8_t> long_runs(std::size_t size, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size)
    out.insert(out.end(), 1 + rng() % 5000, static_cast<uint8_t>(rng() % 4));
  out.resize(size);
  return out;
}

}  // namespace vod::test
