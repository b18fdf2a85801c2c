// The tables of both dossiers declared as plain data: the old dossier the wizard reads and the
// template it fills. Types are named by the engine's SQL type names so that the template builder,
// the sample generator and the tests create and check tables from one declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

// Codes as stored in a field definition.
enum class BlobCompression : std::uint8_t { kNone = 0, kZlib = 1, kBzip = 2, kPpm = 3 };

// What a field definition may hold.
struct FieldDecl {
  std::string name;
  std::string type;  // SQL type name: "INTEGER", "VARCHAR", "MEMO", ...
  int size = 0;      // characters for text types, bytes for byte types; 0 for fixed-width types
  bool required = false;
  // Blob and memo fields only.
  BlobCompression compression = BlobCompression::kNone;
  int compression_mode = 0;
  int block_size = 0;
  // Literal text that the engine casts to the field's type for every new row.
  std::optional<std::string> default_value;

  FieldDecl not_null() const;
  FieldDecl with_default(std::string value) const;
};

struct IndexColumnDecl {
  std::string field;
  bool descending = false;
  bool case_insensitive = false;
};

struct IndexDecl {
  std::string name;
  std::vector<IndexColumnDecl> columns;
  bool unique = false;
  bool primary = false;
};

struct TableDecl {
  std::string name;
  std::vector<FieldDecl> fields;
  std::vector<IndexDecl> indexes;

  // Lookups ignore case, as the engine does.
  const FieldDecl* field(std::string_view field_name) const;
  const IndexDecl* index(std::string_view index_name) const;
  const IndexDecl* primary_index() const;
};

struct SchemaDecl {
  std::vector<TableDecl> tables;

  const TableDecl* table(std::string_view table_name) const;
  // The field "Table.Field" or nullptr.
  const FieldDecl* field(std::string_view table_name, std::string_view field_name) const;
};

// The old dossier's 16 tables and the template's 19 tables.
const SchemaDecl& old_dossier_schema();
const SchemaDecl& new_dossier_schema();

// Names of tables, fields and indexes compare without regard to case.
bool same_name(std::string_view a, std::string_view b);

// Characters of a UTF-8 text (the declarations are UTF-8; the dossiers hold one byte per
// character, so this is what a field size must hold).
std::size_t utf8_length(std::string_view text);

// Short builders that keep the declarations one line per field.
namespace schema_fields {
FieldDecl varchar(std::string name, int size);
FieldDecl fixed_char(std::string name, int size);
FieldDecl smallint(std::string name);
FieldDecl integer(std::string name);
FieldDecl autoinc(std::string name);
FieldDecl floating(std::string name);
FieldDecl currency(std::string name);
FieldDecl date(std::string name);
FieldDecl date_time(std::string name);
FieldDecl memo(std::string name, BlobCompression compression, int mode);
FieldDecl graphic(std::string name);
// Twelve amounts named prefix + "01" to prefix + "12".
std::vector<FieldDecl> monthly_amounts(const std::string& prefix);

IndexColumnDecl no_case(std::string field);
IndexDecl primary_key(std::string name, std::vector<IndexColumnDecl> columns);
IndexDecl plain_index(std::string name, std::vector<IndexColumnDecl> columns);
}  // namespace schema_fields

// --- The engine's types, as far as the schemas need them ---

enum class TypeFamily {
  kString,    // CHAR, VARCHAR and their wide forms; size in characters
  kInteger,   // signed and unsigned integers, autoinc included
  kFloat,     // SINGLE, FLOAT/DOUBLE, EXTENDED
  kCurrency,  // an amount held as a double
  kLogical,
  kDate,
  kTime,
  kDateTime,
  kBytes,  // BYTES, VARBYTES; size in bytes
  kBlob,   // BLOB, GRAPHIC
  kMemo,   // MEMO, FORMATTEDMEMO and the wide memo
  kGuid,
};

struct TypeInfo {
  TypeFamily family;
  int bytes = 0;  // width of numbers
  bool is_signed = false;
  bool autoinc = false;
  bool wide = false;  // UTF-16 text
};

// Information on an SQL type name (any case); nullopt for a name the engine does not know.
std::optional<TypeInfo> type_info(std::string_view sql_type_name);

// Smallest and largest value of an integer type.
std::int64_t integer_min(const TypeInfo& type);
std::int64_t integer_max(const TypeInfo& type);

// Characters needed to write any value of the field as text (a code turned into text), or -1 when
// the field's values have no bounded text form here.
int text_width(const FieldDecl& field);

// Every definition the engine would refuse or that breaks the rules both schemas keep: unknown
// types, text without a size, compression outside blobs, duplicate names, bad index columns,
// defaults that do not fit. Empty when the schema is sound.
std::vector<std::string> schema_problems(const SchemaDecl& schema);

}  // namespace conversion
