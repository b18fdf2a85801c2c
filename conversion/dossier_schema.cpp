/*
 * Looks up and checks the plain table declarations. A fixed list of engine type names gives each
 * field a TypeInfo, and integer bounds, text widths and default checks all follow from it.
 * schema_problems walks every table, field and index and collects one message per fault instead of
 * stopping at the first. Because lookups return the first match in any case, a declaration that
 * its own name does not find is a duplicate. The schema_fields builders fill in the settings that
 * check_field expects, such as a block size for memo and graphic fields.
 */
#include "conversion/dossier_schema.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace conversion {

namespace {

// memo and graphic set this block size, which satisfies check_field's rule that a blob's block
// size is above zero.
constexpr int kDefaultBlobBlockSize = 102400;
// The limit is counted in bytes with size(), so a UTF-8 name with accented letters reaches it
// sooner than its character count suggests.
constexpr std::size_t kMaxNameBytes = 255;

struct NamedType {
  std::string_view name;
  TypeInfo info;
};

constexpr TypeInfo kString{TypeFamily::kString};
constexpr TypeInfo kWideString{TypeFamily::kString, 0, false, false, true};

constexpr TypeInfo integer_type(int bytes, bool is_signed, bool autoinc = false) {
  return TypeInfo{TypeFamily::kInteger, bytes, is_signed, autoinc};
}

// The engine's SQL type names; aliases share one entry each.
constexpr std::array<NamedType, 56> kTypes{{
    {"CHAR", kString},
    {"FIXEDCHAR", kString},
    {"STRING", kString},
    {"VARCHAR", kString},
    {"VARCHAR2", kString},
    {"WIDECHAR", kWideString},
    {"FIXEDWIDECHAR", kWideString},
    {"WIDESTRING", kWideString},
    {"WIDEVARCHAR", kWideString},
    {"SMALLINT", integer_type(2, true)},
    {"SIGNEDINT16", integer_type(2, true)},
    {"SHORTINT", integer_type(1, true)},
    {"SIGNEDINT8", integer_type(1, true)},
    {"INTEGER", integer_type(4, true)},
    {"SIGNEDINT32", integer_type(4, true)},
    {"LARGEINT", integer_type(8, true)},
    {"INT64", integer_type(8, true)},
    {"SIGNEDINT64", integer_type(8, true)},
    {"WORD", integer_type(2, false)},
    {"UNSIGNEDINT16", integer_type(2, false)},
    {"BYTE", integer_type(1, false)},
    {"UNSIGNEDINT8", integer_type(1, false)},
    {"CARDINAL", integer_type(4, false)},
    {"UNSIGNEDINT32", integer_type(4, false)},
    {"AUTOINC", integer_type(4, true, true)},
    {"AUTOINCSHORTINT", integer_type(1, true, true)},
    {"AUTOINCSMALLINT", integer_type(2, true, true)},
    {"AUTOINCINTEGER", integer_type(4, true, true)},
    {"AUTOINCLARGEINT", integer_type(8, true, true)},
    {"AUTOINCBYTE", integer_type(1, false, true)},
    {"AUTOINCWORD", integer_type(2, false, true)},
    {"AUTOINCCARDINAL", integer_type(4, false, true)},
    {"FLOAT", {TypeFamily::kFloat, 8}},
    {"DOUBLE", {TypeFamily::kFloat, 8}},
    {"SINGLE", {TypeFamily::kFloat, 4}},
    {"EXTENDED", {TypeFamily::kFloat, 10}},
    {"LOGICAL", {TypeFamily::kLogical}},
    {"BOOLEAN", {TypeFamily::kLogical}},
    {"BOOL", {TypeFamily::kLogical}},
    {"BIT", {TypeFamily::kLogical}},
    {"CURRENCY", {TypeFamily::kCurrency, 8}},
    {"MONEY", {TypeFamily::kCurrency, 8}},
    {"DATE", {TypeFamily::kDate}},
    {"TIME", {TypeFamily::kTime}},
    {"DATETIME", {TypeFamily::kDateTime}},
    {"TIMESTAMP", {TypeFamily::kDateTime}},
    {"BYTES", {TypeFamily::kBytes}},
    {"VARBYTES", {TypeFamily::kBytes}},
    {"BLOB", {TypeFamily::kBlob}},
    {"GRAPHIC", {TypeFamily::kBlob}},
    {"MEMO", {TypeFamily::kMemo}},
    {"CLOB", {TypeFamily::kMemo}},
    {"FORMATTEDMEMO", {TypeFamily::kMemo}},
    {"WIDEMEMO", {TypeFamily::kMemo, 0, false, false, true}},
    {"WIDECLOB", {TypeFamily::kMemo, 0, false, false, true}},
    {"GUID", {TypeFamily::kGuid}},
}};

// Only ASCII a to z are folded, so bytes of accented UTF-8 letters must match exactly in
// same_name.
char upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_blob_family(TypeFamily family) {
  return family == TypeFamily::kBlob || family == TypeFamily::kMemo;
}

// from_chars skips no leading spaces and takes no '+'. Requiring ptr == end rejects trailing text
// such as "12 ", and a value too large for 64 bits fails with result_out_of_range.
bool parses_as_integer(std::string_view text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// "." is the decimal separator whatever the locale, as in the engine's own text-to-float cast.
bool parses_as_double(std::string_view text) {
  // The parsed value is thrown away: only whether the whole text reads as a double matters, so
  // "1,5" fails.
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

template <typename Def>
const Def* find_by_name(const std::vector<Def>& defs, std::string_view name) {
  // The first match wins, which schema_problems relies on to tell a second declaration of the same
  // name.
  auto it = std::find_if(defs.begin(), defs.end(),
                         [&](const Def& def) { return same_name(def.name, name); });
  return it == defs.end() ? nullptr : &*it;
}

// The caller must check that default_value is set before calling, since it is dereferenced at
// once. An empty result means the default fits.
std::string default_problem(const FieldDecl& field, const TypeInfo& type) {
  const std::string& text = *field.default_value;
  switch (type.family) {
    case TypeFamily::kInteger: {
      std::int64_t value = 0;
      if (!parses_as_integer(text, value)) return "default '" + text + "' is not an integer";
      // The integer is checked against the declared type's bounds: "40000" on a SMALLINT (2 signed
      // bytes, up to 32767) is reported as out of range.
      if (value < integer_min(type) || value > integer_max(type)) {
        return "default '" + text + "' is out of range for " + field.type;
      }
      return {};
    }
    case TypeFamily::kFloat:
    case TypeFamily::kCurrency:
      return parses_as_double(text) ? std::string() : "default '" + text + "' is not a number";
    case TypeFamily::kString:
      // The engine stores an empty text as NULL, so an empty default means none.
      if (text.empty()) return "empty default";
      // The length is counted in characters, as the field size is, so "é" counts as 1 even though
      // it takes 2 bytes.
      if (utf8_length(text) > static_cast<std::size_t>(field.size)) {
        return "default '" + text + "' is longer than the field";
      }
      return {};
    // Defaults are only accepted for integer, float, currency and string fields, so a default on a
    // date or logical field is reported.
    default:
      return "no default is declared for type " + field.type;
  }
}

void check_field(const std::string& where, const FieldDecl& field,
                 std::vector<std::string>& problems) {
  auto type = type_info(field.type);
  // With the type unknown, no other rule can be checked, so the field yields this one message.
  if (!type) {
    problems.push_back(where + ": unknown type '" + field.type + "'");
    return;
  }
  // Only text and byte fields carry a size. A fixed-width type keeps size 0 and is not checked for
  // it.
  bool sized = type->family == TypeFamily::kString || type->family == TypeFamily::kBytes;
  if (sized && field.size <= 0) problems.push_back(where + ": needs a size");
  if (is_blob_family(type->family)) {
    if (field.block_size <= 0) problems.push_back(where + ": blob block size must be > 0");
    if (field.compression_mode < 0 || field.compression_mode > 9) {
      problems.push_back(where + ": compression mode must be 0 to 9");
    }
    // Mode 0 passes the 0-to-9 range check above, so bzip2 needs this separate test.
    if (field.compression == BlobCompression::kBzip && field.compression_mode == 0) {
      problems.push_back(where + ": bzip2 needs a mode of 1 to 9");
    }
  } else if (field.compression != BlobCompression::kNone || field.compression_mode != 0 ||
             field.block_size != 0) {
    // Any compression setting, mode or block size left on a non-blob field is reported, so that
    // the engine never receives it.
    problems.push_back(where + ": compression settings on a field that is not a blob");
  }
  if (field.default_value) {
    std::string problem = default_problem(field, *type);
    if (!problem.empty()) problems.push_back(where + ": " + problem);
  }
}

void check_index(const std::string& where, const TableDecl& table, const IndexDecl& index,
                 std::vector<std::string>& problems) {
  if (index.columns.empty()) problems.push_back(where + ": no columns");
  // A primary index must also be unique. The primary_key builder sets both flags.
  if (index.primary && !index.unique) problems.push_back(where + ": primary but not unique");
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const std::string& column = index.columns[i].field;
    const FieldDecl* field = table.field(column);
    if (!field) {
      problems.push_back(where + ": column '" + column + "' is not a field");
      continue;
    }
    auto type = type_info(field->type);
    // An unknown type is not reported here, because check_field already reports it for the field.
    if (type && is_blob_family(type->family)) {
      problems.push_back(where + ": column '" + column + "' is a blob");
    }
    // Each column is compared with the ones before it, so a column listed three times gives three
    // messages (positions 1–0, 2–0 and 2–1).
    for (std::size_t j = 0; j < i; ++j) {
      if (same_name(index.columns[j].field, column)) {
        problems.push_back(where + ": column '" + column + "' twice");
      }
    }
  }
}

void check_name(const std::string& where, const std::string& name,
                std::vector<std::string>& problems) {
  if (name.empty() || name.size() > kMaxNameBytes) {
    problems.push_back(where + ": name must be 1 to 255 bytes");
  }
}

FieldDecl make_field(std::string name, std::string type, int size = 0) {
  FieldDecl field;
  field.name = std::move(name);
  field.type = std::move(type);
  field.size = size;
  return field;
}

IndexDecl make_index(std::string name, std::vector<IndexColumnDecl> columns, bool unique,
                     bool primary) {
  return IndexDecl{std::move(name), std::move(columns), unique, primary};
}

}  // namespace

FieldDecl FieldDecl::not_null() const {
  // The field is returned as a modified copy and the original is left unchanged, so calls can be
  // chained after a builder: integer("X").not_null().with_default("0").
  FieldDecl copy = *this;
  copy.required = true;
  return copy;
}

FieldDecl FieldDecl::with_default(std::string value) const {
  FieldDecl copy = *this;
  copy.default_value = std::move(value);
  return copy;
}

const FieldDecl* TableDecl::field(std::string_view field_name) const {
  return find_by_name(fields, field_name);
}

const IndexDecl* TableDecl::index(std::string_view index_name) const {
  return find_by_name(indexes, index_name);
}

// Returns the first primary index. A second one is reported by schema_problems rather than
// prevented.
const IndexDecl* TableDecl::primary_index() const {
  auto it = std::find_if(indexes.begin(), indexes.end(),
                         [](const IndexDecl& index) { return index.primary; });
  return it == indexes.end() ? nullptr : &*it;
}

const TableDecl* SchemaDecl::table(std::string_view table_name) const {
  return find_by_name(tables, table_name);
}

const FieldDecl* SchemaDecl::field(std::string_view table_name, std::string_view field_name) const {
  const TableDecl* decl = table(table_name);
  // Gives nullptr when either the table or the field is missing.
  return decl ? decl->field(field_name) : nullptr;
}

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first, so names of different lengths differ without any character being
  // compared.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_ascii(x) == upper_ascii(y);
         });
}

std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Counts every byte that is not a continuation byte (10xxxxxx), which is one per character in
    // well-formed UTF-8: "é" (C3 A9) counts 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::optional<TypeInfo> type_info(std::string_view sql_type_name) {
  for (const NamedType& type : kTypes) {
    if (same_name(type.name, sql_type_name)) return type.info;
  }
  return std::nullopt;
}

std::int64_t integer_min(const TypeInfo& type) {
  if (!type.is_signed) return 0;
  if (type.bytes >= 8) return std::numeric_limits<std::int64_t>::min();
  // A signed type of n bytes starts at -2^(8n-1): SMALLINT (2 bytes) gives -32768.
  return -(std::int64_t{1} << (8 * type.bytes - 1));
}

std::int64_t integer_max(const TypeInfo& type) {
  // Eight bytes are capped at int64 max, because shifting by 63 or 64 would overflow.
  if (type.bytes >= 8) return std::numeric_limits<std::int64_t>::max();
  // An unsigned type uses every bit: CARDINAL (4 bytes) gives 2^32 - 1 = 4294967295, and INTEGER
  // gives 2^31 - 1.
  return (std::int64_t{1} << (8 * type.bytes - (type.is_signed ? 1 : 0))) - 1;
}

int text_width(const FieldDecl& field) {
  auto type = type_info(field.type);
  if (!type) return -1;
  if (type->family == TypeFamily::kString) return field.size;
  if (type->family != TypeFamily::kInteger) return -1;
  // For a signed type the minimum is the widest text because of its minus sign: SMALLINT gives
  // "-32768", 6 characters. WORD gives "65535", 5 characters.
  std::int64_t widest = type->is_signed ? integer_min(*type) : integer_max(*type);
  return static_cast<int>(std::to_string(widest).size());
}

std::vector<std::string> schema_problems(const SchemaDecl& schema) {
  std::vector<std::string> problems;
  for (std::size_t t = 0; t < schema.tables.size(); ++t) {
    const TableDecl& table = schema.tables[t];
    check_name(table.name, table.name, problems);
    // If looking up this table's name finds another declaration, an earlier table has the same
    // name.
    if (schema.table(table.name) != &table) {
      problems.push_back(table.name + ": table declared twice");
    }
    if (table.fields.empty()) problems.push_back(table.name + ": no fields");
    for (const FieldDecl& field : table.fields) {
      std::string where = table.name + "." + field.name;
      check_name(where, field.name, problems);
      if (table.field(field.name) != &field) problems.push_back(where + ": field declared twice");
      check_field(where, field, problems);
    }
    int primaries = 0;
    for (const IndexDecl& index : table.indexes) {
      std::string where = table.name + " index " + index.name;
      check_name(where, index.name, problems);
      if (table.index(index.name) != &index) problems.push_back(where + ": declared twice");
      if (index.primary) ++primaries;
      check_index(where, table, index, problems);
    }
    // Counting primary indexes across the whole table catches two of them even when each is valid
    // on its own.
    if (primaries > 1) problems.push_back(table.name + ": more than one primary index");
  }
  return problems;
}

namespace schema_fields {

FieldDecl varchar(std::string name, int size) {
  return make_field(std::move(name), "VARCHAR", size);
}
FieldDecl fixed_char(std::string name, int size) {
  return make_field(std::move(name), "CHAR", size);
}
FieldDecl smallint(std::string name) {
  return make_field(std::move(name), "SMALLINT");
}
FieldDecl integer(std::string name) {
  return make_field(std::move(name), "INTEGER");
}
FieldDecl autoinc(std::string name) {
  return make_field(std::move(name), "AUTOINC");
}
FieldDecl floating(std::string name) {
  return make_field(std::move(name), "FLOAT");
}
FieldDecl currency(std::string name) {
  return make_field(std::move(name), "CURRENCY");
}
FieldDecl date(std::string name) {
  return make_field(std::move(name), "DATE");
}
FieldDecl date_time(std::string name) {
  return make_field(std::move(name), "DATETIME");
}

FieldDecl memo(std::string name, BlobCompression compression, int mode) {
  // A memo gets a block size so that check_field accepts it. With kBzip, the mode must be 1 to 9.
  FieldDecl field = make_field(std::move(name), "MEMO");
  field.compression = compression;
  field.compression_mode = mode;
  field.block_size = kDefaultBlobBlockSize;
  return field;
}

// Logos are stored as the image files are (already compressed formats gain nothing).
FieldDecl graphic(std::string name) {
  FieldDecl field = make_field(std::move(name), "GRAPHIC");
  field.block_size = kDefaultBlobBlockSize;
  return field;
}

std::vector<FieldDecl> monthly_amounts(const std::string& prefix) {
  std::vector<FieldDecl> amounts;
  for (int month = 1; month <= 12; ++month) {
    // Months below 10 get a leading zero, so prefix "M" gives "M01" to "M12" and the names keep
    // one width.
    amounts.push_back(currency(prefix + (month < 10 ? "0" : "") + std::to_string(month)));
  }
  return amounts;
}

IndexColumnDecl no_case(std::string field) {
  // The column stays ascending and is compared without regard to case.
  return IndexColumnDecl{std::move(field), false, true};
}

IndexDecl primary_key(std::string name, std::vector<IndexColumnDecl> columns) {
  return make_index(std::move(name), std::move(columns), true, true);
}

IndexDecl plain_index(std::string name, std::vector<IndexColumnDecl> columns) {
  return make_index(std::move(name), std::move(columns), false, false);
}

}  // namespace schema_fields

}  // namespace conversion
