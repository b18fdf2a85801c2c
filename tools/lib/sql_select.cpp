/*
 * Runs one SELECT on a database file and returns the result as JSON or prints it as an aligned
 * text table. The SQL lexer checks the statement before any file is opened. A read-only database
 * wrapper then supplies table cursors to the SQL processor, all within one session. Column names
 * are converted to UTF-8, and each value goes through the same per-type encoders as the dump; the
 * text printer works from that JSON, so both outputs agree.
 */
#include "tools/lib/sql_select.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "engine/api/sql/cursor_provider.h"
#include "engine/api/sql/lexer.h"
#include "engine/api/sql/sql_processor.h"
#include "engine/table/disk_database_data.h"
#include "platform/codepage.h"

namespace tools {
namespace {

using namespace vod;

// Cursors on the tables of a database opened read-only, in one single-user session.
class ReadOnlyDatabase : public TVODCursorProvider {
 public:
  // The session is connected once here and kept for the object's life; every cursor opened later
  // shares it, and the destructor disconnects it.
  explicit ReadOnlyDatabase(const std::string& path) : data_(path, true) {
    const TVODSessionConnection connection = data_.ConnectSession(false, false);
    session_.FSessionID = connection.SessionID;
  }
  ~ReadOnlyDatabase() override { data_.DisconnectSession(session_.FSessionID); }
  // Copying is forbidden so the session is disconnected exactly once.
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

  // Each call opens a fresh cursor on the named table, marked read-only and opened from the
  // table's field definitions, within the shared session.
  std::unique_ptr<TVODLocalCursor> OpenCursor(std::string_view table_name) override {
    auto cursor = std::make_unique<TVODLocalCursor>(data_, session_);
    cursor->Options().TableName = std::string(table_name);
    cursor->Options().ReadOnly = true;
    cursor->OpenTableByFieldDefs();
    return cursor;
  }

 private:
  TVODDiskDatabaseData data_;
  TVODBaseSession session_;
};

void require_one_select(const std::string& sql) {
  const sql::TVODLexer lexer(sql);
  const auto& commands = lexer.Commands();
  // Refuses a text with zero or several commands, an empty first command, or a first token that is
  // not SELECT, so no other statement reaches the engine.
  if (commands.size() != 1 || commands.front().empty() ||
      !commands.front().front().Is(sql::rwSELECT))
    throw std::runtime_error("only one SELECT statement is accepted; the file is never changed");
}

}  // namespace

Json select_json(const std::string& path, const std::string& sql) {
  require_one_select(sql);
  ReadOnlyDatabase db(path);
  sql::TVODSQLResult result = sql::ExecuteSQL(db, sql);
  sql::TVODResultCursor& rows = *result.Rows;
  Json columns = Json::array();
  for (const sql::TVODResultColumn& column : rows.Columns()) {
    // Memo and binary columns are refused before any row is read, because their values would
    // otherwise come out as null; the message points to the dump instead.
    if (IsBlobType(column.Type))
      throw std::runtime_error("column '" + platform::ansi_to_utf8(column.Name) +
                               "' is a memo or binary field: read it with zdb dump");
    columns.push_back(platform::ansi_to_utf8(column.Name));
  }
  Json out = Json::object();
  out["columns"] = columns;
  out["rows"] = Json::array();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Json row = Json::array();
    for (const TVODVariant& value : rows.Values()) row.push_back(variant_value_json(value));
    out["rows"].push_back(std::move(row));
  }
  return out;
}

void print_select(const std::string& path, const std::string& sql, bool json, std::ostream& out) {
  const Json result = select_json(path, sql);
  if (json) {
    out << result.dump(2) << "\n";
    return;
  }
  // Columns as wide as their widest value.
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> header;
  for (const Json& name : result["columns"]) header.push_back(name.get<std::string>());
  cells.push_back(header);
  for (const Json& row : result["rows"]) {
    std::vector<std::string> line;
    for (const Json& value : row) line.push_back(value_text(value));
    cells.push_back(std::move(line));
  }
  std::vector<size_t> widths(header.size(), 0);
  const auto width = [](const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
      // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so only lead bytes are counted: "é"
      // is two bytes but has width 1.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 characters
    }));
  };
  for (const auto& line : cells)
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], width(line[i]));
  for (size_t r = 0; r < cells.size(); ++r) {
    std::string text;
    for (size_t i = 0; i < cells[r].size(); ++i) {
      text += (i ? " | " : "") + cells[r][i];
      // Every cell except the last is padded to its column width; " | " and the rule's "-+-" are
      // equally wide, so the columns line up.
      if (i + 1 < cells[r].size()) text += std::string(widths[i] - width(cells[r][i]), ' ');
    }
    out << text << "\n";
    if (r == 0) {
      std::string rule;
      for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
      out << rule << "\n";
    }
  }
  // The header line is not counted: one data row prints "(1 row)" and none prints "(0 rows)".
  out << fmt::format("({} row{})\n", cells.size() - 1, cells.size() == 2 ? "" : "s");
}

}  // namespace tools
