// The SQL lexer: cuts a whole text into commands (separated by ";" outside quoted text) and each
// command into tokens, in one pass, counting line and column of every token.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/sql/token.h"

namespace vod::sql {

using TVODTokenList = std::vector<TVODToken>;

// The value of a named parameter, or nothing when it has none.
using TVODParameterLookup = std::function<std::optional<TVODVariant>(std::string_view name)>;

class TVODLexer {
 public:
  // Raises the lexical errors: "Unterminated string ...", "Invalid numeric symbol ...",
  // "Missing symbol ')' ...", "Unexpected symbol ')' ...", and "Value for parameter '%s' not
  // found" for a parameter without a value. Without a lookup, parameters are not allowed and
  // ":name" is a plain word.
  explicit TVODLexer(std::string_view text, TVODParameterLookup parameters = nullptr);

  // Commands in text order; a text with no token yields none, and the empty tail after a final
  // ";" is not a command.
  const std::vector<TVODTokenList>& Commands() const { return FCommands; }

 private:
  void Run();
  void SkipSeparatorsAndComments();
  void ReadQuoted(char close, TTokenType type);
  void ReadBackquoted();
  void ReadNumber();
  void ReadWord();
  void ReadOperator();
  void Add(TVODToken token);
  void EndCommand();
  bool AtEnd() const { return FPos >= FText.size(); }
  char At(size_t offset = 0) const {
    return FPos + offset < FText.size() ? FText[FPos + offset] : '\0';
  }
  void Advance(size_t count = 1);
  TVODToken Start(TTokenType type) const;

  std::string_view FText;
  TVODParameterLookup FParameters;
  size_t FPos = 0;
  int32_t FLine = 1;
  int32_t FColumn = 1;
  std::vector<TVODTokenList> FCommands;
  TVODTokenList FCurrent;
  int FDepth = 0;
  TextPosition FLastOpen;
};

}  // namespace vod::sql
