/*
 * Tests the conversions between base, advanced and field types through the shared type table, and
 * the sizes each base type takes in memory and on disk. Lookups scan the table and take the first
 * matching row, so several field types can lead to one advanced type. Unknown types throw with
 * their native errors.
 */
#include "engine/table/field_types.h"

#include <gtest/gtest.h>

#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

TEST(FieldTypes, TypeTableLookupsTakeTheFirstRow) {
  EXPECT_EQ(TypeTableRowCount(), 62);
  EXPECT_EQ(BaseToAdvancedType(bftSignedInt32), aftInteger);
  EXPECT_EQ(BaseToAdvancedType(bftClob), aftMemo);
  EXPECT_EQ(BaseToAdvancedType(bftChar), aftChar);
  EXPECT_EQ(FieldTypeToAdvancedType(ftWideString), aftWideChar);
  EXPECT_EQ(FieldTypeToAdvancedType(ftFloat), aftDouble);
  // ftFloat and ftBCD both lead to aftDouble.
  EXPECT_EQ(FieldTypeToAdvancedType(ftBCD), aftDouble);
  EXPECT_EQ(FieldTypeToAdvancedType(ftOraClob), aftBlob);
  EXPECT_EQ(AdvancedToFieldType(aftCardinal), ftLargeint);
  EXPECT_EQ(AdvancedToFieldType(aftAutoIncLargeint), ftLargeint);
  EXPECT_EQ(AdvancedToBaseType(aftGuid), bftChar);
  EXPECT_EQ(AdvancedToBaseType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(AdvancedToBaseType(aftUnknown), bftUnknown);
  // Double has the name FLOAT both as an advanced and as a base type.
  EXPECT_EQ(AdvancedTypeName(aftDouble), "FLOAT");
  EXPECT_EQ(BaseTypeName(bftDouble), "FLOAT");
  EXPECT_EQ(BaseTypeName(bftSignedInt32), "INTEGER");
  EXPECT_EQ(BaseTypeName(bftClob), "MEMO");
  EXPECT_EQ(BaseTypeName(bftBFile), "Unknown");
  // Type names match regardless of case and include other spellings such as varchar2 and Money;
  // NUMBER is not one of them.
  EXPECT_EQ(AdvancedTypeByName("varchar2"), aftString);
  EXPECT_EQ(AdvancedTypeByName("Money"), aftCurrency);
  EXPECT_EQ(AdvancedTypeByName("NUMBER"), aftUnknown);
  try {
    FieldTypeToAdvancedType(ftCursor);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30289);
    EXPECT_EQ(e.Text(), "Unknown DataType: '22'");
  }
  // Every row's advanced type leads back to a row with the same base type.
  for (int i = 0; i < TypeTableRowCount(); ++i) {
    const auto& r = TypeTableRows()[i];
    EXPECT_EQ(AdvancedToBaseType(r.AdvancedType), r.BaseType) << r.Name;
  }
}

TEST(FieldTypes, DataSizes) {
  struct Case {
    TVODBaseFieldType t;
    int32_t declared, memory, disk;
  };
  // Strings and byte arrays add one byte to the declared size (char 10 gives 11); wide characters
  // take two bytes each plus a two-byte terminator, so 3 gives (3+1)*2 = 8; fixed types ignore the
  // declared size, as the 99 for the 32-bit integer shows; blob types take 10 bytes in memory and
  // 6 on disk.
  for (Case c : {Case{bftChar, 10, 11, 11},      Case{bftVarchar, 10, 11, 11},
                 Case{bftWideChar, 10, 22, 22},  Case{bftWideVarchar, 3, 8, 8},
                 Case{bftSignedInt8, 0, 1, 1},   Case{bftUnsignedInt16, 0, 2, 2},
                 Case{bftSignedInt32, 99, 4, 4}, Case{bftSignedInt64, 0, 8, 8},
                 Case{bftSingle, 0, 4, 4},       Case{bftDouble, 0, 8, 8},
                 Case{bftExtended, 0, 10, 10},   Case{bftDate, 0, 4, 4},
                 Case{bftTime, 0, 4, 4},         Case{bftDateTime, 0, 8, 8},
                 Case{bftBlob, 0, 10, 6},        Case{bftClob, 0, 10, 6},
                 Case{bftWideClob, 0, 10, 6},    Case{bftLogical, 0, 2, 2},
                 Case{bftCurrency, 0, 8, 8},     Case{bftBytes, 16, 17, 17},
                 Case{bftVarBytes, 4, 5, 5}}) {
    EXPECT_EQ(GetDataSize(c.t, c.declared), c.memory) << int(c.t);
    EXPECT_EQ(GetDiskDataSize(c.t, c.declared), c.disk) << int(c.t);
  }
  // Both types with no size throw 30050, and both messages name Unknown.
  for (TVODBaseFieldType t : {bftUnknown, bftBFile}) {
    try {
      GetDataSize(t, 1);
      FAIL();
    } catch (const EVODException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
      EXPECT_EQ(e.Text(), "Unknown DataType: 'Unknown'");
    }
  }
}

}  // namespace
}  // namespace vod
