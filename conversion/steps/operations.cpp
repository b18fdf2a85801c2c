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
#include "conversion/steps/entry_fields.h"
#include "conversion/steps/exchange_rate.h"
#include "conversion/steps/movement_steps.h"
#include "conversion/steps/pending_row.h"
#include "conversion/steps/split_lines.h"
#include "conversion/steps/table_copy.h"

namespace conversion::steps {

namespace {

// This number selects the step table's entry and keys the counters and the split-line helper, so
// all three report under step 8.
constexpr int kStep = 8;
constexpr std::string_view kCompanions = "Ecridv";

// The source and destination fields, looked up once for the whole loop.
struct OperationFields {
  // Binds every field reference once, so the per-row loop does no name lookups; the references
  // point into the three datasets that TraiteOperations keeps open for the whole loop.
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
        e(entries),
        c(companions) {}

  const vod::TVODField &account, &code, &date, &kind, &state, &currency, &direction, &amount,
      &foreign_amount, &split_lines, &split_code, &payment, &payee, &comment, &debit_date,
      &cheque, &payee_code;
  const EntryFields e;
  const CompanionFields c;
};

// The account being numbered: entries of one account follow each other in the walked index.
class AccountRun {
 public:
  // Called for each operation; answers the entry's number within its account.
  std::int32_t Next(std::int32_t account) {
    // A different account code, or the first row, writes the previous account's counter before
    // restarting at 0. That is why the walked index must keep one account's operations together:
    // if an account's rows came back later, its numbering would restart at 1 and its counter would
    // be written again with the smaller count.
    if (!account_ || *account_ != account) {
      Finish();
      currency_ = DeviseCompte(account);
      account_ = account;
      entries_ = 0;
    }
    // Checked before the increment, because ++entries_ at the 32-bit maximum would overflow.
    if (entries_ == std::numeric_limits<std::int32_t>::max()) {
      throw DataError(fmt::format("Le compte {} a trop d'opérations pour les numéroter.", account));
    }
    // Pre-increment makes numbering start at 1: the third operation of an account gets 3, and
    // entries_ then equals the last number handed out, which Finish writes.
    return ++entries_;
  }
  // Writes the counter of the account in progress.
  void Finish() {
    // Does nothing before the first Next, so a step with no rows writes no counter.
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
  // Reset before the loop so the maximum covers only entries written by this step; later steps
  // number their entries above it.
  run.iMaxCodeEcri() = 0;
  run.View().StepStarted(step);

  auto source = open_table(run::kSourceDatabase, step.source_table, step.source_index);
  source->SetReadOnly(true);
  source->Open();
  auto entries = open_table(run::kDestinationDatabase, step.destination, {});
  // Ecri is emptied before it is opened; Ecridv and the split-line tables are opened as they are.
  entries->EmptyTable();
  entries->Open();
  auto companions = open_table(run::kDestinationDatabase, kCompanions, {});
  companions->Open();
  // Opened once for the whole step, so its tables and field bindings serve every split operation.
  SplitLines split_lines(run, kStep);
  // One instance serves the whole step, so operations sharing a currency pair and day read the
  // rate table once.
  ExchangeRates rates;
  const OperationFields f(*source, *entries, *companions);

  run::RunView& view = run.View();
  view.RecordCount(source->RecordCount());
  AccountRun account;
  std::int64_t done = 0;
  source->First();
  // Cancellation is checked between rows, so the row in progress always finishes.
  while (!source->Eof() && !run.Cancelled()) {
    run.Counters().CountRead(kStep, step.source_table);
    // Errors other than DataError and RateMissing come out rewrapped with the old table's name and
    // the row's key.
    convert_source_row(*source, step.source_table, [&] {
      // Both codes are read before the insert, so a NULL or unusable code stops the run before any
      // Ecri row is started.
      const std::int32_t code =
          required_code(*source, step.source_table, f.code, "code d'opération");
      const std::int32_t number =
          account.Next(required_code(*source, step.source_table, f.account, "code de compte"));
      const std::string& account_currency = account.Currency();
      // The insert is cancelled if any assignment or the post raises, so no half-filled entry
      // stays.
      insert_row(*entries, [&] {
        copy_value(f.code, f.e.code);
        copy_value(f.account, f.e.account);
        f.e.number.SetAsInteger(number);
        copy_value(f.date, f.e.date);
        f.e.genre.SetAsString("O");
        f.e.kind.SetAsString(operation_kind_letter(f.kind.AsInteger()));
        // An old state that operation_state does not map leaves Etat and the reconciliation date
        // unassigned.
        if (const auto state = operation_state(f.state.AsInteger())) {
          f.e.state.SetAsString(state->letter);
          if (state->reconciled_now) {
            // The reconciliation date is the run's current time, not a date taken from the old
            // row.
            f.e.reconciled.SetAsDateTime(run.Now().Now());
          } else {
            f.e.reconciled.Clear();
          }
        }
        copy_value(f.currency, f.e.currency);
        f.e.direction.SetAsString(direction_letter(f.direction.AsInteger()));
        copy_value(f.amount, f.e.amount);
        copy_value(f.split_lines, f.e.split_lines);
        copy_value(f.split_code, f.e.split_code);
        copy_value(f.payment, f.e.payment);
        copy_value(f.payee, f.e.payee);
        copy_value(f.comment, f.e.comment);
        copy_value(f.debit_date, f.e.debit_date);
        // Both flags are written as 0 for every entry, whatever its currency.
        f.e.foreign_flag.SetAsInteger(0);
        f.e.archived.SetAsInteger(0);
        copy_value(f.cheque, f.e.cheque);
        copy_value(f.payee_code, f.e.payee_code);
      });
      run.Counters().CountWritten(kStep, step.destination);
      // Counted after the post, so only entries that were written add to the fallback counts.
      count_letter_fallback(run, kStep, step.destination, "Type", f.kind);
      count_letter_fallback(run, kStep, step.destination, "Etat", f.state);
      count_letter_fallback(run, kStep, step.destination, "Sens", f.direction);

      // Copied as a string because account_currency is a reference into AccountRun, while this
      // value must stay fixed for the rest of the row.
      const std::string currency = f.currency.AsString();
      const bool foreign = currency != account_currency;
      // The rate is looked up after the entry is posted: a missing rate raises RateMissing, which
      // passes through convert_source_row unchanged, and the posted Ecri row stays. An operation
      // in its account's currency gets 1.0 without a lookup.
      const double factor =
          foreign ? rates.TauxChange(currency, account_currency, f.date.AsDateTime()) : 1.0;
      if (foreign) {
        // The companion keeps the operation-currency amount and the factor to the account
        // currency; the entry itself carries the account-currency amount.
        insert_row(*companions, [&] {
          copy_value(f.code, f.c.entry);
          copy_value(f.currency, f.c.currency);
          f.c.factor.SetAsFloat(factor);
          copy_value(f.foreign_amount, f.c.amount);
        });
        run.Counters().CountWritten(kStep, kCompanions);
      }
      // Only positive split codes have lines. SplitLines compares the two currencies itself, so an
      // equal pair with factor 1.0 writes lines but no companions.
      if (const std::int64_t split = f.split_code.AsInteger(); split > 0) {
        split_lines.TraiteVentilation(static_cast<std::int32_t>(split), account_currency, factor,
                                      currency);
      }
      // Raised only after the row's work is done, so a row that threw does not count toward the
      // maximum.
      if (code > run.iMaxCodeEcri()) run.iMaxCodeEcri() = code;
    });
    view.RecordPosition(++done);
    // Messages are pumped at the step's own period, which keeps the window responsive without a
    // pump on every row.
    if (run::pumps_after(step, done)) view.ProcessMessages();
    source->Next();
  }
  // Also after a cancellation: the account in progress keeps its count.
  account.Finish();
  // A cancelled loop still returns true; the cancellation stays recorded on run.
  return true;
}

std::vector<run::Step> movement_steps() {
  // Pairs each step number with its function, in step order.
  return {{8, TraiteOperations}, {9, TraiteVirements}, {10, TraiteEcheances}};
}

}  // namespace conversion::steps
