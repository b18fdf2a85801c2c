#include "engine/api/sql/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vod::sql {
namespace {

// Tokens of every command as "kind:text@line:column", commands separated by "|".
std::string Lex(std::string_view text, TVODParameterLookup parameters = nullptr) {
  const TVODLexer lexer(text, std::move(parameters));
  std::string out;
  for (const TVODTokenList& command : lexer.Commands()) {
    if (!out.empty()) out += " | ";
    std::string line;
    for (const TVODToken& t : command) {
      if (!line.empty()) line += ' ';
      line += std::to_string(t.TokenType) + ":" + t.Text + "@" + std::to_string(t.LineNum) + ":" +
              std::to_string(t.ColumnNum);
    }
    out += line;
  }
  return out;
}

std::string LexError(std::string_view text) {
  try {
    Lex(text);
  } catch (const EVODException& e) {
    return std::to_string(e.NativeError()) + " " + e.Text();
  }
  return "no error";
}

TEST(LexerTest, TokensOfEachKindWithTheirPositions) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      // Keywords match without regard to case; identifiers and quoted names never are keywords.
      {"select Devise", "6:select@1:1 1:Devise@1:8"},
      {"[Date] `select` \"From\"", "3:Date@1:1 1:select@1:8 2:From@1:17"},
      // Doubled delimiters stand for one; ";" and comment markers inside quotes are text.
      {"'It''s' [a]]b] 'x;--/*y'", "2:It's@1:1 3:a]b@1:9 2:x;--/*y@1:16"},
      {"`a\\`b`", "1:a`b@1:1"},
      // Comments of both kinds; lines and columns go on across them.
      {"a -- note\n  b /* c\n d */ e", "1:a@1:1 1:b@2:3 1:e@3:7"},
      // Every operator, joined or single.
      {"a<=b<>c>=d<e>f=g+h-i*j/k||l",
       "1:a@1:1 1:<=@1:2 1:b@1:4 1:<>@1:5 1:c@1:7 1:>=@1:8 1:d@1:10 1:<@1:11 1:e@1:12 1:>@1:13 "
       "1:f@1:14 1:=@1:15 1:g@1:16 1:+@1:17 1:h@1:18 1:-@1:19 1:i@1:20 1:*@1:21 1:j@1:22 1:/@1:23 "
       "1:k@1:24 1:||@1:25 1:l@1:27"},
      {"f(1, t.x)", "1:f@1:1 8:(@1:2 4:1@1:3 10:,@1:4 1:t@1:6 11:.@1:7 1:x@1:8 9:)@1:9"},
      // Numbers: exponents with a sign, a leading ".", a sign after a number is an operator.
      {"1e+5 .5 12 3.25 7-2 1E-3", "5:1e+5@1:1 5:.5@1:6 4:12@1:9 5:3.25@1:12 4:7@1:17 1:-@1:18 "
                                    "4:2@1:19 5:1E-3@1:21"},
      // Commands split on ";"; a final ";" makes no empty command.
      {"a;b;", "1:a@1:1 | 1:b@1:3"},
      {"a;;b", "1:a@1:1 |  | 1:b@1:4"},
      {"  -- nothing\n", ""},
      // Without parameters allowed, ":x" is a plain word.
      {"a = :x", "1:a@1:1 1:=@1:3 1::x@1:5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lex(c.text), c.tokens) << c.text;
}

TEST(LexerTest, ErrorsNameTheirPlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a = 'abc", "30061 Unterminated string at line 1, column 5"},
      {"a\n  [abc", "30061 Unterminated string at line 2, column 3"},
      {"`abc\\", "30061 Unterminated string at line 1, column 1"},
      {"x = 12a", "30062 Invalid numeric symbol 'a' at line 1, column 7"},
      {"(a = (1)", "30059 Missing symbol ')' at line 1, column 6"},  // the last "("
      {"(a) = 1)", "30060 Unexpected symbol ')' found at line 1, column 8"},
      // The parentheses count per command.
      {"(a; b)", "30059 Missing symbol ')' at line 1, column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(LexError(c.text), c.error) << c.text;
}

TEST(LexerTest, ParametersTakeTheirValuesOrFail) {
  const auto lookup = [](std::string_view name) -> std::optional<TVODVariant> {
    if (name != "code" && name != "my name") return std::nullopt;
    TVODVariant v;
    v.SetAsInteger(7);
    return v;
  };
  const TVODLexer lexer("Code = :code and x = :'my name'", lookup);
  const TVODTokenList& tokens = lexer.Commands().at(0);
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[2].TokenType, tktParameter);
  EXPECT_EQ(tokens[2].ParamValue.GetAsInteger(), 7);
  EXPECT_EQ(tokens[6].TokenType, tktParameter);
  EXPECT_EQ(tokens[6].Text, "my name");
  try {
    TVODLexer("a = :other", lookup);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30358);
    EXPECT_EQ(e.Text(), "Value for parameter 'other' not found");
  }
}

TEST(LexerTest, EveryKeywordOfTheTableIsKnown) {
  EXPECT_EQ(FindReservedWord("end-exec"), rwEND_EXEC);
  EXPECT_EQ(FindReservedWord("RndUp"), rwRNDUP);
  EXPECT_EQ(FindReservedWord("Devise"), rwNone);
  int count = 0;
  for (int w = 1; !ReservedWordText(static_cast<TReservedWord>(w)).empty(); ++w) {
    ++count;
    EXPECT_EQ(FindReservedWord(ReservedWordText(static_cast<TReservedWord>(w))), w);
  }
  EXPECT_EQ(count, 292);
}

}  // namespace
}  // namespace vod::sql
