// The values a step works out rather than copies, as small functions beside the mapping
// inventory: the one-letter codes of the new schema with their fallbacks, joined texts, the codes
// kept only when they name a row, and the period codes of schedules. The inventory lists the
// letters each field may take; these functions say which one a source value gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

// Devise.Zoneuro from Devises.ZoneEuro read as an integer (NULL reads 0): "I" for 1, else "O".
std::string_view euro_zone_letter(std::int64_t zone_euro);
// Rubrique.Categ from Categories.TypeCategorie: "D" (spending) for 1, else "R".
std::string_view category_kind_letter(std::int64_t type_categorie);
// AideMem.Etat from Taches.EtatTache: "T" (done) for 7, else "N".
std::string_view task_state_letter(std::int64_t etat_tache);

// The texts joined by the separator as they are, nothing trimmed or added: a category's code and
// label give "ALIM-Alimentation", and a NULL label (an empty text) gives "ALIM-".
std::string joined_text(const std::vector<std::string>& parts, std::string_view separator);

// A reference to a loan or a schedule is kept when it reads as an integer of 1 or more (NULL
// reads 0); otherwise the new row holds no reference.
std::optional<std::int64_t> positive_code(std::int64_t code);

// Echeanc.Period from Echeances.PeriodiciteEcheance; none for a code the new product does not
// know (the field is then left unassigned).
std::optional<std::int16_t> schedule_period(std::int64_t periodicite);

// Ecri.Sens and Ventil.Sens from SensOperation or SensVentilation: "D" (debit) for 1, else "C".
std::string_view direction_letter(std::int64_t sens);
// Ecri.Type from Operations.TypeOperation: "N" for 0 (and NULL), else "V" (a transfer).
std::string_view operation_kind_letter(std::int64_t type_operation);

// Ecri.Etat from Operations.EtatOperation, and whether Dtpoint takes the time of the conversion;
// none for a state the new product does not know (both fields are then left unassigned).
struct EntryState {
  std::string_view letter;
  bool reconciled_now = false;
};
std::optional<EntryState> operation_state(std::int64_t etat_operation);

}  // namespace conversion
