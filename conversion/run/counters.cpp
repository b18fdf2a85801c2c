/*
 * Keeps a run's counts in three vectors searched linearly, where each record is made on first use
 * and added to afterwards, so every list stays in first-counted order.
 */
#include "conversion/run/counters.h"

#include <algorithm>

#include "conversion/dossier_schema.h"

namespace conversion::run {

// Step numbers match exactly and table names through same_name; a new pair is appended with zero
// counts. The returned reference lasts only until the next append moves the vector.
TableCount& RunCounters::Entry(int step, std::string_view table) {
  auto it = std::find_if(tables_.begin(), tables_.end(), [&](const TableCount& t) {
    return t.step == step && same_name(t.table, table);
  });
  if (it != tables_.end()) return *it;
  return tables_.emplace_back(TableCount{step, std::string(table), 0, 0});
}

void RunCounters::CountRead(int step, std::string_view table, std::int64_t rows) {
  Entry(step, table).read += rows;
}

void RunCounters::CountWritten(int step, std::string_view table, std::int64_t rows) {
  Entry(step, table).written += rows;
}

// Unlike Entry, this adds nothing, so a pair never counted comes back as zeros under the asked
// name.
TableCount RunCounters::Of(int step, std::string_view table) const {
  for (const TableCount& t : tables_) {
    if (t.step == step && same_name(t.table, table)) return t;
  }
  return TableCount{step, std::string(table), 0, 0};
}

void RunCounters::CountEvent(int step, std::string_view what, std::int64_t n) {
  auto it = std::find_if(events_.begin(), events_.end(),
                         [&](const EventCount& e) { return e.step == step && e.what == what; });
  // Event names compare exactly, not through same_name, so a different letter case makes a second
  // record.
  if (it == events_.end()) it = events_.insert(events_.end(), EventCount{step, std::string(what), 0});
  it->count += n;
}

std::int64_t RunCounters::EventsOf(int step, std::string_view what) const {
  for (const EventCount& e : events_) {
    if (e.step == step && e.what == what) return e.count;
  }
  return 0;
}

void RunCounters::CountFallback(int step, std::string_view table, std::string_view field,
                                std::int64_t rows) {
  // There is one record per step, table and field, so counting (8, t, f) twice with rows 1 gives
  // rows 2.
  auto it = std::find_if(fallbacks_.begin(), fallbacks_.end(), [&](const LetterFallback& f) {
    return f.step == step && same_name(f.table, table) && same_name(f.field, field);
  });
  if (it == fallbacks_.end()) {
    it = fallbacks_.insert(fallbacks_.end(),
                           LetterFallback{step, std::string(table), std::string(field), 0});
  }
  it->rows += rows;
}

}  // namespace conversion::run
