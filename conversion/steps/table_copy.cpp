/*
 * Copies one table generically from the mapping inventory and holds the helpers the movement steps
 * share. copy_table finds the inventory loop for the step, opens the source read-only and the
 * destination emptied, and turns each field mapping into a closure once. Before any row is read,
 * it checks that the mappings and the computed rules agree. run::copy_rows then runs the closures
 * on each row, and a failing field is reported with the destination field and the source row's
 * primary key. copy_value carries NULLs and blobs across, and source_row_label builds the key text
 * used in every row message.
 */
#include "conversion/steps/table_copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "conversion/computed_values.h"
#include "conversion/data_error.h"
#include "conversion/dossier_schema.h"
#include "conversion/run/database_seam.h"
#include "conversion/run/step_table.h"
#include "conversion/run/table_step.h"
#include "engine/api/table.h"

namespace conversion::steps {

namespace {

using Assign = std::function<void()>;

// One destination field and how the loop fills it.
struct FieldAssigner {
  // Points into the inventory; it is used only to name the field in error messages.
  const FieldMapping* mapping;
  Assign assign;
};

// The whole text must be read: "12" gives 12, while "12a" stops with used at 2 and throws; a text
// with no leading number throws from stoll itself.
std::int64_t constant_integer(const FieldMapping& fm) {
  std::size_t used = 0;
  const long long value = std::stoll(fm.value, &used);
  if (used != fm.value.size()) throw std::logic_error("constant " + fm.value + " is no integer");
  return value;
}

Assign constant_assign(const FieldMapping& fm, vod::TVODField& to) {
  switch (fm.kind) {
    case ValueKind::kText:
    case ValueKind::kLetter:
      // Constants are parsed when the closure is built, so a bad constant fails as the step
      // starts, not on the first row.
      return [&to, text = fm.value] { to.SetAsString(text); };
    case ValueKind::kSmallInt:
    case ValueKind::kInteger:
      return [&to, number = constant_integer(fm)] { to.SetAsInteger(number); };
    case ValueKind::kDouble:
      return [&to, number = std::stod(fm.value)] { to.SetAsFloat(number); };
    default:
      throw std::logic_error("no constant of this kind for " + fm.field);
  }
}

// Names are compared with same_name, and the first match wins.
const FieldRule* rule_for(const std::vector<ComputedField>& computed, std::string_view field) {
  for (const ComputedField& c : computed) {
    if (same_name(c.field, field)) return &c.rule;
  }
  return nullptr;
}

// The loop's source fields of a mapping, in the order it lists them.
std::vector<vod::TVODField*> source_fields(const TableMapping& loop, const FieldMapping& fm,
                                           vod::TVODDataSet& source) {
  std::vector<vod::TVODField*> fields;
  for (const SourceRef& ref : fm.sources) {
    // A mapping that reads any table other than the loop's source is refused, because the closures
    // only see the current source row.
    if (!same_name(ref.table, loop.source_table)) {
      throw std::logic_error(loop.step + " " + fm.field + " reads another table");
    }
    fields.push_back(&source.FieldByName(ref.field));
  }
  return fields;
}

Assign make_assign(const TableMapping& loop, const FieldMapping& fm, vod::TVODDataSet& source,
                   vod::TVODField& to, const std::vector<ComputedField>& computed) {
  // Computed fields and fields marked or_null both take their rule here, before the switch on
  // origin.
  if (fm.origin == Origin::kComputed || fm.or_null) {
    const FieldRule* rule = rule_for(computed, fm.field);
    if (!rule) throw std::logic_error(loop.step + " has no rule for " + fm.field);
    // The rule pointer points into `computed`, which must outlive the closure; copy_table keeps
    // both for the whole copy.
    return [rule, &source, &to] { (*rule)(source, to); };
  }
  switch (fm.origin) {
    case Origin::kCopy: {
      const std::vector<vod::TVODField*> from = source_fields(loop, fm, source);
      if (from.size() != 1) throw std::logic_error(loop.step + " " + fm.field + " copies one field");
      vod::TVODField& field = *from.front();
      // An empty value means a plain copy; otherwise the value is the fallback text, so an empty
      // source with value "X" writes "X".
      if (fm.value.empty()) return [&field, &to] { copy_value(field, to); };
      // A text that must not stay empty.
      return [&field, &to, fallback = fm.value] {
        const std::string text = field.AsString();
        to.SetAsString(text.empty() ? fallback : text);
      };
    }
    case Origin::kJoin:
      // The source fields are resolved once and captured by value; for each row their texts are
      // joined with the mapping's value as the separator.
      return [from = source_fields(loop, fm, source), &to, separator = fm.value] {
        std::vector<std::string> parts;
        for (const vod::TVODField* field : from) parts.push_back(field->AsString());
        to.SetAsString(joined_text(parts, separator));
      };
    case Origin::kConstant:
      return constant_assign(fm, to);
    case Origin::kNull:
      return [&to] { to.Clear(); };
    case Origin::kComputed:
      break;
  }
  // Reached only for an origin value the switch does not list.
  throw std::logic_error("unhandled mapping of " + fm.field);
}

std::vector<FieldAssigner> assigners(const TableMapping& loop, vod::TVODDataSet& source,
                                     vod::TVODDataSet& destination,
                                     const std::vector<ComputedField>& computed) {
  std::vector<FieldAssigner> result;
  for (const FieldMapping& fm : loop.fields) {
    result.push_back(
        {&fm, make_assign(loop, fm, source, destination.FieldByName(fm.field), computed)});
  }
  // This is the reverse check: every given rule must serve a computed or or_null mapping, so a
  // misnamed rule fails at start instead of being silently ignored.
  for (const ComputedField& c : computed) {
    const bool used = std::any_of(loop.fields.begin(), loop.fields.end(), [&](const auto& fm) {
      return same_name(fm.field, c.field) && (fm.origin == Origin::kComputed || fm.or_null);
    });
    if (!used) throw std::logic_error(loop.step + " has a rule for " + c.field + " it does not use");
  }
  return result;
}

}  // namespace

std::unique_ptr<vod::TVODTable> open_table(std::string_view database, std::string_view table,
                                           std::string_view index) {
  auto dataset = std::make_unique<vod::TVODTable>();
  dataset->SetDatabaseName(database);
  dataset->SetTableName(table);
  // Without an index, the table is left in its default order.
  if (!index.empty()) dataset->SetIndexName(index);
  return dataset;
}

void copy_value(const vod::TVODField& from, vod::TVODField& to) {
  // NULL stays NULL rather than becoming 0 or empty text.
  if (from.IsNull()) {
    to.Clear();
  } else if (from.IsBlob()) {
    // Memos and pictures travel whole; a blob of the same kind keeps its bytes as they are.
    if (to.IsBlob() && to.DataType() == from.DataType()) {
      to.SetAsBytes(from.AsBytes());
    } else {
      // A blob going into a field of another type is written as its text.
      to.SetAsString(from.AsString());
    }
  } else {
    // The field refuses a value it cannot hold (an integer out of its range, a text too long)
    // rather than cutting it.
    to.SetValue(from.Value());
  }
}

const TableMapping& inventory_loop(std::string_view step, std::string_view destination_table) {
  for (const TableMapping& loop : mapping_inventory()) {
    // The first loop with this step name and a matching destination wins.
    if (loop.step == step && same_name(loop.dest_table, destination_table)) return loop;
  }
  throw std::logic_error(fmt::format("the inventory has no loop {} into {}", step,
                                     destination_table));
}

void count_letter_fallback(run::ConversionRun& run, int step, std::string_view table,
                           std::string_view field, const vod::TVODField& source) {
  // NULL is passed as no value, so letter_fallback can tell it apart from 0.
  const std::optional<std::int64_t> value =
      source.IsNull() ? std::nullopt : std::optional<std::int64_t>(source.AsInteger());
  if (letter_fallback(source.FieldName(), value)) run.Counters().CountFallback(step, table, field);
}

std::string source_row_label(const vod::TVODDataSet& source, std::string_view table) {
  const TableDecl* decl = old_dossier_schema().table(table);
  const IndexDecl* key = decl ? decl->primary_index() : nullptr;
  // A table without a declared primary index is labelled "?".
  if (!key) return "?";
  std::string label;
  for (const IndexColumnDecl& column : key->columns) {
    if (!label.empty()) label += ", ";
    const vod::TVODField* field = source.FindField(column.field);
    // Key columns CodeCompte and CodeOperation give "CodeCompte = 3, CodeOperation = 17"; a column
    // the dataset lacks shows "?", and a NULL shows "NULL".
    label += column.field + " = " + (!field ? "?" : field->IsNull() ? "NULL" : field->AsString());
  }
  return label;
}

bool copy_table(run::ConversionRun& run, int number, const std::vector<ComputedField>& computed) {
  const run::StepInfo& step = run::step_info(number);
  const TableMapping& loop = inventory_loop(step.method, step.destination);
  run.View().StepStarted(step);

  auto source = open_table(run::kSourceDatabase, step.source_table, step.source_index);
  source->SetReadOnly(true);
  source->Open();
  // Destroyed first: the destination closes before the source, on every path.
  auto destination = open_table(run::kDestinationDatabase, step.destination, {});
  // Emptied before opening, so the copy replaces whatever the destination held.
  destination->EmptyTable();
  destination->Open();

  // Built before the first row, so an inventory mismatch stops the step before any row is written.
  std::vector<FieldAssigner> fields = assigners(loop, *source, *destination, computed);
  run::copy_rows(run, step, *source, step.destination, *destination, [&] {
    for (const FieldAssigner& field : fields) {
      try {
        field.assign();
      } catch (const DataError&) {
        throw;  // already says where
      } catch (const std::exception& e) {
        // Names the destination field, the source row's key and the source table, and appends the
        // engine's own message.
        throw DataError(fmt::format("Impossible d'écrire le champ {}.{} pour la ligne {} de la "
                                    "table {} : {}",
                                    step.destination, field.mapping->field,
                                    source_row_label(*source, step.source_table),
                                    step.source_table, e.what()));
      }
    }
  });
  // Row errors leave as DataError, so reaching this line means every row that was walked was
  // copied.
  return true;
}

}  // namespace conversion::steps
