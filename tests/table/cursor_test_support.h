// A database file in a private folder with one connected session, tables made from dataset-style
// descriptions, and rows written and read through cursors the way the dataset layer does it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/base_session.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/local_cursor.h"
#include "engine/table/table_metadata.h"
#include "tests/storage/storage_test_util.h"

namespace cursor_test {

using namespace vod;

// Each of the four helpers wraps one value in a TVODVariant through the matching setter, so field
// values can be passed inline to SetFieldByName.
inline TVODVariant Int(int32_t v) {
  TVODVariant x;
  x.SetAsInteger(v);
  return x;
}
inline TVODVariant Str(std::string_view v) {
  TVODVariant x;
  x.SetAsAnsiString(v);
  return x;
}
inline TVODVariant Dbl(double v) {
  TVODVariant x;
  x.SetAsDouble(v);
  return x;
}
// Takes the date as a double day number, as the end-to-end test passes its int32 Dt.
inline TVODVariant Date(double v) {
  TVODVariant x;
  x.SetAsTDate(v);
  return x;
}

// Fills a dataset-style field definition. The tests pass a size only for strings, such as 12 for
// Code, and leave it 0 otherwise.
inline TVODDatasetFieldDef Field(std::string name, TVODAdvancedFieldType type, int32_t size = 0,
                                 bool required = false) {
  TVODDatasetFieldDef f;
  f.Name = std::move(name);
  f.DataType = type;
  f.Size = size;
  f.Required = required;
  return f;
}

// The flags come in the order primary, unique. desc names the fields that sort descending, as
// IX_GrpDt does with Dt.
inline TVODDatasetIndexDef Index(std::string name, std::vector<std::string> fields,
                                 bool primary = false, bool unique = false,
                                 std::vector<std::string> desc = {}) {
  TVODDatasetIndexDef i;
  i.Name = std::move(name);
  i.Fields = std::move(fields);
  i.Primary = primary;
  i.Unique = unique;
  i.DescFields = std::move(desc);
  return i;
}

using Values = std::vector<std::pair<std::string, TVODVariant>>;

// Owns a temporary folder holding one database file. FData is the process-level object on that
// file and FSession carries the session id it handed out; every cursor opened here is bound to
// both.
class Database {
 public:
  // FPath is built from FDir, which works because FDir is declared first. The file is created
  // before the first connection.
  Database() : FPath(FDir.File("data.vdb")) {
    TVODDiskDatabaseData(FPath).CreateDatabase();
    Connect();
  }

  // A new process-level database object on the same file (cursors must be closed).
  TVODSessionConnection Reopen() {
    // Releases the old data object before a new one is made on the same path.
    FData.reset();
    return Connect();
  }

  void CreateTable(const std::string& name, const std::vector<TVODDatasetFieldDef>& fields,
                   const std::vector<TVODDatasetIndexDef>& indexes) {
    TVODFieldDefs f;
    TVODIndexDefs i;
    TVODConstraintDefs c;
    BuildDefinitionsFromDataset(fields, indexes, f, i, c);
    // A short-lived cursor is used only to run CreateTable with the definitions converted from the
    // dataset form.
    TVODLocalCursor cursor(*FData, FSession);
    cursor.Options().TableName = name;
    cursor.CreateTable(f, i, c);
  }

  // Table and index name are set before OpenTableByFieldDefs, so the cursor opens in that index's
  // order. The default empty name is passed through unchanged.
  std::unique_ptr<TVODLocalCursor> Open(const std::string& table, const std::string& index = "") {
    auto cursor = std::make_unique<TVODLocalCursor>(*FData, FSession);
    cursor->Options().TableName = table;
    cursor->SetIndexName(index);
    cursor->OpenTableByFieldDefs();
    return cursor;
  }

  TVODDiskDatabaseData& Data() { return *FData; }
  TVODBaseSession& Session() { return FSession; }
  const std::string& Path() const { return FPath; }

 private:
  TVODSessionConnection Connect() {
    FData = std::make_unique<TVODDiskDatabaseData>(FPath);
    const TVODSessionConnection connection = FData->ConnectSession(false, false);
    // The session is replaced with a fresh object before the new id is stored, so nothing from the
    // previous connection's session remains.
    FSession = TVODBaseSession();
    FSession.FSessionID = connection.SessionID;
    return connection;
  }

  storage_test::TempDir FDir;
  std::string FPath;
  TVODBaseSession FSession;
  std::unique_ptr<TVODDiskDatabaseData> FData;
};

// Inserts one row as a dataset does (init with defaults, assign, post); answers the cursor's
// error code.
inline int32_t Insert(TVODLocalCursor& cursor, const Values& values) {
  std::vector<uint8_t> buffer = cursor.AllocateRecordBuffer();
  cursor.InternalInitRecord(buffer.data(), true);
  for (const auto& [name, value] : values) cursor.SetFieldByName(name, value, buffer.data());
  // InternalInsert comes between filling the buffer and posting, as a dataset inserts.
  cursor.InternalInsert();
  cursor.InternalPost(buffer.data(), true, nullptr);
  cursor.FreeRecordBuffer(buffer.data());
  return cursor.ErrorCode();
}

// One field of every row in the cursor's order, as text ("NULL" for a null value).
inline std::vector<std::string> Column(TVODLocalCursor& cursor, const std::string& field,
                                       bool backwards = false) {
  std::vector<std::string> out;
  std::vector<uint8_t> buffer = cursor.AllocateRecordBuffer();
  // The backward walk starts at InternalLast and steps with grmPrior, giving the same rows in
  // reverse order.
  backwards ? cursor.InternalLast() : cursor.InternalFirst();
  while (cursor.GetRecordBuffer(buffer.data(), backwards ? grmPrior : grmNext) == grrOK) {
    const TVODVariant v = cursor.FieldByName(field, buffer.data());
    out.push_back(v.GetIsNull() ? "NULL" : v.GetAsAnsiString());
  }
  return out;
}

// Turns a brace list of literals into the vector<string> that Column returns, so the two can be
// compared directly.
inline std::vector<std::string> Texts(std::initializer_list<const char*> texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace cursor_test
