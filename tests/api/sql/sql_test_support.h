// A database file with the small tables the SQL tests use, a cursor provider over it, and helpers
// that read a filtered cursor or a SELECT result as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/sql/cursor_provider.h"
#include "engine/api/sql/filter.h"
#include "engine/api/sql/result_cursor.h"
#include "tests/table/cursor_test_support.h"

namespace sql_test {

using namespace vod;
using cursor_test::Database;
using cursor_test::Field;
using cursor_test::Index;
using cursor_test::Insert;
using cursor_test::Values;

class Provider : public TVODCursorProvider {
 public:
  explicit Provider(Database& db) : FDb(db) {}
  std::unique_ptr<TVODLocalCursor> OpenCursor(std::string_view tableName) override {
    return FDb.Open(std::string(tableName));
  }

 private:
  Database& FDb;
};

inline std::string Text(const TVODVariant& v) {
  return v.GetIsNull() ? "NULL" : v.GetAsAnsiString();
}

// One column of every row a SELECT gave.
inline std::vector<std::string> ResultColumn(sql::TVODResultCursor& rows, int column = 0) {
  std::vector<std::string> out;
  for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(Text(rows.FieldValue(column)));
  return out;
}

// The message and native code of what f raises, "no error" otherwise.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVODException& e) {
    return std::to_string(e.NativeError()) + " " + e.Text();
  }
  return "no error";
}

}  // namespace sql_test
