/*
 * Turns a conversion end report into one ordered JSON object for programs. Each list of the report
 * becomes an array of small objects, and each account reconciliation nests its old and new sides
 * through one shared helper. Anomalies are grouped into arrays under their kind. Because the
 * ordered variant of nlohmann JSON is used, keys appear in the order they are written here.
 */
#include "tools/lib/end_report_json.h"

namespace tools {

namespace {

using Json = nlohmann::ordered_json;

// Balance comes from the side's Balance() call and is written next to initial and movements, so
// readers get it without deriving it.
Json side_json(const conversion::AccountSide& side) {
  return Json{{"exists", side.exists},
              {"initial", side.initial},
              {"movements", side.movements},
              {"balance", side.Balance()},
              {"count", side.count}};
}

}  // namespace

Json end_report_json(const conversion::EndReport& report) {
  Json tables = Json::array();
  for (const conversion::TableTotals& t : report.tables) {
    // A negative in_result is written as JSON null instead of the number, so readers must accept
    // null as well as integers.
    tables.push_back({{"table", t.table},
                      {"read", t.read},
                      {"written", t.written},
                      {"in_result", t.in_result < 0 ? Json() : Json(t.in_result)}});
  }
  Json steps = Json::array();
  for (const auto& c : report.per_step) {
    steps.push_back({{"step", c.step}, {"table", c.table}, {"read", c.read}, {"written", c.written}});
  }
  Json events = Json::array();
  for (const auto& e : report.events) {
    events.push_back({{"step", e.step}, {"what", e.what}, {"count", e.count}});
  }
  Json fallbacks = Json::array();
  for (const auto& f : report.letter_fallbacks) {
    fallbacks.push_back({{"step", f.step}, {"table", f.table}, {"field", f.field}, {"rows", f.rows}});
  }
  Json accounts = Json::array();
  for (const conversion::AccountReconciliation& a : report.reconciliation.accounts) {
    accounts.push_back({{"account", a.account},
                        {"label", a.label},
                        {"currency", a.currency},
                        {"reconciled", a.Reconciled()},
                        {"old", side_json(a.old_side)},
                        {"new", side_json(a.new_side)},
                        {"all_entries", a.all_entries},
                        {"dern_ecr", a.dern_ecr},
                        {"mismatches", a.mismatches}});
  }
  Json anomalies = Json::object();
  for (const conversion::Anomaly& a : report.reconciliation.anomalies) {
    // Kinds become object keys in the order of their first anomaly, and a kind's array is created
    // on that first anomaly, so kinds with no anomaly are absent rather than empty.
    if (!anomalies.contains(a.kind)) anomalies[a.kind] = Json::array();
    anomalies[a.kind].push_back({{"account", a.account}, {"key", a.key}, {"detail", a.detail}});
  }
  // The top-level reconciled flag is taken from the report's own Reconciled() call, not computed
  // from the per-account flags above.
  return Json{{"reconciled", report.Reconciled()},
              {"tables", tables},
              {"steps", steps},
              {"events", events},
              {"letter_fallbacks", fallbacks},
              {"accounts", accounts},
              {"anomalies", anomalies}};
}

}  // namespace tools
