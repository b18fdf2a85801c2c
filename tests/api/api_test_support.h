// Shared by the component-layer tests: a private folder with a database file holding one table
// of every kind of column the conversion uses, and a database component connected to it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/database.h"
#include "engine/api/database_error.h"
#include "engine/api/table.h"
#include "engine/storage/vod_exception.h"
#include "tests/storage/storage_test_util.h"

namespace api_test {

// Ops: Code (integer, primary key), Libelle (text of 12, indexed with Code), Montant (double),
// Jour (date), Quand (date and time), Petit (smallint), Pointe (boolean), Note (memo, cut into
// 64-byte blocks, compressed), Large (wide memo).
inline std::vector<vod::TVODDatasetFieldDef> OpsFields() {
  using namespace vod;
  auto field = [](const char* name, TVODAdvancedFieldType type, int32_t size = 0) {
    TVODDatasetFieldDef f;
    f.Name = name;
    f.DataType = type;
    f.Size = size;
    return f;
  };
  std::vector<TVODDatasetFieldDef> fields = {
      field("Code", aftInteger),      field("Libelle", aftString, 12), field("Montant", aftDouble),
      field("Jour", aftDate),         field("Quand", aftDateTime),     field("Petit", aftSmallint),
      field("Pointe", aftBoolean),    field("Note", aftMemo),          field("Large", aftWideMemo)};
  fields[0].Required = true;
  fields[7].BlockSize = 64;
  fields[7].CompressionAlgorithm = 1;
  fields[7].CompressionMode = 6;
  return fields;
}

inline std::vector<vod::TVODDatasetIndexDef> OpsIndexes() {
  vod::TVODDatasetIndexDef pk;
  pk.Name = "PK_Ops";
  pk.Fields = {"Code"};
  pk.Primary = pk.Unique = true;
  vod::TVODDatasetIndexDef byLabel;
  byLabel.Name = "I_Libelle";
  byLabel.Fields = {"Libelle", "Code"};
  return {pk, byLabel};
}

// The message of the EDatabaseError f raises (empty when none).
inline std::string DatabaseErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const vod::EDatabaseError& e) {
    return e.what();
  }
  return {};
}

// Native code and text of the EVODException f raises (0 when none).
inline int NativeErrorOf(const std::function<void()>& f, std::string* text = nullptr) {
  return storage_test::NativeErrorOf(f, text);
}

class ApiTest : public ::testing::Test {
 protected:
  // Creates the file with the Ops table and opens the component "dbnTest" on it.
  void SetUp() override {
    FDatabase = std::make_unique<vod::TVODDatabase>(nullptr, "dbTest");
    FDatabase->SetDatabaseName("dbnTest");
    FDatabase->SetDatabaseFileName(FPath);
    FDatabase->CreateDatabase();
    FDatabase->Open();
    vod::TVODTable table;
    table.SetDatabaseName("dbnTest");
    table.SetTableName("Ops");
    table.CreateTable(OpsFields(), OpsIndexes());
  }
  void TearDown() override { FDatabase.reset(); }

  // A closed table dataset on Ops, in the order of index.
  std::unique_ptr<vod::TVODTable> OpsTable(const std::string& index = "PK_Ops") {
    auto table = std::make_unique<vod::TVODTable>("tOps");
    table->SetDatabaseName("dbnTest");
    table->SetTableName("Ops");
    table->SetIndexName(index);
    return table;
  }

  // Inserts rows with these codes; the label is "L" followed by the code.
  void InsertCodes(vod::TVODTable& table, const std::vector<int>& codes) {
    for (int code : codes) {
      table.Insert();
      table.FieldByName("Code").SetAsInteger(code);
      table.FieldByName("Libelle").SetAsString("L" + std::to_string(code));
      table.Post();
    }
  }

  std::vector<int64_t> CodesInOrder(vod::TVODTable& table) {
    std::vector<int64_t> codes;
    for (table.First(); !table.Eof(); table.Next())
      codes.push_back(table.FieldByName("Code").AsInteger());
    return codes;
  }

  storage_test::TempDir FDir;
  std::string FPath = FDir.File("test.tvd");
  std::unique_ptr<vod::TVODDatabase> FDatabase;
};

}  // namespace api_test
