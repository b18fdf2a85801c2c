/*
 * Copies the old Ventilation lines of a split code into Ventil and, for references in a foreign
 * currency, their Ventildv companions, keeping one copy per code. The constructor opens the three
 * tables once and binds their fields. Each TraiteVentilation call probes the destination keys
 * first, then walks the code's key range in the old table and calls copy_line, copy_companion or
 * both for each line. Companions take the currency and factor of the first foreign reference that
 * needed them, and later references reuse them. The counters and the message pump belong to the
 * run given at construction.
 */
#include "conversion/steps/split_lines.h"

#include "conversion/computed_values.h"
#include "conversion/mapping_inventory.h"
#include "conversion/run/database_seam.h"
#include "conversion/steps/pending_row.h"
#include "conversion/steps/table_copy.h"
#include "engine/api/table.h"

namespace conversion::steps {

namespace {

constexpr std::string_view kSource = "Ventilation";
constexpr std::string_view kLines = "Ventil";
constexpr std::string_view kCompanions = "Ventildv";
constexpr std::string_view kKey = "idxPrimaryKey";
// The count restarts at each call, so a code with 250 lines pumps messages after its 100th and
// 200th lines.
constexpr std::int64_t kPumpPeriod = 100;

}  // namespace

// Looked up once: a line's fields are read and written for every line of every code.
struct SplitLines::Fields {
  // The line and companion members are non-const references, so copy_line and copy_companion can
  // write through a const Fields.
  explicit Fields(const vod::TVODTable& source, const vod::TVODTable& lines,
                  const vod::TVODTable& companions)
      : code(source.FieldByName("CodeVentilation")),
        number(source.FieldByName("NumeroLigne")),
        category(source.FieldByName("CodeCategorie")),
        direction(source.FieldByName("SensVentilation")),
        amount(source.FieldByName("MontantDeviseCompte")),
        foreign_amount(source.FieldByName("MontantDeviseOperation")),
        comment(source.FieldByName("Commentaires")),
        line_code(lines.FieldByName("Code")),
        line_number(lines.FieldByName("Nr")),
        line_category(lines.FieldByName("Rubrique")),
        line_direction(lines.FieldByName("Sens")),
        line_amount(lines.FieldByName("Mt")),
        line_comment(lines.FieldByName("Nature")),
        line_class(lines.FieldByName("Classe")),
        line_foreign_flag(lines.FieldByName("Mtdvd")),
        companion_code(companions.FieldByName("Ventil")),
        companion_number(companions.FieldByName("Nr")),
        companion_currency(companions.FieldByName("Devise")),
        companion_factor(companions.FieldByName("Cours")),
        companion_amount(companions.FieldByName("Mtdv")) {}

  const vod::TVODField &code, &number, &category, &direction, &amount, &foreign_amount, &comment;
  vod::TVODField &line_code, &line_number, &line_category, &line_direction, &line_amount,
      &line_comment, &line_class, &line_foreign_flag;
  vod::TVODField &companion_code, &companion_number, &companion_currency, &companion_factor,
      &companion_amount;
};

SplitLines::SplitLines(run::ConversionRun& run, int step) : run_(run), step_(step) {
  // The old table is walked in the index the mapping inventory gives TraiteVentilation;
  // for_each_line relies on it keeping one code's lines together after FindKey.
  source_ = open_table(run::kSourceDatabase, kSource, table_lookup("TraiteVentilation").index);
  source_->SetReadOnly(true);
  source_->Open();
  // Opened on their primary key so that FindKey on a code tells whether it was already copied.
  lines_ = open_table(run::kDestinationDatabase, kLines, kKey);
  lines_->Open();
  companions_ = open_table(run::kDestinationDatabase, kCompanions, kKey);
  companions_->Open();
  // Built only after all three tables are open.
  fields_ = std::make_unique<Fields>(*source_, *lines_, *companions_);
}

SplitLines::~SplitLines() {
  // The destination tables close before the source, as the steps' datasets do.
  fields_.reset();
  companions_.reset();
  lines_.reset();
  source_.reset();
}

template <typename Visit>
void SplitLines::for_each_line(std::int32_t code, Visit&& visit) {
  // The lines of a code are the run of the old key that starts with it.
  if (!source_->FindKey({code})) return;
  std::int64_t done = 0;
  // The walk stops at the first line of another code, at the end of the table, or on cancellation;
  // a cancellation leaves the rest of the code's lines uncopied.
  while (!source_->Eof() && !run_.Cancelled() && fields_->code.AsInteger() == code) {
    run_.Counters().CountRead(step_, kSource);
    convert_source_row(*source_, kSource, visit);
    if (++done % kPumpPeriod == 0) run_.View().ProcessMessages();
    source_->Next();
  }
}

void SplitLines::TraiteVentilation(std::int32_t code, std::string_view account_currency,
                                   double factor, std::string_view operation_currency) {
  // The currency codes are compared as text; equal codes mean no companions, whatever factor is
  // passed.
  const bool foreign = account_currency != operation_currency;
  // Both probes are made before any write, so lines written during this call cannot change the
  // decision about companions.
  const bool copied = lines_->FindKey({code});
  // Ventildv is probed only for a foreign reference.
  const bool companions_needed = foreign && !companions_->FindKey({code});
  // Example: the first reference to code 7 in the account's currency copies its lines only. A
  // later USD reference finds Ventil filled, counts one shared reference and still writes the
  // Ventildv rows.
  if (copied) {
    run_.Counters().CountEvent(step_, kSharedSplitReferences);
    if (!companions_needed) return;
  }
  for_each_line(code, [&] {
    // A line and its companion are written in the same visit, so a failing companion leaves that
    // line's Ventil row posted.
    if (!copied) copy_line();
    if (companions_needed) copy_companion(operation_currency, factor);
  });
}

void SplitLines::copy_line() {
  const Fields& f = *fields_;
  insert_row(*lines_, [&] {
    copy_value(f.code, f.line_code);
    copy_value(f.number, f.line_number);
    copy_value(f.category, f.line_category);
    f.line_direction.SetAsString(direction_letter(f.direction.AsInteger()));
    copy_value(f.amount, f.line_amount);
    copy_value(f.comment, f.line_comment);
    // Every copied line gets an empty class and a foreign flag of 0.
    f.line_class.Clear();
    f.line_foreign_flag.SetAsInteger(0);
  });
  run_.Counters().CountWritten(step_, kLines);
  count_letter_fallback(run_, step_, kLines, "Sens", f.direction);
}

void SplitLines::copy_companion(std::string_view currency, double factor) {
  const Fields& f = *fields_;
  insert_row(*companions_, [&] {
    copy_value(f.code, f.companion_code);
    copy_value(f.number, f.companion_number);
    // The currency and factor come from the reference, not from the old line.
    f.companion_currency.SetAsString(currency);
    f.companion_factor.SetAsFloat(factor);
    copy_value(f.foreign_amount, f.companion_amount);
  });
  run_.Counters().CountWritten(step_, kCompanions);
}

}  // namespace conversion::steps
