/*
 * Binds each member of EntryFields and CompanionFields to a field of the given dataset by name,
 * once, in the constructor. The references then serve every row without further lookups. They
 * refer to the dataset's field objects, so the dataset must outlive the structs.
 */
#include "conversion/steps/entry_fields.h"

namespace conversion::steps {

// The members carry English names for the Ecri fields they are bound to, for example kind for Type
// and foreign_flag for Mtdvd.
EntryFields::EntryFields(const vod::TVODDataSet& entries)
    : code(entries.FieldByName("Code")),
      account(entries.FieldByName("Cpte")),
      number(entries.FieldByName("Nr")),
      date(entries.FieldByName("Dt")),
      genre(entries.FieldByName("Genre")),
      kind(entries.FieldByName("Type")),
      state(entries.FieldByName("Etat")),
      reconciled(entries.FieldByName("Dtpoint")),
      currency(entries.FieldByName("Devise")),
      direction(entries.FieldByName("Sens")),
      amount(entries.FieldByName("Mt")),
      split_lines(entries.FieldByName("Nrventil")),
      split_code(entries.FieldByName("Ventil")),
      payment(entries.FieldByName("Paimnt")),
      payee(entries.FieldByName("Tiers")),
      comment(entries.FieldByName("Nature")),
      debit_date(entries.FieldByName("Dtdeb")),
      foreign_flag(entries.FieldByName("Mtdvd")),
      archived(entries.FieldByName("Arch")),
      cheque(entries.FieldByName("Numchq")),
      payee_code(entries.FieldByName("Codetiers")) {}

// The same binding for an Ecridv row; entry is bound to the field named Ecri.
CompanionFields::CompanionFields(const vod::TVODDataSet& companions)
    : entry(companions.FieldByName("Ecri")),
      currency(companions.FieldByName("Devise")),
      factor(companions.FieldByName("Cours")),
      amount(companions.FieldByName("Mtdv")) {}

}  // namespace conversion::steps
