// Opens a database file made from the input (format in database_image.h) as the conversion
// opens the old dossier, repair of a file not closed cleanly included, and reads every table
// through a table dataset: every row and every column, in physical order and in the order of
// each index. Damaged files must give engine or component errors. A file the structural check
// passes without a problem must also read without one, every order showing all the rows.
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/api/database.h"
#include "engine/api/database_error.h"
#include "engine/api/diagnostics/database_check.h"
#include "engine/api/table.h"
#include "engine/storage/vod_exception.h"
#include "fuzz/database_image.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vod;

constexpr char kDatabaseName[] = "dbnFuzz";

// Reads every column of every row; answers the rows read.
int64_t ReadRows(TVODTable& table) {
  int64_t rows = 0;
  for (table.First(); !table.Eof(); table.Next(), ++rows) {
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TVODField& field = table.Fields(i);
      if (field.IsBlob())
        field.AsBytes();
      else
        field.AsString();
    }
  }
  return rows;
}

// Reads the table in physical order and in the order of each index; answers what disagrees
// (empty when the counts and every order show the same number of rows).
std::string ReadTable(const std::string& name) {
  TVODTable table("tblFuzz");
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(name);
  table.SetReadOnly(true);
  table.Open();
  const int64_t count = table.RecordCount();
  const int64_t rows = ReadRows(table);
  std::string disagreement;
  if (rows != count)
    disagreement = fmt::format("table {}: {} rows read, its record count is {}", name, rows, count);
  std::vector<std::string> indexes;
  const TVODIndexDefs& defs = table.Cursor(0).IndexDefs();
  for (int i = 0; i < defs.GetCount(); ++i) indexes.push_back(defs.GetIndexDef(i)->FName);
  for (const std::string& index : indexes) {
    table.SetIndexName(index);
    const int64_t inIndex = ReadRows(table);
    if (inIndex != rows && disagreement.empty())
      disagreement = fmt::format("table {}: {} rows in index {}, {} in physical order", name,
                                 inIndex, index, rows);
  }
  table.Close();
  return disagreement;
}

// Reads everything; answers the first error met (empty when none). A damaged table does not
// keep the others from being read.
std::string ReadDatabase(const std::string& path) {
  std::string firstError;
  const auto note = [&](const std::exception& e) {
    if (firstError.empty()) firstError = e.what();
  };
  try {
    TVODDatabase database(nullptr, "dbFuzz");
    database.SetDatabaseName(kDatabaseName);
    database.SetExclusive(false);
    database.SetMultiUser(false);
    database.SetDatabaseFileName(path);
    database.OnNeedRepair = [](TVODDatabase&) { return true; };
    database.Open();
    const std::vector<std::string> names =
        database.Handle()->DatabaseData().GetTablesList(database.Handle()->FSessionID);
    for (const std::string& name : names) {
      try {
        const std::string disagreement = ReadTable(name);
        if (firstError.empty()) firstError = disagreement;
      } catch (const EVODException& e) {
        note(e);
      } catch (const EDatabaseError& e) {
        note(e);
      }
    }
    database.Close();
  } catch (const EVODException& e) {
    note(e);
  } catch (const EDatabaseError& e) {
    note(e);
  }
  return firstError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("fuzz_database_open");
  const std::string path = folder.write("dossier.tvx", fuzz_support::decode_image(data, size));
  const bool passesCheck = vod::inspect::CheckDatabase(path).Problems.empty();
  const std::string error = ReadDatabase(path);
  if (passesCheck && !error.empty()) {
    std::fprintf(stderr, "the check passes a file that cannot be read: %s\n", error.c_str());
    std::abort();
  }
  folder.clear();
  return 0;
}
