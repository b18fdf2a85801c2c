// Field values of a record as the tools show them: JSON for programs (NULL as null, numbers as
// numbers, text as UTF-8, dates as ISO text, binary as {"base64": ...}) and one-line text for
// people.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "engine/api/diagnostics/database_reader.h"
#include "engine/table/field_def.h"
#include "engine/table/vod_variant.h"

namespace tools {

using vod::inspect::TableReader;

using Json = nlohmann::ordered_json;

// "YYYY-MM-DD", "HH:MM:SS.mmm" and "YYYY-MM-DDTHH:MM:SS.mmm" from the engine's day numbers and
// milliseconds; the day number that means "no date" gives "".
std::string format_vod_date(int32_t day_number);
std::string format_vod_time(int32_t msecs);
std::string format_vod_date_time(int32_t day_number, int32_t msecs);

std::string base64_encode(std::span<const uint8_t> bytes);
// Empty when the text is not base64.
bool base64_decode(const std::string& text, std::vector<uint8_t>& out);

// Whether a field's values are binary (shown as base64) rather than text.
bool is_binary_field(const vod::TVODFieldDef& field);

// The value of field field_no of a memory record; blob values are read through the table.
Json field_value_json(TableReader& table, int field_no, const uint8_t* record);
// A value that is not a blob (a SELECT's result value) in the same forms.
Json variant_value_json(const vod::TVODVariant& value);
// A value's JSON form for people: text as is, binary as its length, NULL as "NULL".
std::string value_text(const Json& value);
// The same for people: text as is, binary as its length, NULL as "NULL".
std::string field_value_text(TableReader& table, int field_no, const uint8_t* record);

}  // namespace tools
