// The values a step works out rather than copies, as small functions beside the mapping
// inventory: the one-letter codes of the new schema with their fallbacks, joined texts, the codes
// kept only when they name a row, the kinds and period codes of schedules. The inventory lists
// the letters each field may take; these functions say which one a source value gives, and
// whether that letter is the fallback for a value the old product does not write.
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

// The kind of a scheduled operation from Echeances.TypeEcheance: 1 a debit, 2 a credit, any
// other value (0 and NULL too) a transfer between two accounts.
enum class ScheduleKind { kDebit, kCredit, kTransfer };
ScheduleKind schedule_kind(std::int64_t type_echeance);

// Ecri.Etat from Operations.EtatOperation, and whether Dtpoint takes the time of the conversion;
// none for a state the new product does not know (both fields are then left unassigned).
struct EntryState {
  std::string_view letter;
  bool reconciled_now = false;
};
std::optional<EntryState> operation_state(std::int64_t etat_operation);

// Whether the letter chosen from `value` of old field `source_field` (nullopt for NULL) is the
// mapping's fallback rather than the letter of a value the old product writes: always for NULL,
// which reads as 0; for the fields whose values are known (ZoneEuro 0 or 1, SensOperation and
// SensVentilation 1 or 2, EtatOperation 0, 1, 7 or 9) also for any other value.
bool letter_fallback(std::string_view source_field, std::optional<std::int64_t> value);

}  // namespace conversion
