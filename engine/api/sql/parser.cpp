/*
 * Turns one command's token list into statement or expression trees by recursive descent over a
 * single index, FPos, which is rewound only to undo a comparison operator or to point an error at
 * the first word. ParseStatement dispatches on the first reserved word to ParseSelect or
 * ParseInsert, while ParseWholeCondition and ParseWholeValue read a whole command as one condition
 * or one value; each successful path ends in ExpectEnd. Conditions descend OR, AND, NOT, IS test,
 * predicate, and values descend + and -, * and /, sign, primary, with a parenthesised primary
 * re-entering the condition level. Two limits bound the trees: the Nesting guard counts open
 * parentheses, signs and NOTs in FNesting, and Deepen caps the depth recorded in every node. Each
 * entry point sets FValueErrorCode and FValueError first, so a missing value is reported with the
 * message of its context.
 */
#include "engine/api/sql/parser.h"

#include <charconv>
#include <limits>

#include "platform/codepage.h"

namespace vod::sql {
namespace {

// Deeper operator chains than this would make evaluation recurse too far.
constexpr int kMaxTreeDepth = 1000;

// Operator symbols that arrive as tktString tokens; IsIdentifier and CanStartValue use this to
// tell them from plain words.
bool IsOperatorText(std::string_view text) {
  return text == "-" || text == "+" || text == "*" || text == "/" || text == "=" || text == "<" ||
         text == ">" || text == "<=" || text == ">=" || text == "<>" || text == "||";
}

// A word usable as a field, alias or column name: a non-operator string or a bracketed name.
// Quoted strings do not count here, so callers that also accept them test for tktQuotedString
// themselves.
bool IsIdentifier(const TVODToken& t) {
  return (t.TokenType == tktString && !IsOperatorText(t.Text)) ||
         t.TokenType == tktBracketedString;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    // Lead bytes C2 to DF take one continuation byte, E0 to EF two, and F0 to F4 three; any other
    // byte of 0x80 or above fails at once. For example, é as C3 A9 gives extra 1, and A9 masked
    // with C0 is 80.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    // A lead byte needing more bytes than remain is refused; e.g. a lone final C3 in a one-byte
    // string gives 0 + 1 >= 1.
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// A quoted literal: Unicode text, narrowed to single-byte text when nothing is lost. The text
// of a statement is UTF-8 when it decodes as such, otherwise single-byte text already.
TVODVariant TextLiteral(const std::string& text) {
  TVODVariant v;
  bool ascii = true;
  for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  // Pure ASCII is stored as it is, and text that does not decode as UTF-8 is taken to be
  // single-byte text already.
  if (ascii || !IsValidUtf8(text)) {
    v.SetAsAnsiString(text);
    return v;
  }
  v.SetAsWideString(platform::utf8_to_utf16(text));
  // Wide text that fits the single-byte form is narrowed, so mostly-ASCII literals with a few
  // accented letters may still end up single-byte.
  v.TryToReduceWideStringToAnsiString();
  return v;
}

TVODExprNodePtr MakeConst(TVODVariant value) {
  return std::make_unique<TVODExprNodeConst>(std::move(value));
}

// True only for a constant node holding null, as the word NULL parses to; a field or expression
// that yields null at run time does not count.
bool IsNullConst(const TVODExprNode& node) {
  const auto* c = dynamic_cast<const TVODExprNodeConst*>(&node);
  return c != nullptr && c->Value().GetIsNull();
}

}  // namespace

class TVODSQLParser::Nesting {
 public:
  explicit Nesting(TVODSQLParser& parser) : FParser(parser) {
    // With 200 allowed, the 201st live guard fails. The count is put back first because a
    // constructor that throws never reaches its destructor.
    if (++FParser.FNesting > kMaxExpressionDepth) {
      --FParser.FNesting;
      RaiseAt(kNestingTooDeepCode, kNestingTooDeep,
              FParser.AtEnd() ? FParser.EndPosition() : FParser.Current().Position());
    }
  }
  ~Nesting() { --FParser.FNesting; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  TVODSQLParser& FParser;
};

TVODSQLParser::TVODSQLParser(const TVODTokenList& tokens, bool caseInsensitive, bool prefixCompare)
    : FTokens(tokens), FCaseInsensitive(caseInsensitive), FPrefixCompare(prefixCompare) {}

// Past the end a default token is returned, so look-ahead tests such as Is() need no bounds check
// and simply come out false.
const TVODToken& TVODSQLParser::Current() const {
  static const TVODToken none;
  return FPos < FTokens.size() ? FTokens[FPos] : none;
}

const TVODToken& TVODSQLParser::Peek(size_t ahead) const {
  static const TVODToken none;
  return FPos + ahead < FTokens.size() ? FTokens[FPos + ahead] : none;
}

TextPosition TVODSQLParser::EndPosition() const {
  if (FTokens.empty()) return {};
  const TVODToken& last = FTokens.back();
  const bool delimited = last.TokenType == tktQuotedString || last.TokenType == tktBracketedString;
  // Gives the column just past the last token, for errors at the end. Quoted and bracketed tokens
  // hold their text without the two delimiters, hence the +2; e.g. 'abc' at column 10 gives column
  // 15.
  return {last.LineNum, last.ColumnNum + static_cast<int32_t>(last.Text.size()) + (delimited ? 2 : 0)};
}

void TVODSQLParser::Fail(int code, std::string_view format) const {
  // Running past the last token always raises 30152 Unexpected end, whatever code the caller
  // passed.
  if (AtEnd()) RaiseAt(30152, kUnexpectedEnd, EndPosition());
  RaiseAt(code, format, Current().Position(), Current().Text);
}

void TVODSQLParser::FailExpected(int code, std::string_view expected) const {
  if (AtEnd()) RaiseAt(30152, kUnexpectedEnd, EndPosition());
  RaiseAt(code, kTokenExpected, Current().Position(), std::string(expected), Current().Text);
}

void TVODSQLParser::Expect(TReservedWord word, int code) {
  // Consumes the word only when it matches; otherwise raises naming the word wanted and the token
  // found.
  if (!Current().Is(word)) FailExpected(code, ReservedWordText(word));
  Next();
}

void TVODSQLParser::ExpectEnd() {
  if (!AtEnd()) RaiseAt(20260, kEndOfCommandExpected, Current().Position(), Current().Text);
}

TVODExprNodePtr TVODSQLParser::Deepen(TVODExprNodePtr node, int childDepth) {
  // Each node built from children is one deeper than its deepest child. Left-leaning chains such
  // as a+b+c grow one level per operator without recursing, so Nesting never sees them and this
  // cap of 1000 is what bounds them.
  if (childDepth + 1 > kMaxTreeDepth)
    RaiseAt(kNestingTooDeepCode, kNestingTooDeep, AtEnd() ? EndPosition() : Current().Position());
  node->SetDepth(childDepth + 1);
  return node;
}

// ---------------------------------------------------------------------------------------------
// Statements

TVODStatement TVODSQLParser::ParseStatement() {
  if (FTokens.empty()) RaiseVOD(30145, kBlankCommand);
  const TVODToken& first = Current();
  // Every statement must open with a reserved word; a plain word raises 30153 naming it.
  if (first.TokenType != tktReservedWord) Fail(30153, kSQLTokenExpected);
  // Kinds recognised by their first tokens but outside the subset are refused by name.
  std::vector<TReservedWord> objects;
  int objectCode = 0;
  switch (first.ReservedWord) {
    case rwSELECT: return ParseSelect();
    case rwINSERT: return ParseInsert();
    // CREATE, DROP and ALTER are checked one word further, and an unknown object keyword raises
    // with that statement kind's own code.
    case rwCREATE: objects = {rwTABLE, rwINDEX, rwUNIQUE}, objectCode = 30147; break;
    case rwDROP: objects = {rwTABLE, rwINDEX}, objectCode = 30149; break;
    case rwALTER: objects = {rwTABLE}, objectCode = 30151; break;
    case rwUPDATE: case rwDELETE: case rwRENAME: case rwTRUNCATE: case rwSTART: case rwCOMMIT:
    case rwROLLBACK:
      // Statement kinds recognised but outside the subset fail at once, naming their first word.
      Fail(30154, kSQLTokenExpected);
    default:
      Fail(30153, kSQLTokenExpected);
  }
  Next();
  bool known = false;
  for (const TReservedWord w : objects) known |= Current().Is(w);
  if (!known) Fail(objectCode, kObjectTypeExpected);
  // A known object keyword still ends in refusal. Rewinding makes the error name the statement's
  // first word, e.g. CREATE in CREATE TABLE t.
  FPos = 0;
  Fail(30154, kSQLTokenExpected);
}

std::string TVODSQLParser::ParseTableName(int code) {
  const TVODToken& t = Current();
  std::string name;
  // Reserved words and quoted strings are accepted as table names, and a parameter supplies the
  // name from its value as single-byte text.
  if (IsIdentifier(t) || t.TokenType == tktQuotedString || t.TokenType == tktReservedWord)
    name = t.Text;
  else if (t.TokenType == tktParameter)
    name = t.ParamValue.GetAsAnsiString();
  else
    Fail(code, kTableNameExpected);
  Next();
  return name;
}

TVODSelectStatement TVODSQLParser::ParseSelect() {
  TVODSelectStatement select;
  Next();
  // ALL is the default and is dropped.
  if (Current().Is(rwALL)) Next();
  // DISTINCT, TOP, INTO, joins, grouping and ordering lie outside the subset.
  if (Current().Is(rwDISTINCT) || Current().Is(rwTOP)) Fail(30154, kSQLTokenExpected);
  // Makes a missing value inside a select item raise the expression message rather than the
  // boolean one.
  FValueErrorCode = 30160;
  FValueError = kExpressionExpected;
  for (int n = 1;; ++n) {
    TVODSelectItem item;
    // A * yields an item with a null Value and an empty name.
    if (Current().IsSymbol("*")) {
      Next();
    } else {
      if (!CanStartValue()) Fail(30160, kExpressionExpected);
      item.Value = ParseValue();
      // n counts every item, * included, so in SELECT *, a+1 the second item is named COLUMN2.
      if (const auto* field = dynamic_cast<const TVODExprNodeField*>(item.Value.get()))
        item.Name = field->FieldName();
      else
        item.Name = "COLUMN" + std::to_string(n);
      if (Current().Is(rwAS)) {
        Next();
        if (!IsIdentifier(Current()) && Current().TokenType != tktQuotedString)
          Fail(30160, kExpressionExpected);
        item.Name = Current().Text;
        Next();
      } else if (IsIdentifier(Current()) || Current().TokenType == tktQuotedString) {
        item.Name = Current().Text;
        Next();
      }
    }
    select.Items.push_back(std::move(item));
    if (Current().TokenType != tktComma) break;
    Next();
  }
  if (Current().Is(rwINTO)) Fail(30154, kSQLTokenExpected);
  Expect(rwFROM, 30184);
  select.TableName = ParseTableName(30180);
  if (Current().Is(rwWHERE)) {
    Next();
    // From WHERE on, a missing value is reported as a missing boolean expression.
    FValueErrorCode = 30066;
    FValueError = kBooleanExpected;
    // The comparison settings are copied onto the expression as well as into its comparison nodes.
    auto where = std::make_unique<TVODExpression>(ParseCondition());
    where->CaseInsensitive = FCaseInsensitive;
    where->PrefixCompare = FPrefixCompare;
    select.Where = std::move(where);
  }
  ExpectEnd();
  return select;
}

TVODInsertStatement TVODSQLParser::ParseInsert() {
  TVODInsertStatement insert;
  Next();
  Expect(rwINTO, 30206);
  // MEMORY is accepted and ignored.
  if (Current().Is(rwMEMORY)) Next();
  insert.TableName = ParseTableName(30181);
  if (Current().TokenType == tktDot) {
    // database.table: the database is the query's own.
    Next();
    insert.TableName = ParseTableName(30182);
  }
  // The password must be a quoted string; its text is skipped and kept nowhere.
  if (Current().Is(rwPASSWORD)) {
    Next();
    if (Current().TokenType != tktQuotedString) FailExpected(30184, "password");
    Next();
  }
  if (Current().TokenType == tktLeftParenthesis) {
    for (;;) {
      Next();
      const TVODToken& name = Current();
      // Reserved words are allowed as column names here.
      if (!IsIdentifier(name) && name.TokenType != tktQuotedString &&
          name.TokenType != tktReservedWord)
        Fail(2156, kFieldNameExpected);
      insert.Columns.push_back(name.Text);
      Next();
      // continue returns to the Next at the loop top, which steps over the comma.
      if (Current().TokenType == tktComma) continue;
      if (Current().TokenType != tktRightParenthesis) Fail(30212, kParenOrCommaExpected);
      Next();
      break;
    }
  }
  if (Current().Is(rwSELECT)) Fail(30154, kSQLTokenExpected);
  Expect(rwVALUES, 30184);
  FValueErrorCode = 30357;
  FValueError = kErrorParsingParameter;
  for (;;) {
    if (Current().TokenType != tktLeftParenthesis) Fail(30214, kLeftParenExpected);
    // The row's '(' position is kept for the count error below and stored in RowPositions.
    const TextPosition at = Current().Position();
    Next();
    std::vector<TVODExprNodePtr> values;
    for (;;) {
      if (!CanStartValue()) Fail(30357, kErrorParsingParameter);
      values.push_back(ParseValue());
      if (Current().TokenType == tktComma) {
        Next();
        continue;
      }
      if (Current().TokenType != tktRightParenthesis) Fail(30212, kParenOrCommaExpected);
      Next();
      break;
    }
    // Counts are checked only against an explicit column list; e.g. (a, b) VALUES (1, 2, 3) raises
    // 20259 with 2 <> 3 at that row's '('.
    if (!insert.Columns.empty() && values.size() != insert.Columns.size())
      RaiseAt(20259, kValueCountMismatch, at, static_cast<int>(insert.Columns.size()),
              static_cast<int>(values.size()));
    insert.Rows.push_back(std::move(values));
    insert.RowPositions.push_back(at);
    if (Current().TokenType != tktComma) break;
    Next();
  }
  ExpectEnd();
  return insert;
}

std::unique_ptr<TVODExpression> TVODSQLParser::ParseWholeCondition() {
  // Each entry point raises the blank-command message with its own code: 30145 for statements,
  // 30119 here, 30146 for values.
  if (FTokens.empty()) RaiseVOD(30119, kBlankCommand);
  FValueErrorCode = 30066;
  FValueError = kBooleanExpected;
  auto expression = std::make_unique<TVODExpression>(ParseCondition());
  // Words left after the condition, e.g. a stray ')', raise 20260 before the settings are copied.
  ExpectEnd();
  expression->CaseInsensitive = FCaseInsensitive;
  expression->PrefixCompare = FPrefixCompare;
  return expression;
}

TVODExprNodePtr TVODSQLParser::ParseWholeValue() {
  if (FTokens.empty()) RaiseVOD(30146, kBlankCommand);
  FValueErrorCode = 30160;
  FValueError = kExpressionExpected;
  TVODExprNodePtr value = ParseValue();
  ExpectEnd();
  return value;
}

// ---------------------------------------------------------------------------------------------
// Conditions

bool TVODSQLParser::CanStartValue() const {
  const TVODToken& t = Current();
  // Decides without consuming whether a value can start here, so callers can raise a message
  // fitting their context instead of failing deeper down.
  switch (t.TokenType) {
    case tktInt:
    case tktFloat:
    case tktQuotedString:
    case tktBracketedString:
    case tktParameter:
    case tktLeftParenthesis:
      return true;
    case tktString:
      // A non-operator string is an identifier; of the operators, only a sign may start a value.
      return !IsOperatorText(t.Text) || t.Text == "-" || t.Text == "+";
    case tktReservedWord:
      switch (t.ReservedWord) {
        // Only constant-like words start a value; NOT and EXISTS are handled by CanStartCondition.
        case rwNULL: case rwTRUE: case rwFALSE: case rwCURRENT_DATE: case rwCURRENT_TIME:
        case rwCURRENT_TIMESTAMP: case rwNOW: case rwSYSDATE:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool TVODSQLParser::CanStartCondition() const {
  // EXISTS is admitted here only so ParsePredicate can refuse it by name rather than with a
  // generic boolean error.
  return CanStartValue() || Current().Is(rwNOT) || Current().Is(rwEXISTS);
}

TVODExprNodePtr TVODSQLParser::ParseCondition() {
  if (!CanStartCondition()) Fail(30066, kBooleanExpected);
  TVODExprNodePtr first = ParseAndTerm();
  // A single term is returned unwrapped. Otherwise all OR operands go into one flat node, so a OR
  // b OR c is one node with three children, only one level deeper than its deepest child.
  if (!Current().Is(rwOR)) return first;
  int depth = first->Depth();
  std::vector<TVODExprNodePtr> terms;
  terms.push_back(std::move(first));
  while (Current().Is(rwOR)) {
    Next();
    if (!CanStartCondition()) Fail(30069, kBooleanExpected);
    terms.push_back(ParseAndTerm());
    depth = std::max(depth, terms.back()->Depth());
  }
  return Deepen(std::make_unique<TVODExprNodeBoolean>(TVODExprNodeBoolean::bkOr, std::move(terms)),
                depth);
}

TVODExprNodePtr TVODSQLParser::ParseAndTerm() {
  TVODExprNodePtr first = ParseNotFactor();
  // AND chains flatten the same way as OR; AND binds tighter because each OR operand is a whole
  // AND chain.
  if (!Current().Is(rwAND)) return first;
  int depth = first->Depth();
  std::vector<TVODExprNodePtr> terms;
  terms.push_back(std::move(first));
  while (Current().Is(rwAND)) {
    Next();
    if (!CanStartCondition()) Fail(30070, kBooleanExpected);
    terms.push_back(ParseNotFactor());
    depth = std::max(depth, terms.back()->Depth());
  }
  return Deepen(std::make_unique<TVODExprNodeBoolean>(TVODExprNodeBoolean::bkAnd, std::move(terms)),
                depth);
}

TVODExprNodePtr TVODSQLParser::ParseNotFactor() {
  // Each NOT recurses for the next, so NOT NOT x nests twice and both count toward the 200 limit.
  if (!Current().Is(rwNOT)) return ParseTest();
  const Nesting nesting(*this);
  Next();
  if (!CanStartCondition()) Fail(30066, kBooleanExpected);
  std::vector<TVODExprNodePtr> child;
  child.push_back(ParseNotFactor());
  const int depth = child.back()->Depth();
  return Deepen(std::make_unique<TVODExprNodeBoolean>(TVODExprNodeBoolean::bkNot, std::move(child)),
                depth);
}

TVODExprNodePtr TVODSQLParser::ParseTest() {
  TVODExprNodePtr primary = ParsePredicate();
  // IS NULL and IS NOT NULL are already consumed by ParsePredicate, so an IS reaching here must be
  // followed by TRUE, FALSE or UNKNOWN, optionally after NOT.
  if (!Current().Is(rwIS)) return primary;
  Next();
  const bool negated = Current().Is(rwNOT);
  if (negated) Next();
  TVODExprNodeBoolean::Kind kind;
  if (Current().Is(rwTRUE)) kind = TVODExprNodeBoolean::bkIsTrue;
  else if (Current().Is(rwFALSE)) kind = TVODExprNodeBoolean::bkIsFalse;
  else if (Current().Is(rwUNKNOWN)) kind = TVODExprNodeBoolean::bkIsUnknown;
  else FailExpected(30067, "TRUE, FALSE or UNKNOWN");
  Next();
  const int depth = primary->Depth();
  std::vector<TVODExprNodePtr> child;
  child.push_back(std::move(primary));
  // NOT is kept as a flag on the test node rather than as a separate NOT node.
  return Deepen(std::make_unique<TVODExprNodeBoolean>(kind, std::move(child), negated), depth);
}

TVODDataOperator TVODSQLParser::ComparisonOperator() const {
  const TVODToken& t = Current();
  // Only string tokens can be comparison operators; anything else gives doNone and is left
  // unconsumed.
  if (t.TokenType != tktString) return doNone;
  if (t.Text == "=") return doEQ;
  if (t.Text == "<>") return doNE;
  if (t.Text == ">") return doGT;
  if (t.Text == "<") return doLT;
  if (t.Text == ">=") return doGE;
  if (t.Text == "<=") return doLE;
  return doNone;
}

TVODExprNodePtr TVODSQLParser::ParsePredicate() {
  // Subqueries (EXISTS, ALL, ANY, SOME, IN (SELECT ...)) lie outside the subset.
  if (Current().Is(rwEXISTS)) Fail(30154, kSQLTokenExpected);
  // Reports a missing value with the context's message, e.g. kBooleanExpected in WHERE.
  if (!CanStartValue()) Fail(FValueErrorCode, FValueError);
  TVODExprNodePtr left = ParseValue();

  if (const TVODDataOperator op = ComparisonOperator(); op != doNone) {
    const size_t at = FPos;
    Next();
    if (Current().Is(rwALL) || Current().Is(rwANY) || Current().Is(rwSOME))
      Fail(30154, kSQLTokenExpected);
    // For example, in a = ) the '=' is given back, so the caller's next check, such as ExpectEnd,
    // names the '=' itself.
    if (!CanStartValue()) {
      // Not a comparison after all: the value stands alone and the operator is left over.
      FPos = at;
      return left;
    }
    TVODExprNodePtr right = ParseValue();
    const int depth = std::max(left->Depth(), right->Depth());
    const bool leftField = dynamic_cast<const TVODExprNodeField*>(left.get()) != nullptr;
    const bool rightField = dynamic_cast<const TVODExprNodeField*>(right.get()) != nullptr;
    // A field compared with a NULL constant becomes a null test: NAME = NULL gives IS NULL and
    // NULL <> NAME gives IS NOT NULL. NULL compared with a constant or an expression stays a
    // comparison.
    if ((op == doEQ || op == doNE) && ((leftField && IsNullConst(*right)) ||
                                       (rightField && IsNullConst(*left)))) {
      std::vector<TVODExprNodePtr> child;
      child.push_back(leftField ? std::move(left) : std::move(right));
      return Deepen(std::make_unique<TVODExprNodeBoolean>(
                        op == doEQ ? TVODExprNodeBoolean::bkIsNull : TVODExprNodeBoolean::bkIsNotNull,
                        std::move(child)),
                    depth);
    }
    // The comparison carries the parser's prefix and case settings.
    return Deepen(std::make_unique<TVODExprNodeComparison>(op, std::move(left), std::move(right),
                                                           FPrefixCompare, FCaseInsensitive),
                  depth);
  }

  // NOT is consumed only when LIKE, BETWEEN or IN follows it; any other NOT after a value is left
  // unconsumed.
  const bool negated = Current().Is(rwNOT) &&
                       (Peek().Is(rwLIKE) || Peek().Is(rwBETWEEN) || Peek().Is(rwIN));
  if (negated) Next();
  // operands starts with the left value; each operand() call appends one more value and raises
  // depth to the deepest so far.
  std::vector<TVODExprNodePtr> operands;
  int depth = left->Depth();
  operands.push_back(std::move(left));
  const auto operand = [&] {
    if (!CanStartValue()) Fail(30160, kExpressionExpected);
    operands.push_back(ParseValue());
    depth = std::max(depth, operands.back()->Depth());
  };
  const auto predicate = [&](TVODDataOperator op) {
    return Deepen(std::make_unique<TVODExprNodePredicate>(op, std::move(operands), FCaseInsensitive),
                  depth);
  };
  if (Current().Is(rwLIKE)) {
    Next();
    operand();
    // An ESCAPE clause is refused.
    if (Current().Is(rwESCAPE)) Fail(30154, kSQLTokenExpected);
    return predicate(negated ? doNOTLIKE : doLIKE);
  }
  if (Current().Is(rwBETWEEN)) {
    Next();
    operand();
    // The AND of BETWEEN is taken here, before ParseAndTerm sees it, so a BETWEEN 1 AND 5 AND b
    // groups as (a BETWEEN 1 AND 5) AND b.
    Expect(rwAND, 30184);
    operand();
    return predicate(negated ? doNOTBETWEEN : doBETWEEN);
  }
  if (Current().Is(rwIN)) {
    Next();
    // The IN list needs parentheses and at least one value; a subquery in it is refused.
    if (Current().TokenType != tktLeftParenthesis) Fail(30214, kLeftParenExpected);
    Next();
    if (Current().Is(rwSELECT)) Fail(30154, kSQLTokenExpected);
    for (;;) {
      operand();
      if (Current().TokenType == tktComma) {
        Next();
        continue;
      }
      if (Current().TokenType != tktRightParenthesis) Fail(30212, kParenOrCommaExpected);
      Next();
      break;
    }
    return predicate(negated ? doNOTIN : doIN);
  }
  // No predicate keyword followed, so the left value is taken back out of operands.
  TVODExprNodePtr value = std::move(operands.front());
  // IS NULL and IS NOT NULL are recognised by look-ahead before consuming anything; IS TRUE and
  // similar are left for ParseTest.
  if (Current().Is(rwIS) && (Peek().Is(rwNULL) || (Peek().Is(rwNOT) && Peek(2).Is(rwNULL)))) {
    Next();
    const bool isNot = Current().Is(rwNOT);
    Next();
    if (isNot) Next();
    std::vector<TVODExprNodePtr> child;
    child.push_back(std::move(value));
    return Deepen(std::make_unique<TVODExprNodeBoolean>(
                      isNot ? TVODExprNodeBoolean::bkIsNotNull : TVODExprNodeBoolean::bkIsNull,
                      std::move(child)),
                  depth);
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Values

TVODExprNodePtr TVODSQLParser::ParseValue() {
  // Left-associative: 10 - 4 - 3 folds each new term into left, building (10 - 4) - 3 = 3.
  // ParseTerm binds * and / tighter.
  TVODExprNodePtr left = ParseTerm();
  while (Current().IsSymbol("+") || Current().IsSymbol("-")) {
    const TVODDataOperator op = Current().Text == "+" ? doADD : doSUB;
    Next();
    // A trailing operator with nothing after it raises the expression message, naming the token
    // found or the end.
    if (!CanStartValue()) Fail(30160, kExpressionExpected);
    TVODExprNodePtr right = ParseTerm();
    const int depth = std::max(left->Depth(), right->Depth());
    left = Deepen(std::make_unique<TVODExprNodeArithmetic>(op, std::move(left), std::move(right)),
                  depth);
  }
  return left;
}

TVODExprNodePtr TVODSQLParser::ParseTerm() {
  TVODExprNodePtr left = ParseFactor();
  // Same folding as ParseValue: 8 / 4 / 2 builds (8 / 4) / 2 = 1.
  while (Current().IsSymbol("*") || Current().IsSymbol("/")) {
    const TVODDataOperator op = Current().Text == "*" ? doMUL : doDIV;
    Next();
    if (!CanStartValue()) Fail(30160, kExpressionExpected);
    TVODExprNodePtr right = ParseFactor();
    const int depth = std::max(left->Depth(), right->Depth());
    left = Deepen(std::make_unique<TVODExprNodeArithmetic>(op, std::move(left), std::move(right)),
                  depth);
  }
  return left;
}

TVODExprNodePtr TVODSQLParser::ParseFactor() {
  if (!Current().IsSymbol("-") && !Current().IsSymbol("+")) return ParsePrimary();
  const Nesting nesting(*this);
  const bool negative = Current().Text == "-";
  Next();
  // A sign directly before a number folds into the literal, which lets -9223372036854775808 parse
  // as one constant even though its magnitude alone is out of range.
  if (Current().TokenType == tktInt || Current().TokenType == tktFloat)
    return ParseNumber(negative);
  if (!CanStartValue()) Fail(30160, kExpressionExpected);
  TVODExprNodePtr operand = ParseFactor();
  const int depth = operand->Depth();
  // Other operands get a unary node, SUB or ADD with a null right side; repeated signs such as - -
  // x recurse and count toward the nesting limit.
  return Deepen(std::make_unique<TVODExprNodeArithmetic>(negative ? doSUB : doADD,
                                                         std::move(operand), nullptr),
                depth);
}

TVODExprNodePtr TVODSQLParser::ParseNumber(bool negative) {
  const TVODToken& t = Current();
  TVODVariant value;
  if (t.TokenType == tktInt) {
    uint64_t magnitude = 0;
    // Digits are read unsigned, so the magnitude of the most negative 64-bit value, one above the
    // 64-bit maximum, still fits.
    const auto [end, ec] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), magnitude);
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    // Leftover characters, overflow of uint64 and magnitudes past the limit all raise; the message
    // shows the literal with its sign.
    if (ec != std::errc() || end != t.Text.data() + t.Text.size() || magnitude > limit)
      RaiseAt(kIntegerTooLargeCode, kIntegerTooLarge, t.Position(),
              (negative ? "-" : "") + t.Text);
    // Below 2147483647 in magnitude the literal is a 32-bit integer.
    if (magnitude < 2147483647u) {
      // The test is strict, so 2147483647 itself is stored as 64-bit; e.g. -5 becomes the 32-bit
      // integer -5.
      const auto v = static_cast<int32_t>(magnitude);
      value.SetAsInteger(negative ? -v : v);
    } else {
      // Negating in unsigned arithmetic avoids negating a signed value that may not fit;
      // 9223372036854775808 with a minus gives the 64-bit minimum.
      value.SetAsInt64(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
    }
  } else {
    double v = 0;
    const auto [end, ec] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), v);
    if (ec != std::errc() || end != t.Text.data() + t.Text.size())
      RaiseAt(30062, kInvalidNumeric, t.Position(), t.Text);
    value.SetAsDouble(negative ? -v : v);
  }
  Next();
  return MakeConst(std::move(value));
}

TVODExprNodePtr TVODSQLParser::ParsePrimary() {
  const TVODToken& t = Current();
  switch (t.TokenType) {
    case tktInt:
    case tktFloat:
      return ParseNumber(false);
    case tktQuotedString: {
      // Quoted text goes through TextLiteral, so it may become single-byte or wide text.
      TVODExprNodePtr node = MakeConst(TextLiteral(t.Text));
      Next();
      return node;
    }
    case tktParameter: {
      // A parameter becomes a constant holding the token's bound value.
      TVODExprNodePtr node = MakeConst(t.ParamValue);
      Next();
      return node;
    }
    case tktLeftParenthesis: {
      const Nesting nesting(*this);
      Next();
      // Parentheses hold a whole condition, so both (a + 1) * 2 and (a = 1 OR b = 2) parse here;
      // the guard counts each open pair.
      TVODExprNodePtr inner = ParseCondition();
      if (Current().TokenType != tktRightParenthesis) FailExpected(30184, ")");
      Next();
      return inner;
    }
    case tktReservedWord: {
      TVODExprNodePtr node;
      switch (t.ReservedWord) {
        case rwNULL: node = MakeConst(TVODVariant()); break;
        case rwTRUE: node = MakeConst(Logical(true)); break;
        case rwFALSE: node = MakeConst(Logical(false)); break;
        case rwCURRENT_DATE: node = std::make_unique<TVODExprNodeNow>(bftDate); break;
        case rwCURRENT_TIME: node = std::make_unique<TVODExprNodeNow>(bftTime); break;
        case rwCURRENT_TIMESTAMP:
        case rwNOW:
        case rwSYSDATE: node = std::make_unique<TVODExprNodeNow>(bftDateTime); break;
        // Any other reserved word raises the context's missing-value message.
        default: Fail(FValueErrorCode, FValueError);
      }
      Next();
      // Date and time words accept an optional empty pair of parentheses, as in NOW(); a '(' not
      // directly followed by ')' is left unconsumed.
      if (dynamic_cast<TVODExprNodeNow*>(node.get()) != nullptr &&
          Current().TokenType == tktLeftParenthesis && Peek().TokenType == tktRightParenthesis) {
        Next();
        Next();
      }
      return node;
    }
    default:
      break;
  }
  if (!IsIdentifier(t)) Fail(FValueErrorCode, FValueError);
  // Functions lie outside the subset.
  if (t.TokenType == tktString && Peek().TokenType == tktLeftParenthesis)
    Fail(30153, kSQLTokenExpected);
  std::string table, field = t.Text;
  Next();
  // A dot followed by another identifier makes a qualified name, table first and field second; a
  // dot followed by anything else is left unconsumed.
  if (Current().TokenType == tktDot && IsIdentifier(Peek())) {
    Next();
    table = std::move(field);
    field = Current().Text;
    Next();
  }
  return std::make_unique<TVODExprNodeField>(std::move(table), std::move(field));
}

}  // namespace vod::sql
