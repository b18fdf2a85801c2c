// Writes a database file through the engine's datasets: tables created from their declarations
// and rows inserted from JSON values of the form zdb dumps them (text as UTF-8, dates as ISO text,
// binary as {"base64": ...}, null for NULL).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/dossier_schema.h"
#include "engine/api/database.h"
#include "engine/api/table.h"
#include "tools/lib/value_format.h"

namespace tools {

// Runs write on a temporary name beside path and gives the result that name once write
// succeeded, so that a failure or an interruption never leaves a partial file at path.
void write_file_whole(const std::string& path, const std::function<void(const std::string&)>& write);

// The dataset-level field and index definitions of a declared table.
void DefinitionsFromDecl(const conversion::TableDecl& table,
                         std::vector<vod::TVODDatasetFieldDef>& fields,
                         std::vector<vod::TVODDatasetIndexDef>& indexes);

class TableInserter;

class DatabaseWriter {
 public:
  // Creates a new database file (replacing one of that name) and connects to it.
  explicit DatabaseWriter(const std::string& path);
  ~DatabaseWriter();
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;

  void create_table(const conversion::TableDecl& table);
  // Rows go into the table through one table dataset.
  std::unique_ptr<TableInserter> open_table(const std::string& name);

 private:
  vod::TVODDatabase database_;
};

class TableInserter {
 public:
  TableInserter(const std::string& databaseName, const std::string& name);
  // Closes the table; close does it where a failure must be seen.
  ~TableInserter();
  TableInserter(const TableInserter&) = delete;
  TableInserter& operator=(const TableInserter&) = delete;

  // Inserts one row: an object of field name -> value; fields left out get their defaults.
  // Raises the engine's message when the post fails.
  void insert(const Json& row);
  void close();

 private:
  void set_field(vod::TVODField& field, const Json& value);

  vod::TVODTable table_;
};

}  // namespace tools
