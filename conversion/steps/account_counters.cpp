/*
 * Keeps the DernEcr counter of the new dossier's accounts. Each call opens the account table named
 * by the MajDernEcr lookup, on that lookup's index, and seeks the code with FindKey. It then
 * changes that one row inside an Edit/Post pair that is cancelled on any failure. MajDernEcr
 * overwrites the counter; IncDernEcr reads it, refuses to raise it past the 32-bit maximum, writes
 * one more and reads the result back.
 */
#include "conversion/steps/account_counters.h"

#include <fmt/format.h>

#include <limits>
#include <memory>

#include "conversion/data_error.h"
#include "conversion/mapping_inventory.h"
#include "conversion/run/database_seam.h"
#include "engine/api/table.h"

namespace conversion::steps {

namespace {

constexpr const char* kCounter = "DernEcr";
// The largest value an int32 holds. IncDernEcr throws once the counter reaches it, so last + 1
// never exceeds it and the value it answers fits its int32 return.
constexpr std::int64_t kCounterLimit = std::numeric_limits<std::int32_t>::max();

// Compte on the destination in the order of its key, standing on the account when it exists.
std::unique_ptr<vod::TVODTable> find_account(std::int32_t code, bool& found) {
  const TableLookup& lookup = table_lookup("MajDernEcr");
  auto table = std::make_unique<vod::TVODTable>();
  table->SetDatabaseName(run::kDestinationDatabase);
  table->SetTableName(lookup.table);
  table->SetIndexName(lookup.index);
  table->Open();
  // Both functions go through this, so they use the same table and index; a fresh table is opened
  // on every call.
  found = table->FindKey({code});
  return table;
}

// Edits the current row with change and posts it; a failure cancels the edit.
template <typename Change>
void edit_row(vod::TVODTable& table, Change&& change) {
  table.Edit();
  try {
    change();
    table.Post();
  } catch (...) {
    // Leaves the row unedited before the change's or Post's error is rethrown unchanged.
    table.Cancel();
    throw;
  }
}

}  // namespace

void MajDernEcr(std::int32_t code, std::int32_t number) {
  bool found = false;
  auto table = find_account(code, found);
  if (!found) return;
  edit_row(*table, [&] { table->FieldByName(kCounter).SetAsInteger(number); });
}

std::int32_t IncDernEcr(std::int32_t code) {
  bool found = false;
  auto table = find_account(code, found);
  if (!found) return 0;
  edit_row(*table, [&] {
    vod::TVODField& counter = table->FieldByName(kCounter);
    const std::int64_t last = counter.AsInteger();
    if (last >= kCounterLimit) {
      throw DataError(fmt::format(
          "Le compteur d'écritures du compte {} a atteint sa limite ({}).", code, last));
    }
    counter.SetAsInteger(last + 1);
  });
  // Read back after the post, so the answer is the stored value: for a counter at 41, the answer
  // is 42.
  return static_cast<std::int32_t>(table->FieldByName(kCounter).AsInteger());
}

}  // namespace conversion::steps
