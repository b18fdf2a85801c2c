// zdb: the inspector of database files. It opens files read-only and never writes to them.
//   zdb info FILE                      header fields, page counts, tables with record counts
//   zdb tables FILE                    definitions of fields, indexes and constraints
//   zdb dump FILE [TABLE...] [--index NAME] [--json]
//   zdb check FILE                     walks every structure; exit 0 only without a problem
//   zdb sql FILE "SELECT ..." [--json] runs one SELECT and prints its rows
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page.h"
#include "engine/table/field_types.h"
#include "platform/codepage.h"
#include "tools/lib/database_check.h"
#include "tools/lib/database_dump.h"
#include "tools/lib/database_reader.h"
#include "tools/lib/sql_select.h"

namespace {

using namespace vod;
using tools::DatabaseReader;
using tools::TableReader;

// Names, default values and constraint bounds are stored in the ANSI code page, so every one is
// converted before printing.
std::string Utf8(const std::string& ansi) {
  return platform::ansi_to_utf8(ansi);
}

int Info(const std::string& path) {
  DatabaseReader db(path);
  const TVODDBHeader& h = db.Header();
  fmt::print("File: {}\n", path);
  fmt::print("Signature: {}\n", h.SignatureText());
  fmt::print("Version: {}\n", h.Version);
  fmt::print("Page size: {}\n", h.PageSize);
  fmt::print("Pages per extent: {}\n", h.PageCountInExtent);
  fmt::print("Total pages: {}\n", h.TotalPageCount);
  fmt::print("Last used page: {}\n", h.LastUsedPageNo);
  fmt::print("State: {}\n", h.State);
  // Only kChangesWritten is labelled consistent; every other value is reported as an interrupted
  // commit.
  fmt::print("Write changes state: {}{}\n", h.WriteChangesState,
             h.WriteChangesState == kChangesWritten ? " (consistent)" : " (commit interrupted)");
  fmt::print("Encrypted: {}\n", h.Encrypted ? "yes" : "no");
  fmt::print("Last object id: {}\n", db.LastObjectID());
  fmt::print("File size: {}\n", db.FileSize());

  // A std::map keyed by page type, so the per-type lines print in ascending type order.
  std::map<uint16_t, int64_t> byType;
  auto& pages = db.Pages();
  // The pages the file holds, whatever number the header claims.
  const int64_t inFile =
      std::max<int64_t>(0, db.FileSize() - pages.OffsetToFirstPage()) / h.PageSize;
  // The page walk stops at whichever is smaller: the header's count or the pages the file really
  // holds. For example, a 1,000,000-byte file with pages starting at offset 4096 and a page size
  // of 4096 holds 243 whole pages. A header claiming 300 still yields 243 reads, so a truncated
  // file is never read past its end. The max with 0 covers a file shorter than the offset to the
  // first page.
  const int32_t total = static_cast<int32_t>(std::min<int64_t>(h.TotalPageCount, inFile));
  int64_t inUse = 0;
  for (int32_t p = 0; p < total; ++p) {
    ++byType[db.ReadPage(p)->PageType()];
    // In-use status comes from the free space manager's PFS, not from the page itself; free pages
    // are counted as total minus inUse.
    if (pages.FreeSpaceManager()->GetPageUsageFromPFS(p)) ++inUse;
  }
  fmt::print("Pages in use: {} (free: {})\n", inUse, total - inUse);
  for (const auto& [type, count] : byType)
    fmt::print("  {:<26} {}\n",
               type <= ptTableIndex ? PageTypeName(type) : fmt::format("type {}", type), count);
  fmt::print("Tables: {}\n", db.Tables().size());
  for (const auto& item : db.Tables()) {
    // Each table is opened only to read its RecordCount counter.
    auto table = db.OpenTable(item);
    fmt::print("  {:<20} {:>9} records\n", Utf8(item.TableName), table->Counters().RecordCount);
  }
  return 0;
}

// Builds one line such as "NAME TYPE(40) [algorithm mode, blocks of N] [from X by Y] DEFAULT 'v'",
// where each bracketed part appears only for the kinds of field it applies to.
std::string FieldText(const TVODFieldDef& field) {
  std::string text =
      fmt::format("{} {}", Utf8(field.FName), AdvancedTypeName(field.AdvancedFieldType()));
  // A size is shown only for string and fixed or variable byte types; other types have no
  // meaningful length to print.
  if (IsStringType(field.BaseFieldType()) || field.BaseFieldType() == bftBytes ||
      field.BaseFieldType() == bftVarBytes)
    text += fmt::format("({})", field.FieldSize());
  // For blob fields, the stored compression algorithm number is cast back to the enum to get its
  // name, followed by the mode and block size.
  if (IsBlobType(field.BaseFieldType()))
    text += fmt::format(" [{} {}, blocks of {}]",
                        CompressionAlgorithmName(
                            static_cast<TVODCompressionAlgorithm>(field.FBLOBCompressionAlgorithm)),
                        field.FBLOBCompressionMode, field.FBLOBBlockSize);
  if (field.IsAutoinc())
    text += fmt::format(" [from {} by {}]", field.FAutoincInitialValue, field.FAutoincIncrement);
  // A NULL default prints nothing, so a field with no DEFAULT part has a NULL default.
  if (!field.DefaultValue().GetIsNull())
    text += fmt::format(" DEFAULT '{}'", Utf8(field.DefaultValue().GetAsAnsiString()));
  return text;
}

int Tables(const std::string& path) {
  DatabaseReader db(path);
  for (const auto& item : db.Tables()) {
    auto table = db.OpenTable(item);
    fmt::print("Table {} (id {}, {} records)\n", Utf8(item.TableName), item.TableID,
               table->Counters().RecordCount);
    fmt::print("  Fields:\n");
    for (int i = 0; i < table->Fields().GetCount(); ++i)
      fmt::print("    {}\n", FieldText(*table->Fields().GetFieldDef(i)));
    fmt::print("  Indexes:\n");
    for (int i = 0; i < table->Indexes().GetCount(); ++i) {
      const TVODIndexDef& index = *table->Indexes().GetIndexDef(i);
      std::vector<std::string> columns;
      // Each index column is printed with a DESC or NO_CASE suffix when those flags are set.
      for (const auto& c : index.FIndexColumns)
        columns.push_back(Utf8(c.FFieldName) + (c.FDescending ? " DESC" : "") +
                          (c.FCaseInsensitive ? " NO_CASE" : ""));
      fmt::print("    {}{}{} ({})\n", Utf8(index.FName), index.FPrimary ? " PRIMARY" : "",
                 index.FUnique ? " UNIQUE" : "", fmt::join(columns, ", "));
    }
    fmt::print("  Constraints:\n");
    for (int i = 0; i < table->Constraints().GetCount(); ++i) {
      const TVODConstraintDef& c = *table->Constraints().GetConstraintDef(i);
      std::string text;
      switch (c.ConstraintType()) {
        case ctPK:
        case ctUnique: {
          // The downcast relies on ConstraintType() matching the concrete class of c; PK and
          // UNIQUE share the unique-constraint layout.
          const auto& u = static_cast<const TVODConstraintDefUnique&>(c);
          std::vector<std::string> columns;
          for (const auto& col : u.Columns) columns.push_back(Utf8(col.ColumnName));
          text = fmt::format("{} ({}) through index {}",
                             c.ConstraintType() == ctPK ? "PRIMARY KEY" : "UNIQUE",
                             fmt::join(columns, ", "), Utf8(u.FIndexName));
          break;
        }
        case ctNotNull:
          text = fmt::format("NOT NULL ({})",
                             Utf8(static_cast<const TVODConstraintDefNotNull&>(c).FColumnName));
          break;
        case ctCheck: {
          const auto& k = static_cast<const TVODConstraintDefCheck&>(c);
          text =
              fmt::format("CHECK ({} between '{}' and '{}')", Utf8(k.FColumnName),
                          Utf8(k.FMinValue.GetAsAnsiString()), Utf8(k.FMaxValue.GetAsAnsiString()));
          break;
        }
        // Unknown constraint kinds are printed by their numeric type rather than rejected.
        default:
          text = fmt::format("type {}", static_cast<int>(c.ConstraintType()));
      }
      fmt::print("    {}: {}\n", Utf8(c.FName), text);
    }
  }
  return 0;
}

// Every problem is printed before the count, and any problem gives exit 1; the summary line and
// exit 0 come only from a problem-free walk.
int Check(const std::string& path) {
  const tools::CheckResult result = tools::CheckDatabase(path);
  for (const std::string& problem : result.Problems) fmt::print("{}\n", problem);
  if (!result.Problems.empty()) {
    fmt::print("{} problem(s) found\n", result.Problems.size());
    return 1;
  }
  fmt::print("OK: {} tables, {} records, {} pages in use\n", result.TableCount, result.RecordCount,
             result.PagesInUse);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zdb: inspects database files (read-only)"};
  // Exactly one subcommand must be given. That is why file and json can be shared variables bound
  // by several subcommands.
  app.require_subcommand(1);
  std::string file;
  std::vector<std::string> tableNames;
  std::string indexName;
  bool json = false;

  auto* info = app.add_subcommand("info", "header fields, page counts, tables with record counts");
  info->add_option("FILE", file, "database file")->required();
  auto* tables = app.add_subcommand("tables", "definitions of fields, indexes and constraints");
  tables->add_option("FILE", file, "database file")->required();
  auto* dump = app.add_subcommand("dump", "rows in physical order or in the order of an index");
  dump->add_option("FILE", file, "database file")->required();
  dump->add_option("TABLE", tableNames, "tables to dump (all by default)");
  dump->add_option("--index", indexName, "read the rows in the order of this index");
  dump->add_flag("--json", json, "JSON for programs");
  auto* check = app.add_subcommand("check", "walks every structure; exit 0 only without problems");
  check->add_option("FILE", file, "database file")->required();
  std::string statement;
  auto* sql = app.add_subcommand("sql", "runs one SELECT on the file opened read-only");
  sql->add_option("FILE", file, "database file")->required();
  sql->add_option("SELECT", statement, "the SELECT statement")->required();
  sql->add_flag("--json", json, "JSON for programs: {\"columns\": [...], \"rows\": [[...], ...]}");

  CLI11_PARSE(app, argc, argv);
  // Any exception from a subcommand ends the run with "zdb: message" on stderr and exit 1.
  try {
    if (*info) return Info(file);
    if (*tables) return Tables(file);
    if (*dump) {
      // Fields are filled in declaration order: table names, index name, then the JSON flag. An
      // empty tableNames means every table.
      tools::DumpOptions options{tableNames, indexName, json};
      tools::DumpDatabase(file, options, std::cout);
      return 0;
    }
    if (*check) return Check(file);
    if (*sql) {
      tools::PrintSelect(file, statement, json, std::cout);
      return 0;
    }
  } catch (const std::exception& e) {
    // Output already written to stdout is flushed first, so when both streams go to one terminal
    // the error appears after the partial output.
    std::fflush(stdout);
    fmt::print(stderr, "zdb: {}\n", e.what());
    return 1;
  }
  // Reached only if no subcommand matched, which require_subcommand(1) rules out once parsing
  // succeeds.
  return 1;
}
