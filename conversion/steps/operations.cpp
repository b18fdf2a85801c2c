// Step 8: every old operation becomes an entry of Ecri, numbered within its account in date
// order; an operation in a currency other than its account's gets its Ecridv companion, and a
// split operation its split lines.
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>

#include "conversion/computed_values.h"
#include "conversion/data_error.h"
#include "conversion/run/database_seam.h"
#include "conversion/run/step_table.h"
#include "conversion/steps/account_counters.h"
#include "conversion/steps/account_currency.h"
#include "conversion/steps/exchange_rate.h"
#include "conversion/steps/movement_steps.h"
#include "conversion/steps/pending_row.h"
#include "conversion/steps/split_lines.h"
#include "conversion/steps/table_copy.h"

namespace conversion::steps {

namespace {

constexpr int kStep = 8;
constexpr std::string_view kCompanions = "Ecridv";

// The source and destination fields, looked up once for the whole loop.
struct OperationFields {
  OperationFields(const vod::TVODDataSet& source, const vod::TVODDataSet& entries,
                  const vod::TVODDataSet& companions)
      : account(source.FieldByName("CodeCompte")),
        code(source.FieldByName("CodeOperation")),
        date(source.FieldByName("DateOperation")),
        kind(source.FieldByName("TypeOperation")),
        state(source.FieldByName("EtatOperation")),
        currency(source.FieldByName("CodeDevise")),
        direction(source.FieldByName("SensOperation")),
        amount(source.FieldByName("MontantDeviseCompte")),
        foreign_amount(source.FieldByName("MontantDeviseOperation")),
        split_lines(source.FieldByName("NombreLignesVentilation")),
        split_code(source.FieldByName("CodeVentilation")),
        payment(source.FieldByName("ModePaiement")),
        payee(source.FieldByName("LibelleTiers")),
        comment(source.FieldByName("Commentaires")),
        debit_date(source.FieldByName("DateDebit")),
        cheque(source.FieldByName("NumeroCheque")),
        payee_code(source.FieldByName("CodeTiers")),
        e_code(entries.FieldByName("Code")),
        e_account(entries.FieldByName("Cpte")),
        e_number(entries.FieldByName("Nr")),
        e_date(entries.FieldByName("Dt")),
        e_genre(entries.FieldByName("Genre")),
        e_kind(entries.FieldByName("Type")),
        e_state(entries.FieldByName("Etat")),
        e_reconciled(entries.FieldByName("Dtpoint")),
        e_currency(entries.FieldByName("Devise")),
        e_direction(entries.FieldByName("Sens")),
        e_amount(entries.FieldByName("Mt")),
        e_split_lines(entries.FieldByName("Nrventil")),
        e_split_code(entries.FieldByName("Ventil")),
        e_payment(entries.FieldByName("Paimnt")),
        e_payee(entries.FieldByName("Tiers")),
        e_comment(entries.FieldByName("Nature")),
        e_debit_date(entries.FieldByName("Dtdeb")),
        e_foreign_flag(entries.FieldByName("Mtdvd")),
        e_archived(entries.FieldByName("Arch")),
        e_cheque(entries.FieldByName("Numchq")),
        e_payee_code(entries.FieldByName("Codetiers")),
        c_entry(companions.FieldByName("Ecri")),
        c_currency(companions.FieldByName("Devise")),
        c_factor(companions.FieldByName("Cours")),
        c_amount(companions.FieldByName("Mtdv")) {}

  const vod::TVODField &account, &code, &date, &kind, &state, &currency, &direction, &amount,
      &foreign_amount, &split_lines, &split_code, &payment, &payee, &comment, &debit_date,
      &cheque, &payee_code;
  vod::TVODField &e_code, &e_account, &e_number, &e_date, &e_genre, &e_kind, &e_state,
      &e_reconciled, &e_currency, &e_direction, &e_amount, &e_split_lines, &e_split_code,
      &e_payment, &e_payee, &e_comment, &e_debit_date, &e_foreign_flag, &e_archived, &e_cheque,
      &e_payee_code;
  vod::TVODField &c_entry, &c_currency, &c_factor, &c_amount;
};

// A 32-bit code of the current row; NULL or out of range stops the run.
std::int32_t required_code(const vod::TVODDataSet& source, const vod::TVODField& field,
                           std::string_view what) {
  const std::int64_t value = field.IsNull() ? 0 : field.AsInteger();
  if (field.IsNull() || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw DataError(fmt::format("Le {} de la ligne {} de la table Operations est {}.", what,
                                source_row_label(source, "Operations"),
                                field.IsNull() ? "vide" : "hors limites"));
  }
  return static_cast<std::int32_t>(value);
}

// The account being numbered: entries of one account follow each other in the walked index.
class AccountRun {
 public:
  // Called for each operation; answers the entry's number within its account.
  std::int32_t Next(std::int32_t account) {
    if (!account_ || *account_ != account) {
      Finish();
      currency_ = DeviseCompte(account);
      account_ = account;
      entries_ = 0;
    }
    if (entries_ == std::numeric_limits<std::int32_t>::max()) {
      throw DataError(fmt::format("Le compte {} a trop d'opérations pour les numéroter.", account));
    }
    return ++entries_;
  }
  // Writes the counter of the account in progress.
  void Finish() {
    if (account_) MajDernEcr(*account_, entries_);
  }
  const std::string& Currency() const { return currency_; }

 private:
  std::optional<std::int32_t> account_;
  std::string currency_;
  std::int32_t entries_ = 0;
};

}  // namespace

bool TraiteOperations(run::ConversionRun& run) {
  const run::StepInfo& step = run::step_info(kStep);
  run.iMaxCodeEcri() = 0;
  run.View().StepStarted(step);

  auto source = open_table(run::kSourceDatabase, step.source_table, step.source_index);
  source->SetReadOnly(true);
  source->Open();
  auto entries = open_table(run::kDestinationDatabase, step.destination, {});
  entries->EmptyTable();
  entries->Open();
  auto companions = open_table(run::kDestinationDatabase, kCompanions, {});
  companions->Open();
  SplitLines split_lines(run, kStep);
  ExchangeRates rates;
  const OperationFields f(*source, *entries, *companions);

  run::RunView& view = run.View();
  view.RecordCount(source->RecordCount());
  AccountRun account;
  std::int64_t done = 0;
  source->First();
  while (!source->Eof() && !run.Cancelled()) {
    run.Counters().CountRead(kStep, step.source_table);
    convert_source_row(*source, step.source_table, [&] {
      const std::int32_t code = required_code(*source, f.code, "code d'opération");
      const std::int32_t number =
          account.Next(required_code(*source, f.account, "code de compte"));
      const std::string& account_currency = account.Currency();
      insert_row(*entries, [&] {
        copy_value(f.code, f.e_code);
        copy_value(f.account, f.e_account);
        f.e_number.SetAsInteger(number);
        copy_value(f.date, f.e_date);
        f.e_genre.SetAsString("O");
        f.e_kind.SetAsString(operation_kind_letter(f.kind.AsInteger()));
        if (const auto state = operation_state(f.state.AsInteger())) {
          f.e_state.SetAsString(state->letter);
          if (state->reconciled_now) {
            f.e_reconciled.SetAsDateTime(run.Now().Now());
          } else {
            f.e_reconciled.Clear();
          }
        }
        copy_value(f.currency, f.e_currency);
        f.e_direction.SetAsString(direction_letter(f.direction.AsInteger()));
        copy_value(f.amount, f.e_amount);
        copy_value(f.split_lines, f.e_split_lines);
        copy_value(f.split_code, f.e_split_code);
        copy_value(f.payment, f.e_payment);
        copy_value(f.payee, f.e_payee);
        copy_value(f.comment, f.e_comment);
        copy_value(f.debit_date, f.e_debit_date);
        f.e_foreign_flag.SetAsInteger(0);
        f.e_archived.SetAsInteger(0);
        copy_value(f.cheque, f.e_cheque);
        copy_value(f.payee_code, f.e_payee_code);
      });
      run.Counters().CountWritten(kStep, step.destination);

      const std::string currency = f.currency.AsString();
      const bool foreign = currency != account_currency;
      const double factor =
          foreign ? rates.TauxChange(currency, account_currency, f.date.AsDateTime()) : 1.0;
      if (foreign) {
        insert_row(*companions, [&] {
          copy_value(f.code, f.c_entry);
          copy_value(f.currency, f.c_currency);
          f.c_factor.SetAsFloat(factor);
          copy_value(f.foreign_amount, f.c_amount);
        });
        run.Counters().CountWritten(kStep, kCompanions);
      }
      if (const std::int64_t split = f.split_code.AsInteger(); split > 0) {
        split_lines.TraiteVentilation(static_cast<std::int32_t>(split), account_currency, factor,
                                      currency);
      }
      if (code > run.iMaxCodeEcri()) run.iMaxCodeEcri() = code;
    });
    view.RecordPosition(++done);
    if (run::pumps_after(step, done)) view.ProcessMessages();
    source->Next();
  }
  // Also after a cancellation: the account in progress keeps its count.
  account.Finish();
  return true;
}

std::vector<run::Step> movement_steps() {
  return {{8, TraiteOperations}, {9, TraiteVirements}, {10, TraiteEcheances}};
}

}  // namespace conversion::steps
