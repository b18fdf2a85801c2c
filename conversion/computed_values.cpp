/*
 * Turns integer codes read from old dossier fields into the letters, period codes and kinds the
 * new schema stores. Most functions give a value for every input: a letter function picks one
 * letter for its known code and the other letter for anything else. schedule_period and
 * operation_state return an optional, and their empty result means the field stays unassigned.
 * letter_fallback alone looks at the field's name, which it compares without regard to case, and
 * it reuses operation_state so the known states are listed once.
 */
#include "conversion/computed_values.h"

#include <array>

#include "conversion/dossier_schema.h"

namespace conversion {

std::string_view euro_zone_letter(std::int64_t zone_euro) {
  return zone_euro == 1 ? "I" : "O";
}

std::string_view category_kind_letter(std::int64_t type_categorie) {
  return type_categorie == 1 ? "D" : "R";
}

std::string_view task_state_letter(std::int64_t etat_tache) {
  return etat_tache == 7 ? "T" : "N";
}

// An empty list gives an empty text and a single part comes back unchanged, because the separator
// only goes before the second and later parts.
std::string joined_text(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

std::optional<std::int64_t> positive_code(std::int64_t code) {
  if (code >= 1) return code;
  return std::nullopt;
}

std::optional<std::int16_t> schedule_period(std::int64_t periodicite) {
  // Old codes 4 and 5 fall onto 2 and 3; 10 and 11 become 7 and 8 while 9 stays.
  static constexpr std::array<std::int16_t, 12> kNew = {0, 1, 2, 3, 2, 3, 4, 5, 6, 9, 7, 8};
  // Codes below 0 or from 12 up fall outside the table and give none rather than reading past it.
  if (periodicite < 0 || periodicite >= static_cast<std::int64_t>(kNew.size())) {
    return std::nullopt;
  }
  // The table is indexed by the old code: old 10 reads kNew[10] = 7, old 4 reads kNew[4] = 2, old
  // 9 reads kNew[9] = 9.
  return kNew[static_cast<std::size_t>(periodicite)];
}

std::string_view direction_letter(std::int64_t sens) {
  return sens == 1 ? "D" : "C";
}

std::string_view operation_kind_letter(std::int64_t type_operation) {
  return type_operation == 0 ? "N" : "V";
}

ScheduleKind schedule_kind(std::int64_t type_echeance) {
  if (type_echeance == 1) return ScheduleKind::kDebit;
  if (type_echeance == 2) return ScheduleKind::kCredit;
  return ScheduleKind::kTransfer;
}

std::optional<EntryState> operation_state(std::int64_t etat_operation) {
  switch (etat_operation) {
    case 0:
      return EntryState{"E", false};
    case 1:
      // Only state 1 sets reconciled_now, so it is the one state for which Dtpoint takes the time
      // of the conversion.
      return EntryState{"E", true};
    case 7:
      return EntryState{"D", false};
    case 9:
      return EntryState{"A", false};
    default:
      return std::nullopt;
  }
}

// A field this function does not list (TypeCategorie, for one) only reports a fallback for NULL.
// For a listed field it checks the value: ZoneEuro 2 gives true, because euro_zone_letter turns it
// into "O" only as the default for a value outside 0 and 1.
bool letter_fallback(std::string_view source_field, std::optional<std::int64_t> value) {
  if (!value) return true;
  const std::int64_t v = *value;
  if (same_name(source_field, "ZoneEuro")) return v != 0 && v != 1;
  if (same_name(source_field, "SensOperation") || same_name(source_field, "SensVentilation")) {
    return v != 1 && v != 2;
  }
  // A state the new product does not know leaves Etat unassigned: its default stands in.
  if (same_name(source_field, "EtatOperation")) return !operation_state(v).has_value();
  // Every other field counts any non-NULL value as written by the old product.
  return false;
}

}  // namespace conversion
