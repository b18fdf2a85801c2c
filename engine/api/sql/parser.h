// The SQL parser: the statement dispatcher, SELECT and INSERT of the subset, and the condition and
// value grammar shared with filters and default values. It reads one command's tokens without
// backtracking, and refuses trees nested deeper than a fixed limit.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/api/sql/expression.h"
#include "engine/api/sql/lexer.h"

namespace vod::sql {

// Nesting allowed in an expression (parentheses, signs, NOT, operator chains).
inline constexpr int kMaxExpressionDepth = 200;

struct TVODSelectItem {
  TVODExprNodePtr Value;  // null for "*"
  std::string Name;       // the alias, or the field name, or "COLUMN<n>"
};

struct TVODSelectStatement {
  std::vector<TVODSelectItem> Items;
  std::string TableName;
  std::unique_ptr<TVODExpression> Where;  // null without WHERE
};

struct TVODInsertStatement {
  std::string TableName;
  std::vector<std::string> Columns;  // empty: the table's fields in order
  std::vector<std::vector<TVODExprNodePtr>> Rows;
  std::vector<TextPosition> RowPositions;  // where each value list starts
};

using TVODStatement = std::variant<TVODSelectStatement, TVODInsertStatement>;

class TVODSQLParser {
 public:
  // Texts are compared case-insensitively / "*"-suffixed constants are prefixes as the settings
  // say; they apply to the conditions built.
  TVODSQLParser(const TVODTokenList& tokens, bool caseInsensitive, bool prefixCompare);

  // A statement of the subset; the other statement kinds are recognised and refused.
  TVODStatement ParseStatement();
  // A whole command as one condition; words left after it are refused.
  std::unique_ptr<TVODExpression> ParseWholeCondition();
  // A whole command as one value expression.
  TVODExprNodePtr ParseWholeValue();

 private:
  const TVODToken& Current() const;
  const TVODToken& Peek(size_t ahead = 1) const;
  bool AtEnd() const { return FPos >= FTokens.size(); }
  void Next() { ++FPos; }
  TextPosition EndPosition() const;
  // Raises "Unexpected end ..." at the end, or the format naming the current token.
  [[noreturn]] void Fail(int code, std::string_view format) const;
  [[noreturn]] void FailExpected(int code, std::string_view expected) const;
  void Expect(TReservedWord word, int code);
  void ExpectEnd();

  TVODSelectStatement ParseSelect();
  TVODInsertStatement ParseInsert();
  std::string ParseTableName(int code);

  TVODExprNodePtr ParseCondition();
  TVODExprNodePtr ParseAndTerm();
  TVODExprNodePtr ParseNotFactor();
  TVODExprNodePtr ParseTest();
  TVODExprNodePtr ParsePredicate();
  TVODExprNodePtr ParseValue();
  TVODExprNodePtr ParseTerm();
  TVODExprNodePtr ParseFactor();
  TVODExprNodePtr ParsePrimary();
  TVODExprNodePtr ParseNumber(bool negative);
  bool CanStartValue() const;
  bool CanStartCondition() const;
  TVODDataOperator ComparisonOperator() const;
  // Gives a new node its depth, refusing one beyond the limit.
  TVODExprNodePtr Deepen(TVODExprNodePtr node, int childDepth);
  // Guards the recursion of nested parentheses and prefixes.
  class Nesting;

  const TVODTokenList& FTokens;
  size_t FPos = 0;
  bool FCaseInsensitive;
  bool FPrefixCompare;
  int FNesting = 0;
  // What a missing value is reported as, by context.
  int FValueErrorCode = 30066;
  std::string_view FValueError = kBooleanExpected;
};

}  // namespace vod::sql
