/*
 * Checks how a table's field, index and constraint definitions, plus two page-index roots, are
 * written to a stream by SaveTableMetadata and read back by LoadTableMetadata. Definitions are
 * built with BuildDefinitionsFromDataset and then CreateTableDefinitions, which draws object ids
 * from a counter. The tests compare saved bytes with a hand-built stream and require a second save
 * after loading to match the first. They also cover stream errors, refused definitions, renames
 * and name length limits.
 */
#include "engine/table/table_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/vod_exception.h"
#include "engine/table/metadata_stream.h"

namespace vod {
namespace {

// Hands out object ids in sequence. small_table starts at 100, so its fields, index and
// constraints get 100 to 104 in the order the byte test expects.
class CountingIds : public TVODObjectIdSource {
 public:
  explicit CountingIds(int32_t next) : next_(next) {}
  int32_t NewObjectID() override { return next_++; }

 private:
  int32_t next_;
};

// A memory stream that takes no byte beyond a limit, as a full medium would.
class CappedStream : public TVODMemoryStream {
 public:
  explicit CappedStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // Writes the lesser of count and the bytes left before the limit, never fewer than zero. With
    // limit 5 at position 4, a 2-byte write takes 1 byte and reports the short count.
    return TVODMemoryStream::Write(buffer, std::clamp<int64_t>(limit_ - GetPosition(), 0, count));
  }

 private:
  int64_t limit_;
};

// The three managers that SaveTableMetadata and LoadTableMetadata work on.
struct Table {
  TVODBaseFieldManager fields;
  TVODBaseIndexManager indexes;
  TVODBaseConstraintManager constraints;
};

std::vector<uint8_t> save(const Table& t, TVODTableRoots roots) {
  TVODMemoryStream s;
  TVODStreamWriter w(s);
  SaveTableMetadata(w, t.fields, t.indexes, t.constraints, roots);
  return s.Memory();
}

TVODTableRoots load(const std::vector<uint8_t>& bytes, Table& t) {
  TVODMemoryStream s(bytes);
  TVODStreamReader r(s);
  return LoadTableMetadata(r, t.fields, t.indexes, t.constraints);
}

// Little-endian byte builder for expected streams.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(int x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  // Negative values encode as two's complement, so -1 gives four 0xFF bytes.
  Bytes& i32(int64_t x) {
    for (int i = 0; i < 4; ++i)
      v.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
    return *this;
  }
  Bytes& i64(int64_t x) {
    for (int i = 0; i < 8; ++i)
      v.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
    return *this;
  }
  Bytes& text(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  // A one-byte length, the name's bytes, then a 4-byte object id.
  Bytes& name(std::string_view s, int32_t id) {
    return u8(static_cast<int>(s.size())).text(s).i32(id);
  }
  // A one-byte length plus one, a one-byte length, then the text; "T" gives 02 01 'T'. long_image
  // differs only in a 4-byte first length.
  Bytes& short_image(std::string_view s) {
    return u8(static_cast<int>(s.size()) + 1).u8(static_cast<int>(s.size())).text(s);
  }
  Bytes& long_image(std::string_view s) {
    return i32(static_cast<int64_t>(s.size()) + 1).u8(static_cast<int>(s.size())).text(s);
  }
  // Four 8-byte settings followed by a flag byte of 0xFF or 0.
  Bytes& autoinc(int64_t inc, int64_t init, int64_t min, int64_t max, bool cycled) {
    return i64(inc).i64(init).i64(min).i64(max).u8(cycled ? 0xFF : 0);
  }
};

// A small table "T": an autoinc key with a primary index, and a required text with a default.
void small_table(Table& t) {
  TVODDatasetFieldDef id;
  id.Name = "ID";
  id.DataType = aftAutoInc;
  TVODDatasetFieldDef nom;
  nom.Name = "Nom";
  nom.DataType = aftString;
  nom.Size = 5;
  nom.Required = true;
  nom.DefaultValue.SetAsAnsiString("ab");
  TVODDatasetIndexDef pk;
  pk.Name = "PK_T";
  pk.Fields = {"ID"};
  pk.Primary = pk.Unique = true;
  TVODFieldDefs f;
  TVODIndexDefs i;
  TVODConstraintDefs c;
  // Required on Nom yields a not-null constraint and the primary index a PK constraint; the byte
  // test checks both.
  BuildDefinitionsFromDataset({id, nom}, {pk}, f, i, c);
  CountingIds ids(100);
  CreateTableDefinitions("T", f, i, c, ids, t.fields, t.indexes, t.constraints);
}

TEST(TableMetadata, SmallTableStreamByteForByte) {
  Table t;
  small_table(t);
  const int64_t kMax = INT64_MAX;
  Bytes e;
  e.i32(2);  // fields
  // ID gets object id 100 and Nom 101; the index gets 102 and the two constraints 103 and 104.
  e.name("ID", 100).u8(bftSignedInt32).u8(aftAutoInc).i32(0).autoinc(1, 0, 0, kMax, false);
  e.u8(bftSignedInt32).u8(0xFF);  // no default: a NULL of the field's type
  e.name("Nom", 101).u8(bftVarchar).u8(aftString).i32(5).autoinc(1, 0, 0, kMax, false);
  // A flag byte of 0 precedes a stored default; "ab" is stored as 3 bytes with a trailing zero.
  e.u8(bftVarchar).u8(0).i32(3).text(std::string_view("ab\0", 3));
  e.i32(1);  // indexes
  e.name("PK_T", 102).u8(itBTree).u8(0xFF).u8(0xFF).i32(1).i32(-1);
  e.u8(2).text("ID").u8(0).u8(0).i32(20);
  e.i32(2);  // constraints: the required field's, then the index's
  e.u8(ctNotNull).name("$C_NotNull$T$Nom", 103).i32(0).i32(0).i32(101);
  e.short_image("").short_image("T").short_image("Nom");
  e.u8(ctPK).name("C_PK$ID", 104).i32(0).i32(0).i32(102);
  e.long_image("").long_image("T").long_image("PK_T").i32(1).i32(100).long_image("ID");
  e.i32(5).i32(-1);  // record page index root, no BLOB page index
  const auto bytes = save(t, {5, -1});
  EXPECT_EQ(bytes, e.v);

  Table back;
  TVODTableRoots roots = load(bytes, back);
  EXPECT_EQ(roots.RecordPageIndexRoot, 5);
  EXPECT_EQ(roots.BlobPageIndexRoot, -1);
  EXPECT_EQ(save(back, roots), bytes);
  // Nom's data starts after 1+4 bytes, and the buffer is 1+4+6 = 11 bytes.
  EXPECT_EQ(back.fields.FieldDefs().GetFieldDef(1)->MemoryOffset(), 1 + 4);
  EXPECT_EQ(back.fields.FieldDefs().GetMemoryRecordBufferSize(), 1 + 4 + 6);
  EXPECT_EQ(back.fields.FieldDefs().GetFieldDef(1)->DefaultValue().GetAsAnsiString(), "ab");
  // The primary key constraint carries the index's object id.
  const auto* pkc = dynamic_cast<const TVODConstraintDefPrimary*>(
      back.constraints.ConstraintDefs().GetConstraintDef(1));
  ASSERT_NE(pkc, nullptr);
  EXPECT_EQ(pkc->FIndexObjectID, back.indexes.IndexDefs().GetIndexDef(0)->FObjectID);
  // Both entries are 0: one per field, with ID's initial value 0 and Nom not an autoinc.
  EXPECT_EQ(back.fields.LastAutoIncValues(), (std::vector<int64_t>{0, 0}));
}

TEST(TableMetadata, TemporaryIndexesAreNotWritten) {
  Table t;
  small_table(t);
  TVODIndexDefs with_temporary;
  with_temporary.Assign(t.indexes.IndexDefs());
  bool created = false;
  // Adds a temporary index on Nom; the save must leave it out so the bytes equal those of the
  // plain table.
  with_temporary.FindOrCreateIndex({"Nom"}, {"ASC"}, t.fields.FieldDefs(), 0, {"CASE"}, 0, created);
  ASSERT_TRUE(created);
  t.indexes.AssignIndexDefs(with_temporary);
  ASSERT_EQ(t.indexes.IndexDefs().GetCount(), 2);
  Table plain;
  small_table(plain);
  EXPECT_EQ(save(t, {5, -1}), save(plain, {5, -1}));
  Table back;
  load(save(t, {5, -1}), back);
  ASSERT_EQ(back.indexes.IndexDefs().GetCount(), 1);
  EXPECT_EQ(back.indexes.IndexDefs().GetIndexDef(0)->FName, "PK_T");
  EXPECT_FALSE(back.indexes.IndexDefs().GetIndexDef(0)->FTemporary);
  EXPECT_EQ(back.indexes.IndexDefs().GetIndexDef(0)->FSessionID, -1);
}

// One default per base type. The default branch stores 3 raw bytes tagged with the given type.
TVODVariant default_for(TVODBaseFieldType t) {
  TVODVariant v;
  switch (t) {
    case bftChar:
    case bftVarchar:
      v.SetAsAnsiString(
          "d\xE9"
          "f");
      break;
    case bftWideChar:
    case bftWideVarchar:
      v.SetAsWideString(u"\u0153");
      break;
    case bftSignedInt8:
      v.SetAsShortint(-8);
      break;
    case bftSignedInt16:
      v.SetAsSmallint(-16);
      break;
    case bftSignedInt32:
      v.SetAsInteger(-32);
      break;
    case bftSignedInt64:
      v.SetAsInt64(-64);
      break;
    case bftUnsignedInt8:
      v.SetAsByte(8);
      break;
    case bftUnsignedInt16:
      v.SetAsWord(16);
      break;
    case bftUnsignedInt32:
      v.SetAsCardinal(32);
      break;
    case bftSingle:
      v.SetAsSingle(1.5f);
      break;
    case bftDouble:
      v.SetAsDouble(2.5);
      break;
    case bftExtended:
      v.SetAsExtended(3.5);
      break;
    case bftDate:
      v.SetAsVODDate(735234);
      break;
    case bftTime:
      v.SetAsVODTime(1000);
      break;
    case bftDateTime:
      v.SetAsVODDateTime({735234, 2000});
      break;
    case bftLogical:
      v.SetAsBoolean(true);
      break;
    case bftCurrency:
      v.SetAsCurrency(9.99);
      break;
    default: {
      const uint8_t raw[] = {1, 2, 3};
      v.SetData(raw, 3, true, t);
    }
  }
  return v;
}

// Every declared type with a default of its base type, every constraint kind, an index with
// descending and case-insensitive columns: written, read and written again, byte for byte.
TEST(TableMetadata, EveryTypeAndConstraintRoundTrips) {
  std::vector<TVODDatasetFieldDef> fields;
  // Each advanced type from aftChar to kLastAdvancedFieldType gets size 7 and the same compression
  // and autoinc settings. Required is set only on F_INTEGER; F_DOUBLE gets both check bounds and
  // F_DATE only a minimum.
  for (int a = aftChar; a <= kLastAdvancedFieldType; ++a) {
    TVODDatasetFieldDef f;
    f.DataType = static_cast<TVODAdvancedFieldType>(a);
    f.Name = "F_" + AdvancedTypeName(f.DataType);
    f.Size = 7;
    const TVODBaseFieldType base = AdvancedToBaseType(f.DataType);
    if (!IsBlobType(base)) f.DefaultValue = default_for(base);
    f.CompressionAlgorithm = 2;
    f.CompressionMode = 9;
    f.AutoincIncrement = 3;
    f.AutoincInitialValue = 100;
    f.AutoincMinValue = -5;
    f.AutoincMaxValue = 1000;
    f.AutoincCycled = a % 2 == 0;
    f.Required = a == aftInteger;
    if (a == aftDouble) {
      f.MinValue.SetAsDouble(-1);
      f.MaxValue.SetAsDouble(1e6);
    }
    if (a == aftDate) f.MinValue = default_for(bftDate);  // a check with one NULL bound
    fields.push_back(std::move(f));
  }
  TVODDatasetIndexDef pk;
  pk.Name = "PK";
  pk.Fields = {"F_INTEGER"};
  pk.Primary = pk.Unique = true;
  TVODDatasetIndexDef uq;
  uq.Name = "UQ";
  uq.Fields = {"F_STRING", "F_DATE"};
  // Column names are given here and looked up later in lower case, and still match F_DATE and UQ.
  uq.DescFields = {"f_date"};
  uq.CaseInsensitiveFields = {"F_STRING"};
  uq.MaxIndexedSize = 40;
  uq.Unique = true;
  TVODDatasetIndexDef plain;
  plain.Name = "I_Plain";
  plain.Fields = {"F_DOUBLE"};
  TVODFieldDefs f;
  TVODIndexDefs i;
  TVODConstraintDefs c;
  BuildDefinitionsFromDataset(fields, {pk, uq, plain}, f, i, c);
  Table t;
  CountingIds ids(1);
  CreateTableDefinitions("Tout", f, i, c, ids, t.fields, t.indexes, t.constraints);
  // I_Plain adds no constraint: the five are F_INTEGER's not-null, checks on F_DOUBLE and F_DATE,
  // PK and UQ.
  ASSERT_EQ(t.constraints.ConstraintDefs().GetCount(), 5);  // not-null, 2 checks, PK, unique

  const auto bytes = save(t, {12, 13});
  Table back;
  TVODTableRoots roots = load(bytes, back);
  EXPECT_EQ(roots.BlobPageIndexRoot, 13);
  EXPECT_EQ(save(back, roots), bytes);

  ASSERT_EQ(back.fields.FieldDefs().GetCount(), static_cast<int>(fields.size()));
  for (int k = 0; k < back.fields.FieldDefs().GetCount(); ++k) {
    const TVODFieldDef* a = t.fields.FieldDefs().GetFieldDef(k);
    const TVODFieldDef* b = back.fields.FieldDefs().GetFieldDef(k);
    EXPECT_EQ(a->FName, b->FName);
    EXPECT_EQ(a->AdvancedFieldType(), b->AdvancedFieldType());
    EXPECT_EQ(a->MemoryOffset(), b->MemoryOffset());
    EXPECT_EQ(a->DiskOffset(), b->DiskOffset());
    EXPECT_EQ(a->FAutoincCycled, b->FAutoincCycled);
    // Compression settings are stored for BLOB fields only.
    EXPECT_EQ(b->FBLOBCompressionMode, IsBlobType(a->BaseFieldType()) ? 9 : 0) << a->FName;
    const TVODVariant& da = a->DefaultValue();
    const TVODVariant& db = b->DefaultValue();
    EXPECT_EQ(da.DataType(), db.DataType()) << a->FName;
    ASSERT_EQ(da.DataSize(), db.DataSize()) << a->FName;
    // Sizes already match, so data is compared only when the default is not null.
    if (!da.GetIsNull()) {
      EXPECT_EQ(std::memcmp(da.Data(), db.Data(), static_cast<size_t>(da.DataSize())), 0)
          << a->FName;
    }
  }
  const TVODIndexDef* u = back.indexes.IndexDefs().GetIndexDefByName("uq");
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(u->FIndexColumns[0].FCaseInsensitive);
  EXPECT_TRUE(u->FIndexColumns[1].FDescending);
  EXPECT_EQ(u->FIndexColumns[1].FMaxIndexedSize, 40);
  const auto* check = dynamic_cast<const TVODConstraintDefCheck*>(
      back.constraints.ConstraintDefs().GetDefByName("$C_Check$Tout$F_DATE"));
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->FMinValue.GetIsNull());
  EXPECT_TRUE(check->FMaxValue.GetIsNull());
  // Autoinc fields start from their initial value.
  const int autoinc = back.fields.FieldDefs().GetDefNumberByName("F_AUTOINC");
  // F_AUTOINC loads with its initial value 100 as its last value.
  EXPECT_EQ(back.fields.LastAutoIncValues()[static_cast<size_t>(autoinc)], 100);
  EXPECT_EQ(back.fields.LastAutoIncValues()[0], 0);  // not an autoinc field
}

// Cut anywhere before its roots, a stream gives a clear engine error, never a crash.
TEST(TableMetadata, TruncatedStreamsFailCleanly) {
  Table t;
  small_table(t);
  const auto bytes = save(t, {5, -1});
  // The last 8 bytes are the two roots, so every n here cuts inside the definitions, from n = 0 up
  // to size - 9.
  for (size_t n = 0; n + 8 < bytes.size(); ++n) {
    Table back;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_THROW(load(cut, back), EVODException) << n;
  }
  // Without its roots the stream still loads; the roots stay unknown.
  Table back;
  // Exactly the roots are removed, which loads both roots as -1.
  auto roots = load(std::vector<uint8_t>(bytes.begin(), bytes.end() - 8), back);
  EXPECT_EQ(roots.RecordPageIndexRoot, -1);
  EXPECT_EQ(roots.BlobPageIndexRoot, -1);
}

TEST(TableMetadata, ErrorCodesOfItems) {
  Table t;
  small_table(t);
  const auto bytes = save(t, {5, -1});
  struct Case {
    size_t cut;
    int read_error;
  };
  // Field count, first name length, name bytes, object id, base type.
  for (Case c : {Case{0, 10159}, Case{4, 10166}, Case{6, 10167}, Case{7, 10169}, Case{11, 10187}}) {
    Table back;
    try {
      load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.cut)), back);
      ADD_FAILURE() << c.cut;
    } catch (const EVODException& e) {
      EXPECT_EQ(e.NativeError(), c.read_error) << c.cut;
    }
  }
  // The cap stops the write at the same places. At 5, the count and length are written but the
  // name gets no byte.
  for (Case c : {Case{0, 10158}, Case{4, 10164}, Case{5, 10165}, Case{7, 10168}, Case{11, 10170}}) {
    CappedStream s(static_cast<int64_t>(c.cut));
    TVODStreamWriter w(s);
    try {
      SaveTableMetadata(w, t.fields, t.indexes, t.constraints, {5, -1});
      ADD_FAILURE() << c.cut;
    } catch (const EVODException& e) {
      EXPECT_EQ(e.NativeError(), c.read_error) << c.cut;
      if (c.cut == 0) {
        EXPECT_EQ(e.Text(),
                  "Cannot write to stream. Position = 0, Stream size = 0, Block size = 4, Bytes "
                  "Write = 0");
      }
    }
  }
  // No fields, no indexes, one constraint of an unknown type.
  Bytes prefix;
  // Zero fields, zero indexes, one constraint, then a type byte of 7.
  prefix.i32(0).i32(0).i32(1).u8(7);
  Table back;
  try {
    load(prefix.v, back);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30316);
    EXPECT_EQ(e.Text(), "Unknown Constraint Type: '7'");
  }
}

TEST(TableMetadata, CreationRefusals) {
  TVODFieldDefs none;
  TVODIndexDefs i;
  TVODConstraintDefs c;
  Table t;
  CountingIds ids(1);
  try {
    CreateTableDefinitions("T", none, i, c, ids, t.fields, t.indexes, t.constraints);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 20128);
    EXPECT_EQ(e.Text(), "Error creating table - no fields were specified");
  }
  TVODFieldDefs blob;
  TVODFieldDef* b = blob.AddCreated();
  b->FName = "Photo";
  b->SetFieldDefDataType(aftBlob, 0);
  // A block size of 0 is refused, and the error text names the field.
  b->FBLOBBlockSize = 0;
  try {
    CreateTableDefinitions("T", blob, i, c, ids, t.fields, t.indexes, t.constraints);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 10421);
    EXPECT_EQ(e.Text(), "BLOB block size should be > 0 for field Photo");
  }
  // A constraint on an index that is not there.
  b->FBLOBBlockSize = 10;
  c.AddUnique()->FIndexName = "Absent";
  try {
    CreateTableDefinitions("T", blob, i, c, ids, t.fields, t.indexes, t.constraints);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30326);
    EXPECT_EQ(e.Text(), "Index 'Absent' not found");
  }
}

TEST(TableMetadata, RenamedFieldKeepsItsIdAndIndexColumnsFollow) {
  Table t;
  small_table(t);
  // The lookup ignores case, so "id" finds ID. The field keeps object id 100, and the index column
  // is renamed with it.
  RenameFieldInDefinitions(t.fields, t.indexes, "id", "Code");
  EXPECT_EQ(t.fields.FieldDefs().GetFieldDef(0)->FName, "Code");
  EXPECT_EQ(t.fields.FieldDefs().GetFieldDef(0)->FObjectID, 100);
  EXPECT_EQ(t.indexes.IndexDefs().GetIndexDef(0)->FIndexColumns[0].FFieldName, "Code");
  // A new name differing only in case from the field's own name is accepted.
  RenameFieldInDefinitions(t.fields, t.indexes, "Code",
                           "CODE");  // same field
  try {
    // "code" clashes with Code when case is ignored, so the rename is refused.
    RenameFieldInDefinitions(t.fields, t.indexes, "Nom", "code");
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30344);
    EXPECT_EQ(e.Text(), "Cannot rename field 'Nom'. Field 'code' already exists");
  }
  try {
    RenameFieldInDefinitions(t.fields, t.indexes, "Absent", "X");
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30343);
  }
}

TEST(TableMetadata, LongNamesAreRefusedWhereTheyCannotBeStored) {
  Table t;
  small_table(t);
  // A 255-byte name fits its one-byte length.
  t.constraints.ConstraintDefs().GetConstraintDef(0)->FName = std::string(255, 'n');  // fits a name
  EXPECT_NO_THROW(save(t, {5, -1}));
  // A short image stores its length plus one in one byte, so 255 characters need 256, which is
  // refused.
  static_cast<TVODConstraintDefNotNull*>(t.constraints.ConstraintDefs().GetConstraintDef(0))
      ->FTableName = std::string(255, 't');  // its image would need 256 bytes
  try {
    save(t, {5, -1});
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 10245);
  }
  TVODFieldDefs long_field;
  long_field.Assign(t.fields.FieldDefs());
  // A 256-byte field name exceeds a one-byte length.
  long_field.GetFieldDef(0)->FName = std::string(256, 'f');
  t.fields.AssignFieldDefs(long_field);
  EXPECT_THROW(save(t, {5, -1}), EVODException);
}

}  // namespace
}  // namespace vod
