// Defaults of table definitions: per-row functions are evaluated for each new row; every other
// text stays the literal it was stored as.
#include "engine/api/sql/default_value_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/calendar.h"

namespace vod {
namespace {

double Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return platform::encode_tdate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TEST(DefaultValueParserTest, OnlyPerRowFunctionsMakeExpressions) {
  const TVODSQLDefaultValueParser& parser = SQLDefaultValueParser();
  for (const char* literal : {"01", "1-2", "2*3", "'abc'", "abc", "Code", "NULL", "", "(1", "12a"})
    EXPECT_EQ(parser.Parse(literal), nullptr) << literal;
  const auto date = parser.Parse("CURRENT_DATE");
  ASSERT_NE(date, nullptr);
  const TVODVariant value = date->Evaluate();
  EXPECT_EQ(value.DataType(), bftDate);
  // Around midnight the two readings may fall on different days.
  EXPECT_LE(std::fabs(value.GetAsTDate() - Today()), 1.0);
  for (const char* text : {"now()", "NOW", "current_timestamp", "CURRENT_TIME", "SYSDATE + 1"})
    EXPECT_NE(parser.Parse(text), nullptr) << text;
}

TEST(DefaultValueParserTest, FieldDefaultsThroughTheInstalledParser) {
  SetDefaultValueParser(&SQLDefaultValueParser());
  TVODFieldDef text;
  text.SetFieldDefDataType(aftString, 10);
  TVODVariant v;
  v.SetAsAnsiString("1-2");
  text.SetDefaultValue(v);
  EXPECT_EQ(text.DefaultValueExpr(), nullptr);
  EXPECT_EQ(text.NewRecordDefault().GetAsAnsiString(), "1-2");

  TVODFieldDef date;
  date.SetFieldDefDataType(aftDate, 0);
  v.SetAsAnsiString("CURRENT_DATE");
  date.SetDefaultValue(v);
  ASSERT_NE(date.DefaultValueExpr(), nullptr);
  EXPECT_LE(std::fabs(date.NewRecordDefault().GetAsTDate() - Today()), 1.0);
  SetDefaultValueParser(nullptr);
}

}  // namespace
}  // namespace vod
