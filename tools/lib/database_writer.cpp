/*
 * Turns declared tables and JSON row values into the engine's field definitions and field values,
 * and writes them into a new database file. DatabaseWriter creates and opens the file,
 * create_table builds each table from its declaration, and open_table hands out a TableInserter
 * bound to the same database name. A table must be created before it is opened for inserting. Text
 * reaching the engine is converted to the code page first, and any character outside it raises an
 * error instead of being stored. write_file_whole is a separate helper that lets a caller produce
 * a file under a temporary name and move it into place only on success.
 */
#include "tools/lib/database_writer.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/codepage.h"

namespace tools {

using namespace vod;

namespace {

// 8-bit text of the dossier's code page; a character it cannot hold is refused rather than
// stored as '?'.
std::string ansi(const std::string& utf8) {
  // Every table name, field name, index name and text value bound for the engine goes through
  // here, so one character the code page cannot hold aborts the whole definition or row with an
  // exception.
  platform::NarrowedText narrowed = platform::utf8_to_ansi(utf8);
  if (narrowed.lossy) throw std::invalid_argument("text outside the code page: " + utf8);
  return std::move(narrowed.text);
}

// Without a declared default the variant is only constructed with the base type. With a declared
// default, the text is stored as code-page text and then cast to the field's base type, so the
// declaration can hold numbers and dates as text.
TVODVariant default_value_of(const conversion::FieldDecl& decl, TVODBaseFieldType base) {
  TVODVariant value(base);
  if (!decl.default_value) return value;
  value.SetAsAnsiString(ansi(*decl.default_value));
  value.Cast(base);
  return value;
}

// The engine's day number and milliseconds of ISO text; false when the text is not of the form.
bool parse_date(const std::string& text, int32_t& day) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The trailing %c makes text with anything after the date give four conversions and be refused.
  // For example "2024-03-05" gives 3 and passes, while "2024-03-05T" gives 4 and fails.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  day = EncodeVODDate(y, m, d);
  return true;
}

bool parse_time(const std::string& text, int32_t& msecs) {
  int h = 0, mi = 0, s = 0, ms = 0;
  char tail = 0;
  // Milliseconds are required. For example "08:30:00.250" gives ((8*60+30)*60+0)*1000+250 =
  // 30600250, and "08:30:00" converts only three fields and fails.
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d.%3d%c", &h, &mi, &s, &ms, &tail) != 4) return false;
  msecs = ((h * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

bool parse_date_time(const std::string& text, TVODDateTime& value) {
  // The text splits at its first 'T', so "2024-03-05T08:30:00.250" must pass both the strict date
  // parse and the strict time parse.
  const size_t t = text.find('T');
  return t != std::string::npos && parse_date(text.substr(0, t), value.Date) &&
         parse_time(text.substr(t + 1), value.Time);
}

// The bytes a blob field stores for a JSON value: text in the field's encoding, or base64.
std::vector<uint8_t> blob_bytes(const TVODField& field, const Json& value) {
  // A JSON object is read only through its "base64" member. Text that does not decode becomes an
  // error that names the field.
  if (value.is_object()) {
    std::vector<uint8_t> bytes;
    if (!base64_decode(value.at("base64").get<std::string>(), bytes))
      throw std::invalid_argument("bad base64 value for field " + field.FieldName());
    return bytes;
  }
  const std::string text = value.get<std::string>();
  // Wide clobs store UTF-16 code units low byte first, two bytes per unit. For example "é"
  // (U+00E9) becomes E9 00.
  if (field.DataType() == bftWideClob) {
    const std::u16string wide = platform::utf8_to_utf16(text);
    std::vector<uint8_t> bytes(wide.size() * 2);
    for (size_t i = 0; i < wide.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
    return bytes;
  }
  // Every other blob kind stores the code-page bytes of the text, with no terminator.
  const std::string narrow = ansi(text);
  return {narrow.begin(), narrow.end()};
}

// The kind of the JSON value picks the variant setter, and the field's base type refines it only
// for floats and strings. SetValue in set_field then receives a variant that may be of another
// type than the field.
TVODVariant scalar_value(const TVODField& field, const Json& value) {
  const TVODBaseFieldType base = field.DataType();
  TVODVariant v;
  if (value.is_boolean()) {
    v.SetAsBoolean(value.get<bool>());
  } else if (value.is_number_integer()) {
    v.SetAsInt64(value.get<int64_t>());
  } else if (value.is_number_float()) {
    // Floats go in as currency only for currency fields, so a money column gets a currency value
    // rather than a double.
    if (base == bftCurrency)
      v.SetAsCurrency(value.get<double>());
    else
      v.SetAsDouble(value.get<double>());
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    bool ok = true;
    // The variant is filled even when parsing fails, but the exception at the end of this branch
    // makes sure that value is never returned.
    if (base == bftDate) {
      int32_t day = 0;
      ok = parse_date(text, day);
      v.SetAsVODDate(day);
    } else if (base == bftTime) {
      int32_t msecs = 0;
      ok = parse_time(text, msecs);
      v.SetAsVODTime(msecs);
    } else if (base == bftDateTime) {
      TVODDateTime dt;
      ok = parse_date_time(text, dt);
      v.SetAsVODDateTime(dt);
    } else if (IsWideStringType(base)) {
      v.SetAsWideString(platform::utf8_to_utf16(text));
    } else {
      v.SetAsAnsiString(ansi(text));
    }
    if (!ok) throw std::invalid_argument("bad date or time '" + text + "' for " + field.FieldName());
  } else {
    // Arrays, and objects in non-blob fields, have no mapping and are refused.
    throw std::invalid_argument("no value of this kind for field " + field.FieldName());
  }
  return v;
}

}  // namespace

void write_file_whole(const std::string& path, const std::function<void(const std::string&)>& write) {
  // The temporary name sits beside path, so the final rename stays within one directory.
  const std::string partial = path + ".partial";
  try {
    write(partial);
    std::filesystem::rename(partial, path);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

// Field and index definitions are appended in declaration order, and the output vectors are not
// cleared first.
void DefinitionsFromDecl(const conversion::TableDecl& table,
                         std::vector<TVODDatasetFieldDef>& datasetFields,
                         std::vector<TVODDatasetIndexDef>& datasetIndexes) {
  for (const conversion::FieldDecl& decl : table.fields) {
    TVODDatasetFieldDef f;
    f.Name = ansi(decl.name);
    f.DataType = AdvancedTypeByName(decl.type);
    // A type name the engine does not know stops the whole table, and the message names it as
    // table.field.
    if (f.DataType == aftUnknown)
      throw std::invalid_argument("unknown type " + decl.type + " of " + table.name + "." +
                                  decl.name);
    f.Size = decl.size;
    f.Required = decl.required;
    f.CompressionAlgorithm = static_cast<uint8_t>(decl.compression);
    f.CompressionMode = static_cast<uint8_t>(decl.compression_mode);
    f.BlockSize = decl.block_size;
    // The default is built for the base type behind the advanced type, which is the type a variant
    // can hold.
    f.DefaultValue = default_value_of(decl, AdvancedToBaseType(f.DataType));
    datasetFields.push_back(std::move(f));
  }
  for (const conversion::IndexDecl& decl : table.indexes) {
    TVODDatasetIndexDef i;
    i.Name = ansi(decl.name);
    // Each column is listed in Fields. It also goes into DescFields and CaseInsensitiveFields when
    // flagged, so those two lists are subsets of Fields in the same order.
    for (const conversion::IndexColumnDecl& column : decl.columns) {
      i.Fields.push_back(ansi(column.field));
      if (column.descending) i.DescFields.push_back(ansi(column.field));
      if (column.case_insensitive) i.CaseInsensitiveFields.push_back(ansi(column.field));
    }
    i.Primary = decl.primary;
    // A primary index is always marked unique, even if its declaration leaves unique unset.
    i.Unique = decl.unique || decl.primary;
    datasetIndexes.push_back(std::move(i));
  }
}

DatabaseWriter::DatabaseWriter(const std::string& path) {
  // Each writer has a name of its own in the default session: several may be open at once.
  static std::atomic<int> writers{0};
  // The counter makes the names tools_writer_1, tools_writer_2 and so on. Datasets find their
  // database by this name, so two writers open at once do not collide.
  database_.SetDatabaseName("tools_writer_" + std::to_string(++writers));
  database_.SetDatabaseFileName(path);
  // The file is created first and only then opened. The class comment in the header says an
  // existing file of that name is replaced.
  database_.CreateDatabase();
  database_.Open();
}

DatabaseWriter::~DatabaseWriter() = default;

void DatabaseWriter::create_table(const conversion::TableDecl& table) {
  std::vector<TVODDatasetFieldDef> fields;
  std::vector<TVODDatasetIndexDef> indexes;
  DefinitionsFromDecl(table, fields, indexes);
  TVODTable dataset;
  // A short-lived dataset bound by database name is enough to create the table; it is dropped when
  // create_table returns.
  dataset.SetDatabaseName(database_.DatabaseName());
  dataset.SetTableName(ansi(table.name));
  dataset.CreateTable(fields, indexes);
}

std::unique_ptr<TableInserter> DatabaseWriter::open_table(const std::string& name) {
  // The inserter reaches the database only by its name, so this writer must outlive every inserter
  // it hands out.
  return std::make_unique<TableInserter>(database_.DatabaseName(), ansi(name));
}

TableInserter::TableInserter(const std::string& databaseName, const std::string& name) {
  table_.SetDatabaseName(databaseName);
  table_.SetTableName(name);
  // Opening fails unless create_table already made this table.
  table_.Open();
}

TableInserter::~TableInserter() = default;

void TableInserter::close() { table_.Close(); }

void TableInserter::set_field(TVODField& field, const Json& value) {
  // JSON null clears the field, which stores NULL instead of a default.
  if (value.is_null()) {
    field.Clear();
    return;
  }
  if (field.IsBlob()) {
    field.SetAsBytes(blob_bytes(field, value));
    return;
  }
  field.SetValue(scalar_value(field, value));
}

void TableInserter::insert(const Json& row) {
  // Fields not named in the row keep whatever the engine gives a new record.
  table_.Insert();
  try {
    // A field name missing from the table, or a value set_field refuses, throws before Post.
    for (const auto& [name, value] : row.items()) set_field(table_.FieldByName(ansi(name)), value);
    table_.Post();
  } catch (...) {
    // The pending insert is cancelled before rethrowing, so the dataset is back in browse state
    // and the next insert can begin.
    table_.Cancel();
    throw;
  }
}

}  // namespace tools
