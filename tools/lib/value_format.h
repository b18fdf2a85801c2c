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
std::string FormatVODDate(int32_t dayNumber);
std::string FormatVODTime(int32_t msecs);
std::string FormatVODDateTime(int32_t dayNumber, int32_t msecs);

std::string Base64Encode(std::span<const uint8_t> bytes);
// Empty when the text is not base64.
bool Base64Decode(const std::string& text, std::vector<uint8_t>& out);

// Whether a field's values are binary (shown as base64) rather than text.
bool IsBinaryField(const vod::TVODFieldDef& field);

// The value of field fieldNo of a memory record; blob values are read through the table.
Json FieldValueJson(TableReader& table, int fieldNo, const uint8_t* record);
// A value that is not a blob (a SELECT's result value) in the same forms.
Json VariantValueJson(const vod::TVODVariant& value);
// A value's JSON form for people: text as is, binary as its length, NULL as "NULL".
std::string ValueText(const Json& value);
// The same for people: text as is, binary as its length, NULL as "NULL".
std::string FieldValueText(TableReader& table, int fieldNo, const uint8_t* record);

}  // namespace tools
