// The currency of an account of the new dossier, asked by the operation and schedule steps with
// one SQL query per account code. The code reaches the query as a validated integer: a NULL or
// non-integer code in the old dossier stops the run with a message naming the table and the
// row, never an engine syntax error or a text spliced into the statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/dataset.h"
#include "engine/api/field.h"

namespace conversion::steps {

// The account code `code` holds (a field of row `row` of old table `table`); raises DataError
// when it is NULL, not a whole number, or outside the 32-bit range of account codes.
std::int32_t account_code(const vod::TVODField& code, std::string_view table,
                          std::string_view row);

// A 32-bit code of the current row of old table `table`, read from `field` as an integer
// (`what` names it in the message); raises DataError when it is NULL or out of range.
std::int32_t required_code(const vod::TVODDataSet& source, std::string_view table,
                           const vod::TVODField& field, std::string_view what);

// The account's currency as text ("" when NULL), or "???" when no account has that code.
std::string DeviseCompte(std::int32_t code);

}  // namespace conversion::steps
