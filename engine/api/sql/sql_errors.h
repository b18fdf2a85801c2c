// The errors of the SQL layer: each message text once, raised with its native code. Errors about
// a place in the text name its line and column ("at line %d, column %d").
#pragma once

#include <string_view>

#include "engine/storage/vod_exception.h"

namespace vod::sql {

inline constexpr std::string_view kNoSQLStatement = "No SQL statement available";
// Raised through RaiseVOD with no position, since a blank command has no token to point at.
inline constexpr std::string_view kBlankCommand = "Blank SQL command";
// Formats ending in "at line %d, column %d" are meant for RaiseAt, which fills those two after the
// message's own arguments.
inline constexpr std::string_view kSQLTokenExpected =
    "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kEndOfCommandExpected =
    "End of SQL command expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kUnexpectedEnd =
    "Unexpected end of SQL command found at line %d, column %d";
inline constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kExpressionExpected =
    "Expression expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kObjectTypeExpected =
    "Object type keyword expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kBooleanExpected =
    "Boolean expression expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kMissingParenthesis = "Missing symbol ')' at line %d, column %d";
inline constexpr std::string_view kUnexpectedParenthesis =
    "Unexpected symbol ')' found at line %d, column %d";
inline constexpr std::string_view kUnterminatedString = "Unterminated string at line %d, column %d";
inline constexpr std::string_view kInvalidNumeric =
    "Invalid numeric symbol '%s' at line %d, column %d";
inline constexpr std::string_view kParameterNotFound = "Value for parameter '%s' not found";
// Raised by FieldByName with the requested name; it carries no position because it concerns a
// result column, not the command text.
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kIncompatibleTypes =
    "Cannot compare Incompatible DataTypes: '%s' and '%s'";
inline constexpr std::string_view kParenOrCommaExpected =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kLeftParenExpected =
    "'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kErrorParsingParameter =
    "Error parsing parameter '%s' at line %d, column %d";
// The first count is the field names and the second the values, e.g. 2 <> 3 for two names and
// three values.
inline constexpr std::string_view kValueCountMismatch =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line "
    "%d, column %d";
inline constexpr std::string_view kParameterUndefined =
    "Parameter Value undefined (FieldName='%s', Type='%s')";
inline constexpr std::string_view kSearchNotApplicable = "Search condition is not applicable";
// Our own limits and checks, beyond what the dialect lists.
inline constexpr std::string_view kIntegerTooLarge =
    "Integer literal '%s' out of range at line %d, column %d";
inline constexpr std::string_view kNestingTooDeep =
    "Expression nested too deeply at line %d, column %d";
inline constexpr std::string_view kArithmeticOverflow = "Arithmetic overflow";
inline constexpr std::string_view kDivisionByZero = "Division by zero";
inline constexpr std::string_view kTooManyValues =
    "Too many values: %d values for %d fields. Found at line %d, column %d";
// Same text as kSQLTokenExpected, so a refused subquery reads like any other unexpected word.
inline constexpr std::string_view kSubqueryNotSupported =
    "SQL token expected, but '%s' found at line %d, column %d";

// Native codes of our own checks.
inline constexpr int kIntegerTooLargeCode = 30062;
// Shares 30066 with the boolean-expected errors, so the code alone does not tell them apart.
inline constexpr int kNestingTooDeepCode = 30066;
inline constexpr int kArithmeticCode = 30043;
// Same value as the count-mismatch code raised for INSERT rows.
inline constexpr int kTooManyValuesCode = 20259;

// Where a token starts.
struct TextPosition {
  int Line = 1;
  int Column = 1;
};

template <typename... Args>
[[noreturn]] void RaiseAt(int code, std::string_view format, const TextPosition& at,
                          const Args&... args) {
  // Line and column go after the other arguments, matching the formats' order; e.g. RaiseAt(30160,
  // kExpressionExpected, at, text) fills '%s' with text, then the line and the column.
  RaiseVOD(code, format, args..., at.Line, at.Column);
}

}  // namespace vod::sql
