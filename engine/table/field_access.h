// Field values in a memory record buffer, as a cursor hands them to the dataset layer. The
// field number counts the given list's fields (a cursor's visible fields); a field that maps to
// another position of the table's list (FFieldNoReference) uses that position's null bit.
#pragma once

#include <cstdint>

#include "engine/table/field_def.h"
#include "engine/table/vod_variant.h"

namespace vod {

// Bytes a field's value takes on the dataset side: Shortint widened to 16 bits, Cardinal to 64,
// Single and Extended to an 8-byte double; the memory data size for every other type.
int32_t DatasetDataSize(const TVODFieldDef& field);

// False when the field is NULL. Otherwise copies the value (widened as above) to dest; a null
// dest only asks, and BLOB-like fields (their values travel through BLOB streams) copy nothing.
// A bad field number raises "Invalid field number - FieldNo = %d, FieldCount = %d" (10005).
bool GetFieldData(const TVODFieldDefs& fields, int field_no, void* dest, const uint8_t* record);

// A null source, or an empty value of a string-like field, makes the field NULL; otherwise the
// value is stored (narrowed back from the dataset widths) and the NULL bit cleared. Strings are
// copied up to their terminator and the rest of the field zeroed. Bad field number: 10006.
void SetFieldData(const TVODFieldDefs& fields, int field_no, const void* src, uint8_t* record);

// The field's value as a holder of its base type; NULL exactly when the bitmap says so.
// Bad field number: 20191.
void GetFieldValue(const TVODFieldDefs& fields, int field_no, TVODVariant& value,
                   const uint8_t* record);

// A NULL value sets the NULL bit; any other is cast to the field's base type and stored, limited
// to the field's data size ("Buffer size exceeded", 20056, leaving the record as it was). Bad
// field number: 20192.
void SetFieldValue(const TVODFieldDefs& fields, int field_no, const TVODVariant& value,
                   uint8_t* record);

}  // namespace vod
