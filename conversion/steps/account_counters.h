// The entry counter DernEcr of the new dossier's accounts: set once per account by the
// operation step and raised by one for each entry a schedule creates. An account code the new
// dossier does not hold is ignored, as the old product did.
#pragma once

#include <cstdint>

namespace conversion::steps {

// Sets the account's DernEcr to `number`; nothing happens when there is no such account.
void MajDernEcr(std::int32_t code, std::int32_t number);
// Raises the account's DernEcr by one (NULL counts as 0) and answers the new value; 0, and
// nothing changed, when there is no such account. A counter at the 32-bit limit raises
// DataError rather than wrap.
std::int32_t IncDernEcr(std::int32_t code);

}  // namespace conversion::steps
