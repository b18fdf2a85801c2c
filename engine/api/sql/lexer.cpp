/*
 * Cuts SQL text into commands of tokens in one left-to-right pass started by the constructor. Run
 * skips blanks and comments, picks a Read helper from each token's first character, and closes a
 * command at each ";" through EndCommand. Advance is the only thing that moves the position, so
 * line and column stay in step with it, and Start stamps each token with the position of its first
 * character. Parenthesis depth and the last "(" are kept per command and checked when it ends.
 * Words are matched against the keyword table regardless of case.
 */
#include "engine/api/sql/lexer.h"

#include <array>
#include <cctype>
#include <unordered_map>

namespace vod::sql {
namespace {

#define TVOD_SQL_KEYWORD_TEXT(id, text) text,
// Index 0 stays empty so that each keyword's place in the array equals its TReservedWord value,
// which both the lookup table and ReservedWordText rely on.
constexpr std::array<std::string_view, 293> kKeywordTexts = {"",
                                                              TVOD_SQL_KEYWORDS(TVOD_SQL_KEYWORD_TEXT)};
#undef TVOD_SQL_KEYWORD_TEXT

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Characters that end a word or number and make a token of their own.
bool IsBreaking(char c) {
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',': case '/': case '*': case ':':
    case '?': case '|': case ';': case '\'': case '"': case '[': case '`':
      return true;
    default:
      return IsSeparator(c);
  }
}
bool IsOperatorChar(char c) {
  switch (c) {
    case '>': case '<': case '=': case '/': case '*': case '|': case '+': case '-':
      return true;
    default:
      return false;
  }
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

TReservedWord FindReservedWord(std::string_view word) {
  static const std::unordered_map<std::string_view, TReservedWord> table = [] {
    std::unordered_map<std::string_view, TReservedWord> t;
    for (size_t i = 1; i < kKeywordTexts.size(); ++i)
      t.emplace(kKeywordTexts[i], static_cast<TReservedWord>(i));
    return t;
  }();
  // Empty words and words over 32 characters give rwNone without making the uppercase copy; others
  // are looked up uppercased, so "where" and "Where" give the same result.
  if (word.empty() || word.size() > 32) return rwNone;
  const auto it = table.find(Upper(word));
  return it == table.end() ? rwNone : it->second;
}

std::string_view ReservedWordText(TReservedWord word) {
  return word < kKeywordTexts.size() ? kKeywordTexts[word] : std::string_view{};
}

TVODLexer::TVODLexer(std::string_view text, TVODParameterLookup parameters)
    : FText(text), FParameters(std::move(parameters)) {
  Run();
}

void TVODLexer::Advance(size_t count) {
  // Stops at the end of the text even when count is larger, so callers may step past a closing
  // character that is not there.
  for (; count > 0 && FPos < FText.size(); --count, ++FPos) {
    if (FText[FPos] == '\n') {
      ++FLine;
      FColumn = 1;
    } else {
      ++FColumn;
    }
  }
}

TVODToken TVODLexer::Start(TTokenType type) const {
  TVODToken token;
  token.TokenType = type;
  token.LineNum = FLine;
  token.ColumnNum = FColumn;
  return token;
}

void TVODLexer::Add(TVODToken token) {
  FCurrent.push_back(std::move(token));
}

void TVODLexer::EndCommand() {
  // A "(" still open at the end of a command is reported at the most recent "(" seen.
  if (FDepth > 0) RaiseAt(30059, kMissingParenthesis, FLastOpen);
  FCommands.push_back(std::move(FCurrent));
  FCurrent.clear();
  FDepth = 0;
}

void TVODLexer::SkipSeparatorsAndComments() {
  for (;;) {
    if (AtEnd()) return;
    const char c = At();
    if (IsSeparator(c)) {
      Advance();
    } else if (c == '-' && At(1) == '-') {
      while (!AtEnd() && At() != '\n') Advance();
    } else if (c == '/' && At(1) == '*') {
      Advance(2);
      while (!AtEnd() && !(At() == '*' && At(1) == '/')) Advance();
      // An unterminated block comment runs to the end of the text; Advance(2) then stops at the
      // end without an error.
      Advance(2);
    } else {
      return;
    }
  }
}

void TVODLexer::Run() {
  // Records whether the last thing read was ";", so that the empty tail after it is not taken for
  // another command.
  bool sawSeparator = false;
  for (;;) {
    SkipSeparatorsAndComments();
    if (AtEnd()) break;
    const char c = At();
    if (c == ';') {
      Advance();
      EndCommand();
      sawSeparator = true;
      continue;
    }
    sawSeparator = false;
    if (c == '\'' || c == '"') {
      // Single and double quotes both give a quoted string closed by the same character it opened
      // with.
      ReadQuoted(c, tktQuotedString);
    } else if (c == '[') {
      ReadQuoted(']', tktBracketedString);
    } else if (c == '`') {
      ReadBackquoted();
    } else if (c == '(') {
      TVODToken t = Start(tktLeftParenthesis);
      t.Text = "(";
      FLastOpen = t.Position();
      ++FDepth;
      Add(std::move(t));
      Advance();
    } else if (c == ')') {
      TVODToken t = Start(tktRightParenthesis);
      t.Text = ")";
      // A ")" with no open "(" in the current command raises at once, at the ")" itself.
      if (--FDepth < 0) RaiseAt(30060, kUnexpectedParenthesis, t.Position());
      Add(std::move(t));
      Advance();
    } else if (c == ',') {
      TVODToken t = Start(tktComma);
      t.Text = ",";
      Add(std::move(t));
      Advance();
    } else if (IsDigit(c) || (c == '.' && IsDigit(At(1)))) {
      ReadNumber();
    } else if (c == '.') {
      TVODToken t = Start(tktDot);
      t.Text = ".";
      Add(std::move(t));
      Advance();
    } else if (IsOperatorChar(c)) {
      ReadOperator();
    } else {
      ReadWord();
    }
  }
  // The tail after a final ";" is no command; a text without tokens has none.
  if (!FCurrent.empty() || (!sawSeparator && !FCommands.empty())) EndCommand();
  else if (FDepth > 0) RaiseAt(30059, kMissingParenthesis, FLastOpen);
}

void TVODLexer::ReadQuoted(char close, TTokenType type) {
  TVODToken t = Start(type);
  Advance();
  for (;;) {
    if (AtEnd()) RaiseAt(30061, kUnterminatedString, t.Position());
    const char c = At();
    if (c == close) {
      // Two closing characters in a row stand for one literal character: 'it''s' reads as it's,
      // and [a]]b] as a]b.
      if (At(1) == close) {
        t.Text += close;
        Advance(2);
        continue;
      }
      Advance();
      break;
    }
    t.Text += c;
    Advance();
  }
  Add(std::move(t));
}

void TVODLexer::ReadBackquoted() {
  TVODToken t = Start(tktString);
  Advance();
  for (;;) {
    if (AtEnd()) RaiseAt(30061, kUnterminatedString, t.Position());
    char c = At();
    if (c == '`') {
      Advance();
      break;
    }
    // A backslash takes the next character literally, so a back quote can be part of the name; a
    // backslash as the last character is an unterminated string.
    if (c == '\\') {
      Advance();
      if (AtEnd()) RaiseAt(30061, kUnterminatedString, t.Position());
      c = At();
    }
    t.Text += c;
    Advance();
  }
  // A back-quoted name is never a keyword.
  Add(std::move(t));
}

void TVODLexer::ReadNumber() {
  TVODToken t = Start(tktInt);
  bool isFloat = false;
  while (!AtEnd()) {
    const char c = At();
    // A sign is part of the number only right after "e" or "E", as in 1e-5; any other "+" or "-"
    // ends the number.
    const bool afterExponent = !t.Text.empty() && (t.Text.back() == 'e' || t.Text.back() == 'E');
    if (IsDigit(c) || c == '.') {
      isFloat |= c == '.';
    } else if (c == 'e' || c == 'E') {
      isFloat = true;
    } else if ((c == '+' || c == '-') && afterExponent) {
    } else if (IsBreaking(c) || c == '+' || c == '-') {
      break;
    } else {
      // A character that is neither a digit nor a breaking one, as the "a" in 12ab, raises at that
      // character's position.
      RaiseAt(30062, kInvalidNumeric, TextPosition{FLine, FColumn}, std::string(1, c));
    }
    t.Text += c;
    Advance();
  }
  if (isFloat) t.TokenType = tktFloat;
  Add(std::move(t));
}

void TVODLexer::ReadOperator() {
  TVODToken t = Start(tktString);
  const char c = At();
  t.Text = c;
  Advance();
  const char n = At();
  // Only <=, <>, >= and || join two characters; any other operator character is a token of its
  // own. At() gives '\0' at the end, so no end check is needed.
  if ((c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '=') || (c == '|' && n == '|')) {
    t.Text += n;
    Advance();
  }
  Add(std::move(t));
}

void TVODLexer::ReadWord() {
  TVODToken t = Start(tktString);
  const char first = At();
  // ":" and "?" start a parameter only when a lookup was given; without one they begin an ordinary
  // word.
  const bool parameter = (first == ':' || first == '?') && FParameters;
  t.Text = first;
  Advance();
  // ReadQuoted appends a token of its own; its text is taken as the parameter name and that token
  // removed again, so only the parameter token remains.
  if (parameter && first == ':' && (At() == '\'' || At() == '"' || At() == '[')) {
    // A quoted parameter name.
    ReadQuoted(At() == '[' ? ']' : At(), tktQuotedString);
    t.Text = FCurrent.back().Text;
    FCurrent.pop_back();
  } else {
    // Words also stop at ".", "+" and "-", so t.name and a-b each give three tokens.
    while (!AtEnd() && !IsBreaking(At()) && At() != '.' && At() != '+' && At() != '-') {
      t.Text += At();
      Advance();
    }
    if (parameter) t.Text.erase(0, 1);
  }
  if (parameter) {
    t.TokenType = tktParameter;
    std::optional<TVODVariant> value = FParameters(t.Text);
    // A parameter the lookup has no value for raises here, before any parsing.
    if (!value) RaiseVOD(30358, kParameterNotFound, t.Text);
    t.ParamValue = std::move(*value);
  } else if (const TReservedWord word = FindReservedWord(t.Text); word != rwNone) {
    t.TokenType = tktReservedWord;
    t.ReservedWord = word;
  }
  Add(std::move(t));
}

}  // namespace vod::sql
