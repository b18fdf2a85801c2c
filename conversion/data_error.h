// The error a step raises when the old dossier holds a value the conversion cannot write as the
// new dossier expects it (a code that is not a number, an amount too large to round, an integer
// too large for its new field). Its text is French and names the table, the field and the row,
// because the user sees it as the reason the conversion stopped.
#pragma once

#include <stdexcept>

namespace conversion {

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace conversion
