/*
 * Turns account codes of the old dossier into checked 32-bit integers and looks up an account's
 * currency in the new dossier. account_code parses the field's text, and required_code reads the
 * field as an integer. Each raises DataError naming the table and the row on a NULL or bad value.
 * DeviseCompte appends the checked code to the SQL text of the DeviseCompte lookup and reads
 * Devise from the first row.
 */
#include "conversion/steps/account_currency.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "conversion/data_error.h"
#include "conversion/mapping_inventory.h"
#include "conversion/run/database_seam.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/query.h"

namespace conversion::steps {

std::int32_t account_code(const vod::TVODField& code, std::string_view table,
                          std::string_view row) {
  if (code.IsNull()) {
    throw DataError(fmt::format("Le code de compte de la ligne {} de la table {} est vide.", row,
                                table));
  }
  const std::string text = code.AsString();
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading '-' but no spaces or '+', and ptr != end rejects any trailing
  // character: "-3" passes, while "12a", " 12" and "+5" fail. A value beyond int32 gives
  // result_out_of_range.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) {
    throw DataError(fmt::format(
        "Le code de compte '{}' de la ligne {} de la table {} n'est pas un nombre entier.", text,
        row, table));
  }
  return value;
}

std::int32_t required_code(const vod::TVODDataSet& source, std::string_view table,
                           const vod::TVODField& field, std::string_view what) {
  // Read as 64 bits so that a value beyond int32 is caught by the range test instead of being
  // narrowed.
  const std::int64_t value = field.IsNull() ? 0 : field.AsInteger();
  if (field.IsNull() || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw DataError(fmt::format("Le {} de la ligne {} de la table {} est {}.", what,
                                source_row_label(source, table), table,
                                field.IsNull() ? "vide" : "hors limites"));
  }
  return static_cast<std::int32_t>(value);
}

std::string DeviseCompte(std::int32_t code) {
  vod::TVODQuery query;
  query.SetDatabaseName(run::kDestinationDatabase);
  query.SetSQLText(table_lookup("DeviseCompte").text + std::to_string(code));
  query.Open();
  query.First();
  // No row means no account has that code.
  if (query.Eof()) return "???";
  return query.FieldByName("Devise").AsString();
}

}  // namespace conversion::steps
