/*
 * Tests the record buffer layout and the field access functions on it. A record starts with a
 * bitmap of NULL flags, one bit per field with a set bit meaning NULL, followed by the fields at
 * the offsets RecalcFieldOffsets computes. The memory and disk forms differ only in blob fields,
 * whose cache handle exists only in memory. SetFieldValue and GetFieldValue move TVODVariant
 * values with casts and size checks. SetFieldData and GetFieldData move raw buffers in dataset
 * widths, which may differ from the stored widths. Out-of-range field numbers throw, each function
 * with its own native error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/vod_exception.h"
#include "engine/table/extended80.h"
#include "engine/table/field_access.h"
#include "engine/storage/byte_io.h"
#include "engine/table/record_buffer.h"

#include "tests/table/native_error_of.h"
namespace vod {
namespace {

// Offsets are only computed by RecalcFieldOffsets, so each test calls it after its last add.
void add(TVODFieldDefs& defs, const char* name, TVODAdvancedFieldType t, int32_t size = 0) {
  TVODFieldDef* f = defs.AddCreated();
  f->FName = name;
  f->SetFieldDefDataType(t, size);
}

TEST(RecordLayout, BitmapAndOffsets) {
  TVODFieldDefs eight, nine;
  for (int i = 0; i < 8; ++i) add(eight, ("F" + std::to_string(i)).c_str(), aftInteger);
  for (int i = 0; i < 9; ++i) add(nine, ("F" + std::to_string(i)).c_str(), aftInteger);
  eight.RecalcFieldOffsets();
  nine.RecalcFieldOffsets();
  // Eight fields fit one bitmap byte, so the first field starts at 1; nine fields need two bytes,
  // so it starts at 2.
  EXPECT_EQ(eight.GetFieldDef(0)->MemoryOffset(), 1);
  EXPECT_EQ(eight.GetMemoryRecordBufferSize(), 1 + 8 * 4);
  EXPECT_EQ(nine.GetFieldDef(0)->MemoryOffset(), 2);
  EXPECT_EQ(nine.GetFieldDef(0)->DiskOffset(), 2);
  EXPECT_EQ(nine.GetMemoryRecordBufferSize(), 2 + 9 * 4);
  // A fresh record reads every field as NULL.
  auto rec = NewMemoryRecord(nine);
  TVODVariant v;
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(GetFieldData(nine, i, nullptr, rec.data()));
    GetFieldValue(nine, i, v, rec.data());
    EXPECT_TRUE(v.GetIsNull());
  }
  // All nine NULL bits are set: 0xFF covers fields 0 to 7, and bit 0 of the second byte covers
  // field 8.
  EXPECT_EQ(rec[0], 0xFF);
  EXPECT_EQ(rec[1], 0x01);
  TVODFieldDefs none;
  // A definition list with no fields throws 10131 when asked for its record size.
  EXPECT_EQ(native_error_of([&] { none.GetMemoryRecordBufferSize(); }), 10131);
}

TEST(RecordLayout, MemoryAndDiskFormsDifferOnlyInBlobs) {
  TVODFieldDefs defs;
  add(defs, "A", aftInteger);
  add(defs, "Memo", aftMemo);
  add(defs, "B", aftString, 3);
  defs.RecalcFieldOffsets();
  // The memo takes 10 bytes in memory and 6 on disk, written below as a 4-byte page, a 2-byte item
  // and a 4-byte handle kept only in memory; the 3-character string takes 4 with its terminator,
  // so 1+4+10+4 = 19 and 1+4+6+4 = 15.
  EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 1 + 4 + 10 + 4);
  EXPECT_EQ(defs.GetDiskRecordBufferSize(), 1 + 4 + 6 + 4);
  // Field 2 follows the bitmap, A and the memo: 1+4+10 = 15 in memory and 1+4+6 = 11 on disk.
  EXPECT_EQ(defs.GetFieldDef(2)->MemoryOffset(), 15);
  EXPECT_EQ(defs.GetFieldDef(2)->DiskOffset(), 11);

  auto mem = NewMemoryRecord(defs);
  TVODVariant v;
  v.SetAsInteger(-5);
  SetFieldValue(defs, 0, v, mem.data());
  v.SetAsAnsiString("xyz");
  SetFieldValue(defs, 2, v, mem.data());
  uint8_t* blob = mem.data() + defs.GetFieldDef(1)->MemoryOffset();
  put_i32(blob, 77);        // page
  put_u16(blob + 4, 3);     // item
  put_u32(blob + 6, 0xAB);  // cache handle, memory only
  // The memo's bytes were written directly, so its NULL bit has to be cleared here.
  SetFieldNull(mem.data(), 1, false);

  // Both target buffers start as 0xEE, so any byte a conversion left unwritten would show in the
  // comparison.
  std::vector<uint8_t> disk(static_cast<size_t>(defs.GetDiskRecordBufferSize()), 0xEE);
  MemoryRecordToDisk(defs, mem.data(), disk.data());
  // The disk form holds a bitmap byte with no NULL bits, A as little-endian -5, the memo's page
  // and item without the handle, then the terminated string.
  EXPECT_EQ(disk, (std::vector<uint8_t>{0x00, 0xFB, 0xFF, 0xFF, 0xFF, 77, 0, 0, 0, 3, 0, 'x', 'y',
                                        'z', 0}));
  std::vector<uint8_t> back(mem.size(), 0xEE);
  DiskRecordToMemory(defs, disk.data(), back.data());
  std::vector<uint8_t> expected = mem;
  put_u32(expected.data() + defs.GetFieldDef(1)->MemoryOffset() + 6,
              0);  // the handle is not stored
  EXPECT_EQ(back, expected);
}

TEST(FieldAccess, SetFieldValueLimitsAndNulls) {
  TVODFieldDefs defs;
  add(defs, "Code", aftString, 10);
  add(defs, "N", aftInteger);
  defs.RecalcFieldOffsets();
  // 10 characters plus a terminator.
  EXPECT_EQ(defs.GetFieldDef(0)->MemoryDataSize(), 11);
  auto rec = NewMemoryRecord(defs);
  TVODVariant v;
  v.SetAsAnsiString("0123456789");
  SetFieldValue(defs, 0, v, rec.data());
  // Kept to show that a refused value changes nothing.
  const auto before = rec;
  v.SetAsAnsiString("0123456789A");
  try {
    SetFieldValue(defs, 0, v, rec.data());
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 20056);
    EXPECT_EQ(e.Text(), "Buffer size exceeded");
  }
  // The oversized value threw 20056 and left the record unchanged.
  EXPECT_EQ(rec, before);
  // A shorter value leaves no trace of the longer one.
  v.SetAsAnsiString("ab");
  SetFieldValue(defs, 0, v, rec.data());
  // All 11 bytes of the field are compared, so the tail of the longer value must have been zeroed.
  EXPECT_EQ(std::memcmp(rec.data() + 1, "ab\0\0\0\0\0\0\0\0\0", 11), 0);
  // Values are cast to the field's type.
  v.SetAsAnsiString("42");
  SetFieldValue(defs, 1, v, rec.data());
  TVODVariant out;
  GetFieldValue(defs, 1, out, rec.data());
  EXPECT_EQ(out.DataType(), bftSignedInt32);
  EXPECT_EQ(out.GetAsInteger(), 42);
  // An empty string and a NULL leave the field NULL.
  v.SetAsAnsiString("");
  SetFieldValue(defs, 0, v, rec.data());
  EXPECT_FALSE(GetFieldData(defs, 0, nullptr, rec.data()));
  // A variant built from a type alone holds NULL.
  SetFieldValue(defs, 1, TVODVariant(bftSignedInt32), rec.data());
  EXPECT_FALSE(GetFieldData(defs, 1, nullptr, rec.data()));
  // With two fields, 2 is out of range and gives 20192; a negative number gives 20191.
  EXPECT_EQ(native_error_of([&] { SetFieldValue(defs, 2, v, rec.data()); }), 20192);
  EXPECT_EQ(native_error_of([&] { GetFieldValue(defs, -1, v, rec.data()); }), 20191);
}

TEST(FieldAccess, DatasetWidthsAndEmptyStrings) {
  TVODFieldDefs defs;
  add(defs, "S", aftShortint);
  add(defs, "C", aftCardinal);
  add(defs, "F", aftSingle);
  add(defs, "E", aftExtended);
  add(defs, "W", aftWideString, 4);
  add(defs, "M", aftMemo);
  add(defs, "D", aftDouble);
  defs.RecalcFieldOffsets();
  // The dataset widths differ from the stored ones: shortint is 2 bytes, and cardinal, single and
  // extended are each 8.
  EXPECT_EQ(DatasetDataSize(*defs.GetFieldDef(0)), 2);
  EXPECT_EQ(DatasetDataSize(*defs.GetFieldDef(1)), 8);
  EXPECT_EQ(DatasetDataSize(*defs.GetFieldDef(2)), 8);
  EXPECT_EQ(DatasetDataSize(*defs.GetFieldDef(3)), 8);
  auto rec = NewMemoryRecord(defs);
  uint8_t in[16] = {}, out[16] = {};

  put_i16(in, -100);
  SetFieldData(defs, 0, in, rec.data());
  // The shortint is stored in one byte.
  EXPECT_EQ(get_i8(rec.data() + defs.GetFieldDef(0)->MemoryOffset()), -100);
  ASSERT_TRUE(GetFieldData(defs, 0, out, rec.data()));
  EXPECT_EQ(get_i16(out), -100);

  put_i64(in, 4000000000LL);
  SetFieldData(defs, 1, in, rec.data());
  // The output starts as 0xFF, so all eight bytes must be written for the value to match.
  std::memset(out, 0xFF, sizeof out);
  ASSERT_TRUE(GetFieldData(defs, 1, out, rec.data()));
  EXPECT_EQ(get_i64(out), 4000000000LL);

  put_f64(in, 0.5);
  SetFieldData(defs, 2, in, rec.data());
  // A single stores 0.5 as a 4-byte float and reads it back widened to a double.
  EXPECT_EQ(get_f32(rec.data() + defs.GetFieldDef(2)->MemoryOffset()), 0.5f);
  ASSERT_TRUE(GetFieldData(defs, 2, out, rec.data()));
  EXPECT_EQ(get_f64(out), 0.5);

  put_f64(in, -1234.75);
  SetFieldData(defs, 3, in, rec.data());
  // An extended stores the 80-bit form of the double it was given.
  EXPECT_EQ(DecodeExtended80(rec.data() + defs.GetFieldDef(3)->MemoryOffset()), -1234.75);
  ASSERT_TRUE(GetFieldData(defs, 3, out, rec.data()));
  EXPECT_EQ(get_f64(out), -1234.75);

  // Wide text: an empty value is NULL; a value is copied up to its terminator.
  uint8_t wide[10] = {};
  // An all-zero wide buffer is an empty value, which leaves the field NULL.
  SetFieldData(defs, 4, wide, rec.data());
  EXPECT_FALSE(GetFieldData(defs, 4, nullptr, rec.data()));
  // One character, followed by the zero code unit already in the buffer as its terminator.
  put_u16(wide, u'\u00E9');
  SetFieldData(defs, 4, wide, rec.data());
  TVODVariant v;
  GetFieldValue(defs, 4, v, rec.data());
  EXPECT_EQ(v.GetAsWideString(), u"\u00E9");

  // BLOB-like fields only answer whether they have a value.
  SetFieldNull(rec.data(), 5, false);
  // Filled so any write into it would show; the memo only reports that it has a value.
  std::memset(out, 0x5A, sizeof out);
  EXPECT_TRUE(GetFieldData(defs, 5, out, rec.data()));
  EXPECT_EQ(out[0], 0x5A);
  // A null source makes a field NULL.
  SetFieldData(defs, 6, nullptr, rec.data());
  EXPECT_FALSE(GetFieldData(defs, 6, out, rec.data()));
  try {
    // The seven fields are numbered 0 to 6, so 7 is out of range.
    GetFieldData(defs, 7, out, rec.data());
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 10005);
    EXPECT_EQ(e.Text(), "Invalid field number - FieldNo = 7, FieldCount = 7");
  }
  // Setting an out-of-range field gives 10006, a code other than the one for reading.
  EXPECT_EQ(native_error_of([&] { SetFieldData(defs, 7, in, rec.data()); }), 10006);
}

TEST(FieldAccess, VisibleFieldsUseTheTablePositionsNullBit) {
  TVODFieldDefs table;
  add(table, "A", aftInteger);
  add(table, "B", aftInteger);
  table.RecalcFieldOffsets();
  // A projection showing only B.
  TVODFieldDefs visible;
  // The projection's field copies B's definition, and FFieldNoReference 1 points it at table field
  // 1, so its value and NULL bit land in B's place.
  auto b = std::make_unique<TVODFieldDef>();
  b->Assign(*table.GetFieldDef(1));
  b->FFieldNoReference = 1;
  visible.Insert(0, std::move(b));
  // The record is laid out by the table's definitions; the projection writes into it.
  auto rec = NewMemoryRecord(table);
  TVODVariant v;
  v.SetAsInteger(9);
  SetFieldValue(visible, 0, v, rec.data());
  EXPECT_FALSE(IsFieldNull(rec.data(), 1));
  // A, which nothing set, stays NULL.
  EXPECT_TRUE(IsFieldNull(rec.data(), 0));
  GetFieldValue(table, 1, v, rec.data());
  EXPECT_EQ(v.GetAsInteger(), 9);
}

}  // namespace
}  // namespace vod
