#include "engine/api/sql/filter.h"

#include "engine/api/sql/cursor_access.h"
#include "engine/api/sql/expression_filter.h"
#include "engine/api/sql/lexer.h"
#include "engine/api/sql/parser.h"

namespace vod {

void ActivateCursorFilter(TVODLocalCursor& cursor, std::string_view text, bool caseInsensitive,
                          bool partialCompare) {
  // Parameters are not allowed in filters.
  const sql::TVODLexer lexer(text);
  const auto& commands = lexer.Commands();
  if (commands.empty() || commands.front().empty()) RaiseVOD(30119, sql::kBlankCommand);
  if (commands.size() > 1) {
    // A second command would be silently dropped: refuse it like any word left over.
    const sql::TVODToken& extra = commands[1].empty() ? commands.front().back() : commands[1].front();
    sql::RaiseAt(20260, sql::kEndOfCommandExpected, extra.Position(), extra.Text);
  }
  sql::TVODSQLParser parser(commands.front(), caseInsensitive, partialCompare);
  std::unique_ptr<sql::TVODExpression> condition = parser.ParseWholeCondition();
  condition->Bind(cursor);
  cursor.ActivateFilters(std::make_unique<sql::TVODExpressionFilter>(std::move(condition), cursor));
}

}  // namespace vod
