// Writes a database file through the engine's cursors: tables created from their declarations
// and rows inserted from JSON values of the form zdb dumps them (text as UTF-8, dates as ISO text,
// binary as {"base64": ...}, null for NULL).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "conversion/dossier_schema.h"
#include "engine/table/base_session.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/local_cursor.h"
#include "tools/lib/value_format.h"

namespace tools {

// Runs write on a temporary name beside path and gives the result that name once write
// succeeded, so that a failure or an interruption never leaves a partial file at path.
void WriteFileWhole(const std::string& path, const std::function<void(const std::string&)>& write);

// The engine's field and index definitions of a declared table.
void DefinitionsFromDecl(const conversion::TableDecl& table, vod::TVODFieldDefs& fields,
                         vod::TVODIndexDefs& indexes, vod::TVODConstraintDefs& constraints);

class TableInserter;

class DatabaseWriter {
 public:
  // Creates a new database file (replacing one of that name) and connects to it.
  explicit DatabaseWriter(const std::string& path);
  ~DatabaseWriter();
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;

  void CreateTable(const conversion::TableDecl& table);
  // Rows go into the table through one cursor; they reach the file in batches.
  std::unique_ptr<TableInserter> OpenTable(const std::string& name);

 private:
  std::unique_ptr<vod::TVODDiskDatabaseData> FData;
  vod::TVODBaseSession FSession;
};

class TableInserter {
 public:
  // Rows are committed every this many inserts, and when the inserter closes.
  static constexpr int kBatchSize = 500;

  TableInserter(vod::TVODDiskDatabaseData& data, vod::TVODBaseSession& session,
                const std::string& name);
  // Commits the last batch; Close does it where a failure must be seen.
  ~TableInserter();
  TableInserter(const TableInserter&) = delete;
  TableInserter& operator=(const TableInserter&) = delete;

  // Inserts one row: an object of field name -> value; fields left out get their defaults.
  // Raises the engine's message when the post fails.
  void Insert(const Json& row);
  void Close();

 private:
  int FieldNo(const std::string& name);
  void SetField(int fieldNo, const Json& value, uint8_t* buffer);

  std::unique_ptr<vod::TVODLocalCursor> FCursor;
  std::unordered_map<std::string, int> FFieldNumbers;
  std::vector<uint8_t> FBuffer;
  int FPending = 0;
};

}  // namespace tools
