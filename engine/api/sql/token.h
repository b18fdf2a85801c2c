// Tokens of the SQL lexer: kind, keyword, text and the place of the token's first character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/sql/keywords.h"
#include "engine/api/sql/sql_errors.h"
#include "engine/table/vod_variant.h"

namespace vod::sql {

enum TTokenType : uint8_t {
  tktNone = 0,
  tktString = 1,  // identifier or operator
  tktQuotedString = 2,
  tktBracketedString = 3,
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7,
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

#define TVOD_SQL_KEYWORD_ENUM(id, text) id,
enum TReservedWord : uint16_t { rwNone = 0, TVOD_SQL_KEYWORDS(TVOD_SQL_KEYWORD_ENUM) };
#undef TVOD_SQL_KEYWORD_ENUM

// The keyword a word names (without regard to case), rwNone when none.
TReservedWord FindReservedWord(std::string_view word);
// The keyword's text as the table writes it.
std::string_view ReservedWordText(TReservedWord word);

struct TVODToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  // Quoted and bracketed tokens: the content, doubled delimiters reduced to one.
  std::string Text;
  TVODVariant ParamValue;
  int32_t LineNum = 1;
  int32_t ColumnNum = 1;

  TextPosition Position() const { return {LineNum, ColumnNum}; }
  bool Is(TReservedWord word) const { return TokenType == tktReservedWord && ReservedWord == word; }
  // An identifier or operator token with exactly this text.
  bool IsSymbol(std::string_view symbol) const { return TokenType == tktString && Text == symbol; }
};

}  // namespace vod::sql
