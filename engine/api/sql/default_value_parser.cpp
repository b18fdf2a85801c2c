#include "engine/api/sql/default_value_parser.h"

#include "engine/api/sql/lexer.h"
#include "engine/api/sql/parser.h"

namespace vod {
namespace {

class DefaultValueExpression : public TVODDefaultValueExpression {
 public:
  explicit DefaultValueExpression(sql::TVODExprNodePtr root) : FRoot(std::move(root)) {}
  TVODVariant Evaluate() const override { return FRoot->Evaluate(sql::TVODRow{}); }

 private:
  sql::TVODExprNodePtr FRoot;
};

}  // namespace

std::unique_ptr<TVODDefaultValueExpression> TVODSQLDefaultValueParser::Parse(
    std::string_view text) const {
  try {
    const sql::TVODLexer lexer(text);
    if (lexer.Commands().size() != 1) return nullptr;
    sql::TVODExprNodePtr root = sql::TVODSQLParser(lexer.Commands().front(), false, false).ParseWholeValue();
    // Only a per-row function makes a default an expression: "01" or "1-2" stay the text they
    // are, and a default cannot read fields.
    if (!root->IsPerRow() || root->ReadsFields()) return nullptr;
    return std::make_unique<DefaultValueExpression>(std::move(root));
  } catch (const EVODException&) {
    // Not an expression of the language: the default is its literal text.
    return nullptr;
  }
}

const TVODSQLDefaultValueParser& SQLDefaultValueParser() {
  static const TVODSQLDefaultValueParser parser;
  return parser;
}

}  // namespace vod
