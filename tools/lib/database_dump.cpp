#include "tools/lib/database_dump.h"

#include <fmt/format.h>

#include "engine/storage/vod_exception.h"
#include "engine/table/field_types.h"
#include "platform/codepage.h"
#include "tools/lib/database_reader.h"

namespace tools {

using namespace vod;

namespace {

std::string Utf8(const std::string& ansi) {
  return platform::ansi_to_utf8(ansi);
}

// The tables asked for, in the order asked (every table in creation order by default).
std::vector<TVODTableListItem> ChosenTables(DatabaseReader& db, const DumpOptions& options) {
  if (options.Tables.empty()) return db.Tables();
  std::vector<TVODTableListItem> chosen;
  for (const std::string& name : options.Tables) {
    const std::string ansi = platform::utf8_to_ansi(name).text;
    bool found = false;
    for (const TVODTableListItem& item : db.Tables())
      if (SameTableName(item.TableName, ansi)) {
        chosen.push_back(item);
        found = true;
        break;
      }
    if (!found) RaiseVOD(30396, "Table '%s' not exists.", ansi);
  }
  return chosen;
}

// Calls visit for every row of the table in the order the options ask for.
template <typename Visit>
void ForEachRow(TableReader& table, const DumpOptions& options, Visit&& visit) {
  if (options.Index.empty()) {
    table.ForEachRecord(kReadSession,
                        [&](const TVODPageItemID&, const uint8_t* record) { visit(record); });
    return;
  }
  const TVODIndexDef* index =
      table.Indexes().GetIndexDefByName(platform::utf8_to_ansi(options.Index).text);
  if (index == nullptr)
    RaiseVOD(30325, "Index '%s' not found", platform::utf8_to_ansi(options.Index).text);
  table.ForEachRecordInIndex(*index,
                             [&](const TVODPageItemID&, const uint8_t* record) { visit(record); });
}

Json TableJson(TableReader& table, const DumpOptions& options) {
  Json fields = Json::array();
  for (int i = 0; i < table.Fields().GetCount(); ++i) {
    const TVODFieldDef& f = *table.Fields().GetFieldDef(i);
    fields.push_back({{"name", Utf8(f.FName)},
                      {"type", AdvancedTypeName(f.AdvancedFieldType())},
                      {"size", f.FieldSize()}});
  }
  Json indexes = Json::array();
  for (int i = 0; i < table.Indexes().GetCount(); ++i) {
    const TVODIndexDef& x = *table.Indexes().GetIndexDef(i);
    Json columns = Json::array();
    for (const auto& c : x.FIndexColumns) columns.push_back(Utf8(c.FFieldName));
    indexes.push_back({{"name", Utf8(x.FName)},
                       {"unique", x.FUnique},
                       {"primary", x.FPrimary},
                       {"columns", columns}});
  }
  Json rows = Json::array();
  ForEachRow(table, options, [&](const uint8_t* record) {
    Json row = Json::object();
    for (int i = 0; i < table.Fields().GetCount(); ++i)
      row[Utf8(table.Fields().GetDef(i)->FName)] = field_value_json(table, i, record);
    rows.push_back(std::move(row));
  });
  return {{"fields", fields},
          {"indexes", indexes},
          {"record_count", table.Counters().RecordCount},
          {"rows", rows}};
}

// Text on one line: tabs and line breaks are shown escaped.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

}  // namespace

Json DumpDatabaseJson(const std::string& path, const DumpOptions& options) {
  DatabaseReader db(path);
  Json tables = Json::object();
  for (const TVODTableListItem& item : ChosenTables(db, options)) {
    auto table = db.OpenTable(item);
    tables[Utf8(item.TableName)] = TableJson(*table, options);
  }
  return {{"tables", tables}};
}

void DumpDatabase(const std::string& path, const DumpOptions& options, std::ostream& out) {
  if (options.Json) {
    out << DumpDatabaseJson(path, options).dump(1) << '\n';
    return;
  }
  DatabaseReader db(path);
  for (const TVODTableListItem& item : ChosenTables(db, options)) {
    auto table = db.OpenTable(item);
    out << fmt::format("Table {} ({} records)\n", Utf8(item.TableName),
                       table->Counters().RecordCount);
    std::vector<std::string> names;
    for (int i = 0; i < table->Fields().GetCount(); ++i)
      names.push_back(Utf8(table->Fields().GetDef(i)->FName));
    out << fmt::format("{}\n", fmt::join(names, "\t"));
    ForEachRow(*table, options, [&](const uint8_t* record) {
      std::vector<std::string> values;
      for (int i = 0; i < table->Fields().GetCount(); ++i)
        values.push_back(OneLine(field_value_text(*table, i, record)));
      out << fmt::format("{}\n", fmt::join(values, "\t"));
    });
    out << '\n';
  }
}

}  // namespace tools
