// The fields of an entry of Ecri and of its Ecridv companion, looked up once by the steps that
// write entries (operations, and the entries made for schedules) rather than by name per row.
#pragma once

#include "engine/api/dataset.h"
#include "engine/api/field.h"

namespace conversion::steps {

struct EntryFields {
  explicit EntryFields(const vod::TVODDataSet& entries);

  vod::TVODField &code, &account, &number, &date, &genre, &kind, &state, &reconciled, &currency,
      &direction, &amount, &split_lines, &split_code, &payment, &payee, &comment, &debit_date,
      &foreign_flag, &archived, &cheque, &payee_code;
};

struct CompanionFields {
  explicit CompanionFields(const vod::TVODDataSet& companions);

  vod::TVODField &entry, &currency, &factor, &amount;
};

}  // namespace conversion::steps
