// Lexes and parses arbitrary text as SQL statements, then as a filter on a small table: once in
// physical order (every row tested) and once on each index (rows served by key ranges). Both
// views must hold the same rows; any other outcome than an engine error is a finding.
// Input: one option byte (bit 0 case-insensitive, bit 1 no partial compare), then the text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/sql/filter.h"
#include "engine/api/sql/lexer.h"
#include "engine/api/sql/parser.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/table_metadata.h"
#include "platform/calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vod;

TVODDatasetFieldDef Field(const char* name, TVODAdvancedFieldType type, int32_t size = 0) {
  TVODDatasetFieldDef f;
  f.Name = name;
  f.DataType = type;
  f.Size = size;
  return f;
}

TVODDatasetIndexDef Index(const char* name, std::vector<std::string> fields,
                          std::vector<std::string> desc = {}, std::vector<std::string> noCase = {}) {
  TVODDatasetIndexDef i;
  i.Name = name;
  i.Fields = std::move(fields);
  i.DescFields = std::move(desc);
  i.CaseInsensitiveFields = std::move(noCase);
  return i;
}

// A database of one table "T" (fields A integer, B string, C date, D double) with a few rows,
// NULLs among them, made once per process and removed at exit.
class SmallTable {
 public:
  SmallTable()
      : FPath((std::filesystem::temp_directory_path() /
               ("fuzz_sql_filter_" + std::to_string(::getpid()) + ".vdb"))
                  .string()) {
    TVODDiskDatabaseData(FPath).CreateDatabase();
    FData = std::make_unique<TVODDiskDatabaseData>(FPath);
    FSession.FSessionID = FData->ConnectSession(false, false).SessionID;
    TVODFieldDefs fields;
    TVODIndexDefs indexes;
    TVODConstraintDefs constraints;
    BuildDefinitionsFromDataset(
        {Field("A", aftInteger), Field("B", aftString, 6), Field("C", aftDate), Field("D", aftDouble)},
        {Index("I_AB", {"A", "B"}), Index("I_B", {"B"}, {}, {"B"}), Index("I_DC", {"D", "C"}, {"D"})},
        fields, indexes, constraints);
    TVODLocalCursor maker(*FData, FSession);
    maker.FTableName = "T";
    maker.CreateTable(fields, indexes, constraints);
    auto cursor = Open("");
    const char* texts[] = {"a", "Ab", "b", "EUR", "?", "z"};
    for (int i = 0; i < 24; ++i) {
      std::vector<uint8_t> buffer = cursor->AllocateRecordBuffer();
      cursor->InternalInitRecord(buffer.data(), true);
      TVODVariant v;
      if (i % 5 != 0) {
        v.SetAsInteger(i % 7 - 3);
        cursor->SetFieldByName("A", v, buffer.data());
      }
      if (i % 6 != 1) {
        v.SetAsAnsiString(texts[i % 6]);
        cursor->SetFieldByName("B", v, buffer.data());
      }
      if (i % 4 != 2) {
        v.SetAsTDate(platform::encode_tdate(2004, 1 + i % 3, 1 + i));
        cursor->SetFieldByName("C", v, buffer.data());
      }
      v.SetAsDouble((i % 9 - 4) * 0.5);
      cursor->SetFieldByName("D", v, buffer.data());
      cursor->InternalPost(buffer.data(), true, nullptr);
      cursor->FreeRecordBuffer(buffer.data());
    }
  }
  ~SmallTable() {
    FData.reset();
    std::error_code ignored;
    std::filesystem::remove(FPath, ignored);
  }

  std::unique_ptr<TVODLocalCursor> Open(const std::string& index) {
    auto cursor = std::make_unique<TVODLocalCursor>(*FData, FSession);
    cursor->FTableName = "T";
    cursor->FIndexName = index;
    cursor->OpenTableByFieldDefs();
    return cursor;
  }

 private:
  std::string FPath;
  std::unique_ptr<TVODDiskDatabaseData> FData;
  TVODBaseSession FSession;
};

// Addresses of the rows the filter keeps, sorted; empty optional when it raised.
std::vector<TVODPageItemID> Kept(TVODLocalCursor& cursor, std::string_view text, bool ci,
                                 bool partial) {
  ActivateCursorFilter(cursor, text, ci, partial);
  std::vector<TVODPageItemID> ids;
  std::vector<uint8_t> buffer = cursor.AllocateRecordBuffer();
  cursor.InternalFirst();
  while (cursor.GetRecordBuffer(buffer.data(), grmNext) == grrOK) ids.push_back(cursor.CurrentRecordID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static SmallTable table;
  const bool ci = data[0] & 1, partial = !(data[0] & 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Statements: lexing and parsing only (nothing runs).
  try {
    const sql::TVODLexer lexer(text, [](std::string_view) -> std::optional<TVODVariant> {
      TVODVariant v;
      v.SetAsInteger(1);
      return v;
    });
    for (const sql::TVODTokenList& command : lexer.Commands()) {
      try {
        sql::TVODSQLParser(command, ci, partial).ParseStatement();
      } catch (const EVODException&) {
      }
    }
  } catch (const EVODException&) {
  }

  // The filter, row by row and through each index.
  std::vector<TVODPageItemID> expected;
  try {
    auto physical = table.Open("");
    expected = Kept(*physical, text, ci, partial);
  } catch (const EVODException&) {
    return 0;
  }
  for (const char* index : {"I_AB", "I_B", "I_DC"}) {
    auto cursor = table.Open(index);
    if (Kept(*cursor, text, ci, partial) != expected) std::abort();
  }
  return 0;
}
