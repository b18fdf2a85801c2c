// What each conversion step writes: for every destination field, where its value comes from and
// what kind of value it is. The template is checked against this inventory, and so is the
// conversion itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/dossier_schema.h"

namespace conversion {

struct SourceRef {
  std::string table;  // a table of the old dossier
  std::string field;
};

enum class Origin {
  kCopy,      // a source field's value as is (NULL stays NULL); `sources` lists the fields it may
              // come from when a step reads it from one of several tables
  kJoin,      // texts of `sources` joined by the separator in `value`
  kConstant,  // the constant `value`, of `kind`
  kComputed,  // a value of `kind` worked out from `sources` or the run's counters
  kNull,      // set to NULL
};

enum class ValueKind {
  kSourceValue,  // copies: the type and size of the source field
  kText,
  kLetter,    // one-letter code; `value` holds the letters it may take
  kSmallInt,  // an integer that fits 16 bits: flags, small counts, period codes
  kInteger,   // a 32-bit integer: codes, counters, numbers
  kDouble,
  kDateTime,
  kNull,
};

struct FieldMapping {
  std::string field;  // as the step names it; matched without regard to case
  Origin origin = Origin::kCopy;
  ValueKind kind = ValueKind::kSourceValue;
  std::vector<SourceRef> sources;
  // kConstant: the value as text (UTF-8); kJoin: the separator; kLetter: the letters it takes;
  // kCopy: the text written instead when the copied text is empty (none when empty).
  std::string value;
  bool always = false;    // kComputed: never NULL
  bool may_skip = false;  // left unassigned for some source values (the row keeps its default)
  bool or_null = false;   // kCopy: copied only when the source passes a test, otherwise NULL
  bool fresh = false;     // a newly allocated code, distinct from every code already in the table
};

// One insert loop of a step: rows of a source table (or none) to rows of a destination table.
struct TableMapping {
  std::string step;          // the step method that runs the loop
  std::string source_table;  // empty when the rows come from constants
  std::string source_index;  // the index whose order is walked; empty for natural order
  std::string dest_table;
  bool empties_dest = false;  // the destination is emptied first; otherwise rows are appended
  // The loop may copy the same source row more than once (a split line for every operation or
  // schedule that refers to its code).
  bool repeats_rows = false;
  std::vector<SourceRef> reads;      // source fields read to decide, not copied
  std::vector<FieldMapping> fields;  // in order of assignment
};

// A table the conversion reads by a query, a filter, a key search or an update.
struct TableLookup {
  std::string routine;
  bool old_dossier = false;
  std::string table;
  std::string index;  // the index set on the dataset, if any
  std::vector<std::string> fields;
  std::string text;  // the SQL text or filter, printf-style where values are filled in
};

struct ParameterRow {
  std::string code;
  std::string label;  // UTF-8
};

// Every insert loop of the sixteen steps, in the order they run.
const std::vector<TableMapping>& mapping_inventory();
// The fourteen counters inserted into Param by the last step, each with Vn1 = 0.
const std::vector<ParameterRow>& parameter_rows();
const std::vector<TableLookup>& table_lookups();
// The `nth` lookup of `routine` (from 0), in the order table_lookups() lists them; raises
// std::logic_error when there is none.
const TableLookup& table_lookup(std::string_view routine, std::size_t nth = 0);

// The statement that inserts one parameter row.
std::string parameter_insert_statement(const ParameterRow& row);

// Why `dest` cannot take a copy of `source` without loss, or empty when it can.
std::string copy_problem(const FieldDecl& dest, const FieldDecl& source);
// Why `dest` cannot take a value of `kind` (texts of `text_length` characters), or empty.
std::string kind_problem(const FieldDecl& dest, ValueKind kind, std::size_t text_length);

// Every mismatch between the mappings and the two schemas: missing tables, fields or indexes,
// types that do not take the value written, texts that would be cut, required fields a step can
// leave NULL, unique keys a legitimate old dossier could break, a table emptied after rows were
// appended to it. Empty when they agree.
std::vector<std::string> mapping_problems(const std::vector<TableMapping>& mappings,
                                          const std::vector<TableLookup>& lookups,
                                          const SchemaDecl& old_schema,
                                          const SchemaDecl& new_schema);

}  // namespace conversion
