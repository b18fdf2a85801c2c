/*
 * Checks the old dossier against the old product's schema before anything is converted. It gathers
 * a French phrase for each missing table, field or index instead of stopping at the first one.
 */
#include "conversion/steps/old_dossier_shape.h"

#include <exception>

#include "conversion/dossier_schema.h"
#include "engine/api/table.h"

namespace conversion::steps {

std::vector<std::string> missing_parts(std::string_view database) {
  std::vector<std::string> missing;
  for (const TableDecl& decl : old_dossier_schema().tables) {
    vod::TVODTable table;
    table.SetDatabaseName(database);
    table.SetTableName(decl.name);
    table.SetReadOnly(true);
    // A missing table skips its field and index checks, so only the table itself is reported.
    if (!table.Exists()) {
      missing.push_back("la table " + decl.name);
      continue;
    }
    table.Open();
    for (const FieldDecl& field : decl.fields) {
      if (table.FindField(field.name) == nullptr) {
        missing.push_back("le champ " + decl.name + "." + field.name);
      }
    }
    for (const IndexDecl& index : decl.indexes) {
      try {
        table.SetIndexName(index.name);
      } catch (const std::exception&) {
        // The table cannot be walked in that order: for the run, the index is not there.
        missing.push_back("l'index " + decl.name + "." + index.name);
      }
    }
  }
  return missing;
}

}  // namespace conversion::steps
