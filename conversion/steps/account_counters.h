// What the operation and schedule steps ask of the new dossier's accounts: an account's
// currency, and its entry counter DernEcr, set once per account and raised by one for each entry
// a schedule creates. Account codes reach these as validated integers: a NULL or non-integer
// code in the old dossier stops the run with a message naming the table and the row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/field.h"

namespace conversion::steps {

// The account code `code` holds (a field of row `row` of old table `table`); raises DataError
// when it is NULL, not a whole number, or outside the 32-bit range of account codes.
std::int32_t account_code(const vod::TVODField& code, std::string_view table,
                          std::string_view row);

// The account's currency as text ("" when NULL), or "???" when no account has that code.
std::string DeviseCompte(std::int32_t code);
// Sets the account's DernEcr to `number`; nothing happens when there is no such account.
void MajDernEcr(std::int32_t code, std::int32_t number);
// Raises the account's DernEcr by one (NULL counts as 0) and answers the new value; 0, and
// nothing changed, when there is no such account. A counter at the 32-bit limit raises
// DataError rather than wrap.
std::int32_t IncDernEcr(std::int32_t code);

}  // namespace conversion::steps
