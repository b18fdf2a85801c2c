/*
 * Reads a database file through DatabaseReader and writes the chosen tables either as one JSON
 * document or as tab-separated text. chosen_tables resolves UTF-8 names against the file's ANSI
 * names, and for_each_row picks physical or index order. Both outputs use these two helpers, so
 * they list the same rows in the same order. Every name and text value leaves as UTF-8, and an
 * unknown table or index raises a VOD error.
 */
#include "tools/lib/database_dump.h"

#include <fmt/format.h>

#include "engine/storage/vod_exception.h"
#include "engine/table/field_types.h"
#include "platform/codepage.h"
#include "tools/lib/database_reader.h"

namespace tools {

using namespace vod;

namespace {

std::string utf8(const std::string& ansi) {
  return platform::ansi_to_utf8(ansi);
}

// The tables asked for, in the order asked (every table in creation order by default).
std::vector<TVODTableListItem> chosen_tables(DatabaseReader& db, const DumpOptions& options) {
  // A name given twice is chosen twice. The JSON object then keeps one entry for it, while the
  // text dump prints that table twice.
  if (options.tables.empty()) return db.Tables();
  std::vector<TVODTableListItem> chosen;
  for (const std::string& name : options.tables) {
    const std::string ansi = platform::utf8_to_ansi(name).text;
    bool found = false;
    for (const TVODTableListItem& item : db.Tables())
      if (SameTableName(item.TableName, ansi)) {
        chosen.push_back(item);
        found = true;
        break;
      }
    // The first unknown name raises before any table is read.
    if (!found) RaiseVOD(30396, "Table '%s' not exists.", ansi);
  }
  return chosen;
}

// Calls visit for every row of the table in the order the options ask for.
template <typename Visit>
void for_each_row(TableReader& table, const DumpOptions& options, Visit&& visit) {
  if (options.index.empty()) {
    table.ForEachRecord(kReadSession,
                        [&](const TVODPageItemID&, const uint8_t* record) { visit(record); });
    return;
  }
  // The same index name is looked up in each chosen table, so any table without it raises.
  const TVODIndexDef* index =
      table.Indexes().GetIndexDefByName(platform::utf8_to_ansi(options.index).text);
  if (index == nullptr)
    RaiseVOD(30325, "Index '%s' not found", platform::utf8_to_ansi(options.index).text);
  table.ForEachRecordInIndex(*index,
                             [&](const TVODPageItemID&, const uint8_t* record) { visit(record); });
}

// record_count comes from the table's counters, not from the number of rows visited.
Json table_json(TableReader& table, const DumpOptions& options) {
  Json fields = Json::array();
  for (int i = 0; i < table.Fields().GetCount(); ++i) {
    const TVODFieldDef& f = *table.Fields().GetFieldDef(i);
    fields.push_back({{"name", utf8(f.FName)},
                      {"type", AdvancedTypeName(f.AdvancedFieldType())},
                      {"size", f.FieldSize()}});
  }
  Json indexes = Json::array();
  for (int i = 0; i < table.Indexes().GetCount(); ++i) {
    const TVODIndexDef& x = *table.Indexes().GetIndexDef(i);
    Json columns = Json::array();
    for (const auto& c : x.FIndexColumns) columns.push_back(utf8(c.FFieldName));
    indexes.push_back({{"name", utf8(x.FName)},
                       {"unique", x.FUnique},
                       {"primary", x.FPrimary},
                       {"columns", columns}});
  }
  Json rows = Json::array();
  for_each_row(table, options, [&](const uint8_t* record) {
    Json row = Json::object();
    for (int i = 0; i < table.Fields().GetCount(); ++i)
      row[utf8(table.Fields().GetDef(i)->FName)] = field_value_json(table, i, record);
    rows.push_back(std::move(row));
  });
  return {{"fields", fields},
          {"indexes", indexes},
          {"record_count", table.Counters().RecordCount},
          {"rows", rows}};
}

// Text on one line: tabs and line breaks are shown escaped.
std::string one_line(const std::string& text) {
  // Backslashes are escaped too, so the text stays unambiguous: a real tab shows as \t, while a
  // literal backslash followed by t shows as \\t.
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

Json dump_database_json(const std::string& path, const DumpOptions& options) {
  DatabaseReader db(path);
  Json tables = Json::object();
  for (const TVODTableListItem& item : chosen_tables(db, options)) {
    auto table = db.OpenTable(item);
    tables[utf8(item.TableName)] = table_json(*table, options);
  }
  return {{"tables", tables}};
}

void dump_database(const std::string& path, const DumpOptions& options, std::ostream& out) {
  if (options.json) {
    out << dump_database_json(path, options).dump(1) << '\n';
    return;
  }
  DatabaseReader db(path);
  for (const TVODTableListItem& item : chosen_tables(db, options)) {
    auto table = db.OpenTable(item);
    out << fmt::format("Table {} ({} records)\n", utf8(item.TableName),
                       table->Counters().RecordCount);
    std::vector<std::string> names;
    for (int i = 0; i < table->Fields().GetCount(); ++i)
      names.push_back(utf8(table->Fields().GetDef(i)->FName));
    // A header line of field names comes first; a blank line closes each table.
    out << fmt::format("{}\n", fmt::join(names, "\t"));
    for_each_row(*table, options, [&](const uint8_t* record) {
      std::vector<std::string> values;
      for (int i = 0; i < table->Fields().GetCount(); ++i)
        values.push_back(one_line(field_value_text(*table, i, record)));
      out << fmt::format("{}\n", fmt::join(values, "\t"));
    });
    out << '\n';
  }
}

}  // namespace tools
