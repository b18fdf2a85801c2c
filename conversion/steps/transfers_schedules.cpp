// Steps 9 and 10: the links of transfers as the old dossier holds them, then every scheduled
// operation with the entry (two entries and a link for a transfer) its new row points at.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "conversion/amount_rounding.h"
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

// Step numbers in the step table; kSchedulesStep keys step_info and every counter this file bumps.
constexpr int kTransfersStep = 9;
constexpr int kSchedulesStep = 10;
// Destination tables written beside the schedule rows: entries, companion rows when the currencies
// differ, and transfer links.
constexpr std::string_view kEntries = "Ecri";
constexpr std::string_view kCompanions = "Ecridv";
constexpr std::string_view kLinks = "Viremnt";
// highest_in_index reads the last row under each of these indexes, so each must lead with the
// column it is asked for (EcriD and EcriC).
constexpr std::string_view kKey = "idxPrimaryKey";
constexpr std::string_view kCreditKey = "idxEcriC";
// Decimals that Arrondi keeps on an entry amount after conversion into the account's currency.
constexpr int kAmountDecimals = 5;

// The highest code a column of Viremnt names, through the index it leads (0 when empty).
std::int64_t highest_in_index(vod::TVODTable& links, std::string_view index,
                              std::string_view field) {
  // Switching the index changes the row order, so Last lands on the highest value of the leading
  // column.
  links.SetIndexName(index);
  links.Last();
  // Eof and Bof together after Last mean there is no row; the 0 returned then never raises
  // iMaxCodeEcri.
  if (links.Eof() && links.Bof()) return 0;
  return links.FieldByName(field).AsInteger();
}

// Links whose debit or credit entry is not in Ecri.
std::int64_t dangling_links() {
  // Both tables are read-only and in primary-key order, so each link takes two FindKey lookups on
  // Ecri's key.
  auto links = open_table(run::kDestinationDatabase, kLinks, kKey);
  links->SetReadOnly(true);
  links->Open();
  auto entries = open_table(run::kDestinationDatabase, kEntries, kKey);
  entries->SetReadOnly(true);
  entries->Open();
  // Taken once, these references follow the current link row as the loop moves.
  const vod::TVODField& debit = links->FieldByName("EcriD");
  const vod::TVODField& credit = links->FieldByName("EcriC");
  std::int64_t dangling = 0;
  for (links->First(); !links->Eof(); links->Next()) {
    // A link counts once even when both of its entries are missing, because || stops at the first
    // failed lookup.
    if (!entries->FindKey({debit.AsInteger()}) || !entries->FindKey({credit.AsInteger()})) {
      ++dangling;
    }
  }
  return dangling;
}

// Binds every field the schedule conversion reads or writes once for the whole step, so no row
// pays for name lookups; the source references follow whatever row the source table is on.
struct ScheduleFields {
  ScheduleFields(const vod::TVODDataSet& s, const vod::TVODDataSet& entries,
                 const vod::TVODDataSet& companions, const vod::TVODDataSet& links,
                 const vod::TVODDataSet& schedules)
      : type(s.FieldByName("TypeEcheance")),
        account(s.FieldByName("CodeCompte")),
        credit_account(s.FieldByName("CodeCompteCredit")),
        currency(s.FieldByName("CodeDevise")),
        next_date(s.FieldByName("DateProchaineEcheance")),
        amount(s.FieldByName("MontantDeviseEcheance")),
        split_lines(s.FieldByName("NombreLignesVentilation")),
        split_code(s.FieldByName("CodeVentilation")),
        payment(s.FieldByName("ModePaiement")),
        payee(s.FieldByName("LibelleTiers")),
        comment(s.FieldByName("Commentaires")),
        payee_code(s.FieldByName("CodeTiers")),
        code(s.FieldByName("CodeEcheance")),
        label(s.FieldByName("LibelleEcheance")),
        period(s.FieldByName("PeriodiciteEcheance")),
        last_date(s.FieldByName("DateDerniereEcheance")),
        remaining(s.FieldByName("NombreEcheancesRestantes")),
        loan(s.FieldByName("CodeEmprunt")),
        e(entries),
        c(companions),
        l_debit(links.FieldByName("EcriD")),
        l_credit(links.FieldByName("EcriC")),
        s_code(schedules.FieldByName("Code")),
        s_label(schedules.FieldByName("Lib")),
        s_state(schedules.FieldByName("Etat")),
        s_entry(schedules.FieldByName("Ecri")),
        s_period(schedules.FieldByName("Period")),
        s_last_date(schedules.FieldByName("Dtfin")),
        s_remaining(schedules.FieldByName("Nbech")),
        s_next_date(schedules.FieldByName("Dtech")),
        s_remark(schedules.FieldByName("Rmq")),
        s_automatic(schedules.FieldByName("Autosai")),
        s_entry_kind(schedules.FieldByName("TypeEcri")),
        s_valid_month(schedules.FieldByName("Moisvalid")),
        s_loan(schedules.FieldByName("Emprunt")) {}

  // Source fields are only read; the writable destination fields are filled inside insert_row.
  const vod::TVODField &type, &account, &credit_account, &currency, &next_date, &amount,
      &split_lines, &split_code, &payment, &payee, &comment, &payee_code, &code, &label, &period,
      &last_date, &remaining, &loan;
  const EntryFields e;
  const CompanionFields c;
  vod::TVODField &l_debit, &l_credit;
  vod::TVODField &s_code, &s_label, &s_state, &s_entry, &s_period, &s_last_date, &s_remaining,
      &s_next_date, &s_remark, &s_automatic, &s_entry_kind, &s_valid_month, &s_loan;
};

// What an entry made for a schedule leaves for the split lines and the schedule row.
struct CreatedEntry {
  // Taken from the run's iMaxCodeEcri by NewEntryCode.
  std::int32_t code = 0;
  std::string account_currency;
  // Rate from the schedule's currency into the account's currency.
  double factor = 1.0;
};

class ScheduleConverter {
 public:
  ScheduleConverter(run::ConversionRun& run, vod::TVODTable& source, vod::TVODTable& entries,
                    vod::TVODTable& companions, vod::TVODTable& links, vod::TVODTable& schedules)
      : run_(run),
        source_(source),
        entries_(entries),
        companions_(companions),
        links_(links),
        schedules_(schedules),
        f_(source, entries, companions, links, schedules),
        split_lines_(run, kSchedulesStep) {}

  // Converts the source's current row: one entry (two and a link for a transfer), split lines when
  // needed, then the schedule row that points at the first entry.
  void Convert() {
    const ScheduleKind kind = schedule_kind(f_.type.AsInteger());
    const bool transfer = kind == ScheduleKind::kTransfer;
    // Checked before anything is inserted, so a transfer without a credited account leaves no
    // half-written rows.
    if (transfer && f_.credit_account.IsNull()) {
      throw DataError(fmt::format(
          "L'opération planifiée {} de la table Echeances est un virement sans compte crédité.",
          Row()));
    }
    // Only a credit schedule starts with a C entry; debit and transfer schedules start with a D
    // entry on CodeCompte.
    const CreatedEntry first =
        CreateEntry(f_.account, kind == ScheduleKind::kCredit ? "C" : "D", transfer);
    if (transfer) {
      // The transfer's second entry credits CodeCompteCredit; its code reaches only the link row.
      const CreatedEntry credit = CreateEntry(f_.credit_account, "C", true);
      insert_row(links_, [&] {
        f_.l_debit.SetAsInteger(first.code);
        f_.l_credit.SetAsInteger(credit.code);
      });
      run_.Counters().CountWritten(kSchedulesStep, kLinks);
    } else if (const std::int64_t split = f_.split_code.AsInteger(); split > 0) {
      split_lines_.TraiteVentilation(static_cast<std::int32_t>(split), first.account_currency,
                                     first.factor, f_.currency.AsString());
    }
    // Written after its entries, so Ecri always names an entry code already inserted.
    insert_row(schedules_, [&] {
      copy_value(f_.code, f_.s_code);
      copy_value(f_.label, f_.s_label);
      f_.s_state.SetAsString("F");
      f_.s_entry.SetAsInteger(first.code);
      // Period is set only when schedule_period maps the old periodicity.
      if (const auto period = schedule_period(f_.period.AsInteger())) {
        f_.s_period.SetAsInteger(*period);
      }
      copy_value(f_.last_date, f_.s_last_date);
      copy_value(f_.remaining, f_.s_remaining);
      copy_value(f_.next_date, f_.s_next_date);
      copy_value(f_.comment, f_.s_remark);
      f_.s_automatic.SetAsString("N");
      f_.s_entry_kind.SetAsString(transfer ? "V" : "N");
      f_.s_valid_month.SetAsInteger(0);
      // A loan code that positive_code gives nothing for is stored as NULL rather than as 0.
      if (const auto loan = positive_code(f_.loan.AsInteger())) {
        f_.s_loan.SetAsInteger(*loan);
      } else {
        f_.s_loan.Clear();
      }
    });
    // TypeEcri is also chosen from TypeEcheance, so it can add its own fallback count.
    count_letter_fallback(run_, kSchedulesStep, run::step_info(kSchedulesStep).destination,
                          "TypeEcri", f_.type);
  }

 private:
  std::string Row() const { return source_row_label(source_, "Echeances"); }

  // Codes come from the run's shared maximum, which TraiteEcheances first raises above every
  // linked code; with last at 41 the entry gets 42 and the run keeps 42. The check keeps ++ from
  // overflowing.
  std::int32_t NewEntryCode() {
    std::int32_t& last = run_.iMaxCodeEcri();
    if (last == std::numeric_limits<std::int32_t>::max()) {
      throw DataError(fmt::format(
          "Plus aucun code d'écriture n'est libre pour l'opération planifiée {} de la table "
          "Echeances.",
          Row()));
    }
    return ++last;
  }

  // Writes one entry on account_field's account, plus a companion row when the schedule's currency
  // differs from the account's, and returns what the split lines and the schedule row need.
  CreatedEntry CreateEntry(const vod::TVODField& account_field, std::string_view direction,
                           bool transfer) {
    const std::int32_t account = account_code(account_field, "Echeances", Row());
    CreatedEntry entry;
    entry.account_currency = DeviseCompte(account);
    const std::string currency = f_.currency.AsString();
    // The rate is taken at the next due date, the same date the entry carries.
    entry.factor = rates_.TauxChange(currency, entry.account_currency, f_.next_date.AsDateTime());
    entry.code = NewEntryCode();
    insert_row(entries_, [&] {
      f_.e.code.SetAsInteger(entry.code);
      copy_value(account_field, f_.e.account);
      f_.e.number.SetAsInteger(IncDernEcr(account));
      copy_value(f_.next_date, f_.e.date);
      f_.e.genre.SetAsString("P");
      f_.e.kind.SetAsString(transfer ? "V" : "N");
      f_.e.state.SetAsString("E");
      f_.e.reconciled.Clear();
      copy_value(f_.currency, f_.e.currency);
      f_.e.direction.SetAsString(direction);
      // Example: 100 in the schedule's currency at factor 1.1 gives 110.00000000000001, rounded to
      // 110 at five decimals.
      f_.e.amount.SetAsFloat(Arrondi(kAmountDecimals, f_.amount.AsFloat() * entry.factor));
      copy_value(f_.split_lines, f_.e.split_lines);
      copy_value(f_.split_code, f_.e.split_code);
      copy_value(f_.payment, f_.e.payment);
      copy_value(f_.payee, f_.e.payee);
      copy_value(f_.comment, f_.e.comment);
      f_.e.debit_date.Clear();
      f_.e.foreign_flag.SetAsInteger(0);
      f_.e.archived.SetAsInteger(0);
      f_.e.cheque.Clear();
      copy_value(f_.payee_code, f_.e.payee_code);
    });
    run_.Counters().CountWritten(kSchedulesStep, kEntries);
    // Type and Sens both derive from TypeEcheance, so each entry may add two fallback counts.
    count_letter_fallback(run_, kSchedulesStep, kEntries, "Type", f_.type);
    count_letter_fallback(run_, kSchedulesStep, kEntries, "Sens", f_.type);
    // Only a currency mismatch keeps the original amount and factor in Ecridv; a same-currency
    // entry has no companion.
    if (currency != entry.account_currency) {
      insert_row(companions_, [&] {
        f_.c.entry.SetAsInteger(entry.code);
        copy_value(f_.currency, f_.c.currency);
        f_.c.factor.SetAsFloat(entry.factor);
        copy_value(f_.amount, f_.c.amount);
      });
      run_.Counters().CountWritten(kSchedulesStep, kCompanions);
    }
    return entry;
  }

  run::ConversionRun& run_;
  vod::TVODTable& source_;
  vod::TVODTable &entries_, &companions_, &links_, &schedules_;
  // Holds references into the tables above, so those tables must outlive the converter.
  const ScheduleFields f_;
  SplitLines split_lines_;
  ExchangeRates rates_;
};

}  // namespace

// Copies Viremnt as the inventory says, then counts links whose entries are missing from Ecri,
// bumping the event only when there is at least one.
bool TraiteVirements(run::ConversionRun& run) {
  copy_table(run, kTransfersStep, {});
  // After a cancel the copy is partial, so the dangling check is skipped.
  if (!run.Cancelled()) {
    if (const std::int64_t dangling = dangling_links(); dangling > 0) {
      run.Counters().CountEvent(kTransfersStep, kDanglingLinks, dangling);
    }
  }
  // Returns true even when cancelled, as copy_table does.
  return true;
}

bool TraiteEcheances(run::ConversionRun& run) {
  const run::StepInfo& step = run::step_info(kSchedulesStep);
  run.View().StepStarted(step);

  auto source = open_table(run::kSourceDatabase, step.source_table, step.source_index);
  source->SetReadOnly(true);
  source->Open();
  auto schedules = open_table(run::kDestinationDatabase, step.destination, {});
  // Only the schedule table is emptied; Ecri, Ecridv and Viremnt keep the rows of earlier steps
  // and only gain new ones.
  schedules->EmptyTable();
  schedules->Open();
  auto entries = open_table(run::kDestinationDatabase, kEntries, {});
  entries->Open();
  auto companions = open_table(run::kDestinationDatabase, kCompanions, {});
  companions->Open();
  auto links = open_table(run::kDestinationDatabase, kLinks, kKey);
  links->Open();

  // New entries go above every converted entry and every code a copied link names, so that a
  // link to an entry that no longer exists never joins a new one.
  const std::int64_t highest_linked = std::max(highest_in_index(*links, kKey, "EcriD"),
                                               highest_in_index(*links, kCreditKey, "EcriC"));
  // Example: converted entries end at 500 and a link names 612, so the new entries start at 613.
  if (highest_linked > run.iMaxCodeEcri()) {
    // Clamped to the int32 maximum, in which case NewEntryCode raises on the first schedule.
    run.iMaxCodeEcri() = static_cast<std::int32_t>(
        std::min<std::int64_t>(highest_linked, std::numeric_limits<std::int32_t>::max()));
  }

  ScheduleConverter converter(run, *source, *entries, *companions, *links, *schedules);
  run::RunView& view = run.View();
  view.RecordCount(source->RecordCount());
  std::int64_t done = 0;
  source->First();
  // Cancellation is checked before each row, so a cancelled run stops between rows, never inside
  // one.
  while (!source->Eof() && !run.Cancelled()) {
    run.Counters().CountRead(kSchedulesStep, step.source_table);
    convert_source_row(*source, step.source_table, [&] { converter.Convert(); });
    // Counted once per source row; entries, companions and links are counted where they are
    // written.
    run.Counters().CountWritten(kSchedulesStep, step.destination);
    view.RecordPosition(++done);
    if (run::pumps_after(step, done)) view.ProcessMessages();
    source->Next();
  }
  return true;
}

}  // namespace conversion::steps
