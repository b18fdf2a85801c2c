/*
 * Tests the table definitions layer: lists of field, index and constraint definitions and the
 * managers that hold copies of them. Each test builds definitions by hand, through add or
 * AddCreated, passes them to a manager where one is involved, and checks lookups, copies, autoinc
 * counters, default values, the saved most-updated block, index matching and constraint checks.
 * Refusals are checked by the native error number, and often by the exact text, of the
 * EVODException thrown. Two fakes replace outside layers: CountingParser for default-value
 * expressions and FakeProbe for duplicate lookups in unique indexes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/storage/vod_exception.h"
#include "engine/table/constraint_def.h"
#include "engine/table/constraint_manager.h"
#include "engine/table/field_access.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_def.h"
#include "engine/table/index_manager.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/record_buffer.h"

#include "tests/table/native_error_of.h"
namespace vod {
namespace {

// Appends a field definition to defs and returns it so a test can set more members. Type and size
// go through SetFieldDefDataType, which can throw on a refused type.
TVODFieldDef* add(TVODFieldDefs& defs, const char* name, TVODAdvancedFieldType t,
                  int32_t size = 0) {
  TVODFieldDef* f = defs.AddCreated();
  f->FName = name;
  f->SetFieldDefDataType(t, size);
  return f;
}

TEST(Definitions, NamesAreFoundWhateverTheirCase) {
  TVODFieldDefs defs;
  add(defs, "CodeCompte", aftInteger);
  add(defs, "Libell\xE9", aftString, 20);
  EXPECT_EQ(defs.GetDefNumberByName("codecompte"), 0);
  EXPECT_EQ(defs.GetDefNumberByName("LIBELL\xC9"), 1);
  EXPECT_EQ(defs.GetFieldDefByName("CODECOMPTE"), defs.GetFieldDef(0));
  // A name is found whatever its case, but only as a whole: "Code" is only a prefix of
  // "CodeCompte" and gives -1.
  EXPECT_EQ(defs.GetDefNumberByName("Code"), -1);
  defs.GetFieldDef(1)->FObjectID = 12;
  EXPECT_EQ(defs.GetDefNumberByObjectId(12), 1);
  EXPECT_EQ(defs.GetDefByObjectId(13), nullptr);
  // Converted from UTF-16, a 300-character name is cut to 255 characters.
  EXPECT_EQ(NameFromUnicode(std::u16string(300, u'\u00E9')), std::string(255, '\xE9'));
}

TEST(Definitions, AssignCopiesAndRefusesDuplicates) {
  TVODFieldDefs src;
  TVODFieldDef* f = add(src, "A", aftString, 5);
  TVODVariant d;
  d.SetAsAnsiString("x");
  f->SetDefaultValue(d);
  f->FAutoincMaxValue = 9;
  add(src, "B", aftDate);
  TVODFieldDefs copy;
  copy.Assign(src);
  ASSERT_EQ(copy.GetCount(), 2);
  // The copy holds its own definition objects, with the default value and autoinc maximum carried
  // over.
  EXPECT_NE(copy.GetFieldDef(0), src.GetFieldDef(0));
  EXPECT_EQ(copy.GetFieldDef(0)->DefaultValue().GetAsAnsiString(), "x");
  EXPECT_EQ(copy.GetFieldDef(0)->FAutoincMaxValue, 9);
  EXPECT_EQ(copy.GetFieldDef(1)->MemoryOffset(), 1 + 6);
  // Assign compares names without case, so "a" clashes with "A" and the copy is refused with error
  // 10424, naming the later field.
  add(src, "a", aftInteger);
  try {
    copy.Assign(src);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 10424);
    EXPECT_EQ(e.Text(), "Duplicate field name a");
  }
  // Unnamed constraints are named after they are copied: they do not clash.
  TVODConstraintDefs constraints, copies;
  constraints.AddNotNull()->FColumnName = "A";
  constraints.AddNotNull()->FColumnName = "B";
  copies.Assign(constraints);
  EXPECT_EQ(copies.GetCount(), 2);
  EXPECT_EQ(copies.GetConstraintDef(1)->ConstraintType(), ctNotNull);
}

TEST(Definitions, DataTypesAndSizes) {
  TVODFieldDef f;
  f.FName = "F";
  f.SetFieldDefDataType(aftWideString, 10);
  EXPECT_EQ(f.BaseFieldType(), bftWideVarchar);
  // 10 wide characters take 22 bytes in memory here, two per character plus two more. The default
  // value takes the field's base type.
  EXPECT_EQ(f.MemoryDataSize(), 22);
  EXPECT_EQ(f.DefaultValue().DataType(), bftWideVarchar);
  // Setting a base type maps back to its advanced type: bftClob becomes aftMemo, which takes 10
  // bytes in memory and 6 on disk.
  f.SetFieldDefDataType(bftClob, 0);
  EXPECT_EQ(f.AdvancedFieldType(), aftMemo);
  EXPECT_EQ(f.MemoryDataSize(), 10);
  EXPECT_EQ(f.DiskDataSize(), 6);
  try {
    f.SetFieldDefDataType(aftUnknown, 0);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30007);
    EXPECT_EQ(e.Text(), "Unsupported data type 'Unknown'");
  }
  // bftBFile is refused with a different error than an unknown type, and a negative size counts as
  // an unsupported type.
  EXPECT_EQ(native_error_of([&] { f.SetFieldDefDataType(bftBFile, 0); }), 30008);
  EXPECT_EQ(native_error_of([&] { f.SetFieldDefDataType(aftString, -1); }), 30007);
  EXPECT_EQ(f.AdvancedFieldType(), aftMemo);  // unchanged after a refusal
}

TEST(FieldManager, AutoincLimitsAndCycling) {
  TVODBaseFieldManager m;
  TVODFieldDefs defs;
  add(defs, "Name", aftString, 5);
  TVODFieldDef* id = add(defs, "Id", aftAutoInc);
  id->FAutoincMaxValue = 3;
  m.AssignFieldDefs(defs);
  // There is one counter for each field, the string field included, and both start at 0.
  EXPECT_EQ(m.LastAutoIncValues(), (std::vector<int64_t>{0, 0}));
  // GetNextAutoinc only looks ahead: the following NextAutoincValue still returns 1.
  EXPECT_EQ(m.GetNextAutoinc(1), 1);
  EXPECT_EQ(m.NextAutoincValue(1), 1);
  EXPECT_EQ(m.NextAutoincValue(1), 2);
  EXPECT_EQ(m.NextAutoincValue(1), 3);
  // Past the maximum of 3 the counter refuses with 20160 and stays at 3.
  try {
    m.NextAutoincValue(1);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 20160);
    EXPECT_EQ(e.Text(), "Autoinc max value exceeded for field 'Id'");
  }
  EXPECT_EQ(m.GetLastAutoinc(1), 3);
  // Field index 2 is beyond the two fields; taking and reading a counter fail with different
  // errors.
  EXPECT_EQ(native_error_of([&] { m.NextAutoincValue(2); }), 30402);
  EXPECT_EQ(native_error_of([&] { m.GetLastAutoinc(2); }), 30403);

  // A cycling field restarts at its minimum.
  id->FAutoincCycled = true;
  // Cycling from the maximum of 3 goes back to the minimum of -7 and counts on from there.
  id->FAutoincMinValue = -7;
  TVODBaseFieldManager cycling;
  cycling.AssignFieldDefs(defs);
  for (int64_t expected : {1, 2, 3, -7, -6}) EXPECT_EQ(cycling.NextAutoincValue(1), expected);

  // An increment of 0 counts as 1; a maximum of 0 means no limit.
  id->FAutoincIncrement = 0;
  id->FAutoincMaxValue = 0;
  // The first value is the initial value plus the increment, so 1 past INT64_MAX gives INT64_MIN.
  // Likewise an initial value of 10 gives 11 below, and 5 gives 6 in MostUpdatedBlock.
  id->FAutoincInitialValue = INT64_MAX;
  TVODBaseFieldManager wrapping;
  wrapping.AssignFieldDefs(defs);
  EXPECT_EQ(wrapping.NextAutoincValue(1), INT64_MIN);  // wraps
}

TEST(FieldManager, NewRecordsGetDefaultsAndAutoincs) {
  TVODFieldDefs defs;
  TVODFieldDef* small = add(defs, "Small", aftAutoIncShortint);
  small->FAutoincInitialValue = 10;
  TVODFieldDef* pays = add(defs, "Pays", aftString, 3);
  TVODVariant d;
  d.SetAsAnsiString("FRA");
  pays->SetDefaultValue(d);
  TVODFieldDef* n = add(defs, "N", aftInteger);
  d.SetAsAnsiString("12");  // a literal of another type is cast into the field
  n->SetDefaultValue(d);
  add(defs, "Vide", aftDate);
  TVODBaseFieldManager m;
  m.AssignFieldDefs(defs);
  auto rec = NewMemoryRecord(m.FieldDefs());
  m.ApplyDefaultValuesToRecordBuffer(rec.data());
  TVODVariant v;
  GetFieldValue(m.FieldDefs(), 1, v, rec.data());
  EXPECT_EQ(v.GetAsAnsiString(), "FRA");
  GetFieldValue(m.FieldDefs(), 2, v, rec.data());
  EXPECT_EQ(v.GetAsInteger(), 12);
  // Vide has no default, so its field stays null.
  EXPECT_TRUE(IsFieldNull(rec.data(), 3));

  // Only Small is an autoinc field and was left empty, so exactly one value is assigned: initial
  // 10 plus 1.
  auto assigned = m.ApplyAutoincsToRecordBuffer(rec.data());
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].Value, 11);
  GetFieldValue(m.FieldDefs(), 0, v, rec.data());
  EXPECT_EQ(v.GetAsInteger(), 11);
  // A supplied value above the counter raises it, read unsigned at the field's width.
  auto rec2 = NewMemoryRecord(m.FieldDefs());
  v.SetAsInteger(-56);  // 0xC8 as one byte: 200 unsigned
  SetFieldValue(m.FieldDefs(), 0, v, rec2.data());
  assigned = m.ApplyAutoincsToRecordBuffer(rec2.data());
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].Value, 200);
  EXPECT_EQ(m.GetLastAutoinc(0), 200);
  // A lower supplied value leaves it.
  v.SetAsInteger(5);
  SetFieldValue(m.FieldDefs(), 0, v, rec2.data());
  EXPECT_TRUE(m.ApplyAutoincsToRecordBuffer(rec2.data()).empty());
  EXPECT_EQ(m.GetLastAutoinc(0), 200);
}

// Stands in for the SQL layer: "NOW()" evaluates to a counter, "'abc'"-like texts to themselves.
class CountingParser : public TVODDefaultValueParser {
 public:
  // Mutable because Evaluate is const and reaches the parser through a const reference.
  mutable int evaluations = 0;
  class Expr : public TVODDefaultValueExpression {
   public:
    Expr(const CountingParser& p, std::string text) : p_(p), text_(std::move(text)) {}
    TVODVariant Evaluate() const override {
      TVODVariant v;
      // Only "NEXT()" counts: each evaluation raises the counter by one and returns the new value.
      // Any other text evaluates to itself as a string.
      if (text_ == "NEXT()")
        v.SetAsInteger(++p_.evaluations);
      else
        v.SetAsAnsiString(text_);
      return v;
    }

   private:
    const CountingParser& p_;
    std::string text_;
  };
  std::unique_ptr<TVODDefaultValueExpression> Parse(std::string_view text) const override {
    // Returning nullptr declines the text; the test then expects Ref to keep no expression.
    if (text == "Field + 1") return nullptr;  // refers to a field
    return std::make_unique<Expr>(*this, std::string(text));
  }
};

TEST(FieldManager, DefaultExpressionsThroughTheParserSeam) {
  CountingParser parser;
  // The parser is installed globally and removed at the end, so only the definitions made in
  // between consult it.
  SetDefaultValueParser(&parser);
  TVODFieldDefs defs;
  TVODVariant d;
  TVODFieldDef* lit = add(defs, "Lit", aftString, 5);
  d.SetAsAnsiString("abc");
  lit->SetDefaultValue(d);
  TVODFieldDef* expr = add(defs, "Expr", aftInteger);
  d.SetAsAnsiString("NEXT()");
  expr->SetDefaultValue(d);
  TVODFieldDef* ref = add(defs, "Ref", aftString, 10);
  d.SetAsAnsiString("Field + 1");
  ref->SetDefaultValue(d);
  // Only Expr keeps a parsed expression. Lit's string default stays a literal, and the parser
  // declines Ref's text.
  EXPECT_EQ(lit->DefaultValueExpr(), nullptr);
  EXPECT_NE(expr->DefaultValueExpr(), nullptr);
  EXPECT_EQ(ref->DefaultValueExpr(), nullptr);

  TVODBaseFieldManager m;
  m.AssignFieldDefs(defs);  // copies rebuild their expressions
  // Setup may already have evaluated expressions, so the count is taken here and each record is
  // expected to add one.
  const int after_setup = parser.evaluations;
  TVODVariant v;
  for (int i = 1; i <= 2; ++i) {
    auto rec = NewMemoryRecord(m.FieldDefs());
    m.ApplyDefaultValuesToRecordBuffer(rec.data());
    GetFieldValue(m.FieldDefs(), 1, v, rec.data());
    EXPECT_EQ(v.GetAsInteger(), after_setup + i);  // evaluated afresh for each record
    GetFieldValue(m.FieldDefs(), 0, v, rec.data());
    EXPECT_EQ(v.GetAsAnsiString(), "abc");
  }
  SetDefaultValueParser(nullptr);
  TVODFieldDef plain;
  plain.SetFieldDefDataType(aftInteger, 0);
  d.SetAsAnsiString("NEXT()");
  plain.SetDefaultValue(d);
  EXPECT_EQ(plain.DefaultValueExpr(), nullptr);  // without the language, a literal
}

TEST(FieldManager, MostUpdatedBlock) {
  TVODBaseFieldManager m;
  TVODFieldDefs defs;
  // The initial value 5 makes the single NextAutoincValue below return 6, which the block must
  // carry.
  add(defs, "Id", aftAutoInc)->FAutoincInitialValue = 5;
  add(defs, "X", aftInteger);
  m.AssignFieldDefs(defs);
  m.NextAutoincValue(0);
  // The block saves the manager's counters together with table state 3 and the record count.
  // Loaded into another manager, it restores counter 6, and 0x1'0000'0002 comes back as a record
  // count of 2.
  auto block = SaveMostUpdatedBlock(m, {3, 0x1'0000'0002LL});
  EXPECT_EQ(block, (std::vector<uint8_t>{2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}));
  TVODBaseFieldManager other;
  other.AssignFieldDefs(defs);
  auto counters = LoadMostUpdatedBlock(other, block);
  EXPECT_EQ(other.LastAutoIncValues(), (std::vector<int64_t>{6, 0}));
  EXPECT_EQ(counters.TableState, 3);
  EXPECT_EQ(counters.RecordCount, 2);
  // Damaged blocks: a count beyond the data, a negative count, a missing tail.
  for (auto bad :
       {std::vector<uint8_t>{9, 0, 0, 0, 1, 2}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
        std::vector<uint8_t>{0, 0, 0, 0, 1}, std::vector<uint8_t>{}})
    EXPECT_EQ(native_error_of([&] { LoadMostUpdatedBlock(other, bad); }), 20164);
}

TEST(IndexDefs, FindIndexMatchingRules) {
  TVODFieldDefs fields;
  add(fields, "Code", aftString, 10);
  add(fields, "N", aftInteger);
  TVODIndexDefs indexes;
  auto make = [&](const char* name, int32_t id, std::vector<TVODIndexColumn> cols) {
    TVODIndexDef* d = indexes.AddCreated();
    d->FName = name;
    d->FObjectID = id;
    d->FIndexColumns = std::move(cols);
    return d;
  };
  // The column members are field name, descending, case-insensitive and maximum indexed size, as
  // the checks on FIndexColumns below show.
  make("ByCodeCI", 1, {{"CODE", false, true, 20}});
  make("ByNDesc", 2, {{"N", true, false, 20}});
  make("ByCodeN", 3, {{"Code", false, false, 20}, {"N", false, true, 20}});
  TVODIndexDef* temp = make("Temp", 4, {{"N", false, false, 20}});
  // A temporary index belongs to one session: FindIndex returns it only when asked for session 7.
  temp->FTemporary = true;
  temp->FSessionID = 7;

  struct Case {
    TVODStringList names, dirs, cases;
    int32_t session;
    int32_t expected;
  };
  const Case cases[] = {
      {{"code"}, {""}, {""}, 0, 1},         // first fitting index, name without case
      {{"Code"}, {"ASC"}, {"CASE"}, 0, 3},  // a string column must be case-sensitive
      {{"Code"}, {"ASC"}, {"NO_CASE"}, 0, 1},
      {{"N"}, {"DESC"}, {""}, 0, 2},
      {{"N"}, {"ASC"}, {"CASE"}, 0, -1},     // the temporary one belongs to session 7
      {{"N"}, {"ASC"}, {"CASE"}, 7, 4},      // CASE does not matter for numbers
      {{"N"}, {"ASC"}, {"NO_CASE"}, 7, -1},  // NO_CASE matters for every type
      {{"Code", "N"}, {"", ""}, {"", "NO_CASE"}, 0, 3},
      {{"Code", "N", "X"}, {"", "", ""}, {"", "", ""}, 0, -1},  // more columns than any index
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexes.FindIndex(c.names, c.dirs, fields, c.session, c.cases), c.expected)
        << c.names[0];
    // IsIndexExists must agree with FindIndex, finding something exactly when FindIndex returns a
    // position other than -1.
    EXPECT_EQ(indexes.IsIndexExists(c.names, c.dirs, fields, c.session, c.cases), c.expected != -1);
  }
  // The list of directions and the list of case options must each have one entry per name; a
  // missing list is refused with its own error.
  EXPECT_EQ(native_error_of([&] { indexes.FindIndex({"N"}, {}, fields, 0, {""}); }), 10276);
  EXPECT_EQ(native_error_of([&] { indexes.FindIndex({"N"}, {""}, fields, 0, {}); }), 10277);

  bool created = false;
  // No index has N descending followed by Code without case, so FindOrCreateIndex makes a
  // temporary one. It belongs to session 5, has table state 42, takes each column's options from
  // its list entry and gets a generated name.
  TVODIndexDef* t = indexes.FindOrCreateIndex({"N", "Code"}, {"DESC", "ASC"}, fields, 5,
                                              {"", "NO_CASE"}, 42, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(t->FName.rfind("TEMPORARY_INDEX_{", 0), 0u);
  EXPECT_TRUE(t->FTemporary);
  EXPECT_EQ(t->FSessionID, 5);
  EXPECT_EQ(t->FTableState, 42);
  ASSERT_EQ(t->FIndexColumns.size(), 2u);
  EXPECT_TRUE(t->FIndexColumns[0].FDescending);
  EXPECT_TRUE(t->FIndexColumns[1].FCaseInsensitive);
  EXPECT_EQ(t->FIndexColumns[1].FMaxIndexedSize, 20);
  // Asked again, the temporary index is found, though it has no object id.
  EXPECT_EQ(indexes.FindOrCreateIndex({"N", "Code"}, {"DESC", "ASC"}, fields, 5, {"", "NO_CASE"},
                                      42, created),
            t);
  EXPECT_FALSE(created);

  TVODIndexDef d;
  // AssignByNames refuses a direction count that differs from the name count with 10278, and a
  // case count that differs with 10279.
  EXPECT_EQ(native_error_of([&] { d.AssignByNames({"A", "B"}, {""}, {"", ""}); }), 10278);
  EXPECT_EQ(native_error_of([&] { d.AssignByNames({"A"}, {""}, {"", ""}); }), 10279);
}

// What the table data changes in its index definitions: root pages, change counters and the
// columns of a renamed field.
TEST(IndexManager, ChangesOnlyTheIndexesNamed) {
  TVODIndexDefs defs;
  TVODIndexDef* pk = defs.AddCreated();
  pk->FName = "PK_T";
  pk->FObjectID = 21;
  pk->FIndexColumns = {{"Code", false, false, 20}};
  TVODIndexDef* both = defs.AddCreated();
  both->FName = "I_NomCode";
  both->FObjectID = 22;
  both->FIndexColumns = {{"Nom", false, true, 20}, {"CODE", true, false, 20}};
  TVODBaseIndexManager m;
  // The manager holds its own copy: the changes below show up in IndexDefs() but leave defs as
  // built.
  m.AssignIndexDefs(defs);
  const TVODIndexDefs& held = m.IndexDefs();

  // The index name is matched without case. The other index keeps -1, which is how an unset root
  // page reads.
  m.SetIndexRootPage("pk_t", 7);
  EXPECT_EQ(held.GetIndexDef(0)->FRootPageNo, 7);
  EXPECT_EQ(held.GetIndexDef(1)->FRootPageNo, -1);
  EXPECT_EQ(native_error_of([&] { m.SetIndexRootPage("Absent", 3); }), 20020);

  // Changes are counted by index object id; an id matching no definition is ignored.
  m.CountTableChange(22);
  m.CountTableChange(22);
  m.CountTableChange(99);  // an index the definitions do not know
  EXPECT_EQ(held.GetIndexDef(0)->FTableState, 0);
  EXPECT_EQ(held.GetIndexDef(1)->FTableState, 2);

  // The field name is matched without case, so "Code" and "CODE" are renamed in both indexes.
  // Other columns and the descending flag are left alone.
  m.RenameIndexedField("code", "Numero");
  EXPECT_EQ(held.GetIndexDef(0)->FIndexColumns[0].FFieldName, "Numero");
  EXPECT_EQ(held.GetIndexDef(1)->FIndexColumns[0].FFieldName, "Nom");
  EXPECT_EQ(held.GetIndexDef(1)->FIndexColumns[1].FFieldName, "Numero");
  EXPECT_TRUE(held.GetIndexDef(1)->FIndexColumns[1].FDescending);
  EXPECT_EQ(defs.GetIndexDef(0)->FIndexColumns[0].FFieldName, "Code");  // the manager's own copy
}

// Answers the constraint manager's duplicate questions from a map keyed by index object id. at()
// throws for an index the test did not list.
class FakeProbe : public TVODUniqueKeyProbe {
 public:
  bool empty = false;
  std::map<int32_t, bool> can_insert;
  bool TableIsEmpty() const override { return empty; }
  bool CanInsertRecord(int32_t index, const uint8_t*) const override {
    return can_insert.at(index);
  }
  bool CanUpdateRecord(int32_t index, const uint8_t*, const uint8_t*) const override {
    return can_insert.at(index);
  }
};

TEST(Constraints, LinkNameDeriveAndCheck) {
  TVODFieldDefs fields;
  add(fields, "Code", aftInteger)->FObjectID = 11;
  add(fields, "Nom", aftString, 10)->FObjectID = 12;
  add(fields, "Taux", aftDouble)->FObjectID = 13;
  fields.RecalcFieldOffsets();
  TVODIndexDefs indexes;
  TVODIndexDef* pk = indexes.AddCreated();
  pk->FName = "PK_T";
  pk->FObjectID = 21;
  pk->FPrimary = pk->FUnique = true;
  pk->FIndexColumns = {{"Code", false, false, 20}};
  TVODIndexDef* uniq = indexes.AddCreated();
  uniq->FName = "U_Nom";
  uniq->FObjectID = 22;
  uniq->FUnique = true;
  // The unique index spans Nom, compared without case, and Code. I_Taux is neither unique nor
  // primary.
  uniq->FIndexColumns = {{"Nom", false, true, 20}, {"Code", false, false, 20}};
  TVODIndexDef* plain = indexes.AddCreated();
  plain->FName = "I_Taux";
  plain->FIndexColumns = {{"Taux", false, false, 20}};

  TVODConstraintDefs defs;
  defs.AddNotNull()->SetNames("Nom", "T", "");
  // The same NotNull constraint is added twice, so automatic naming must keep the two apart.
  defs.AddNotNull()->SetNames("Nom", "T", "");
  TVODConstraintDefCheck* range = defs.AddCheck();
  range->SetNames("Taux", "T", "");
  // The bounds have different types, an integer minimum and a double maximum.
  range->FMinValue.SetAsInteger(0);
  range->FMaxValue.SetAsDouble(100.5);
  TVODBaseConstraintManager m;
  m.AssignConstraintDefs(defs);
  auto* nn = static_cast<TVODConstraintDefNotNull*>(m.ConstraintDefs().GetConstraintDef(0));
  auto* nn2 = static_cast<TVODConstraintDefNotNull*>(m.ConstraintDefs().GetConstraintDef(1));
  auto* check = static_cast<TVODConstraintDefCheck*>(m.ConstraintDefs().GetConstraintDef(2));
  // Only primary and unique indexes give constraints, named by kind and then their columns joined
  // with '$'.
  EXPECT_EQ(m.AddConstraintFromIndex(*plain), nullptr);
  TVODConstraintDef* pkc = m.AddConstraintFromIndex(*pk);
  TVODConstraintDef* uc = m.AddConstraintFromIndex(*uniq);
  ASSERT_NE(pkc, nullptr);
  EXPECT_EQ(pkc->ConstraintType(), ctPK);
  EXPECT_EQ(pkc->FName, "C_PK$Code");
  EXPECT_EQ(uc->FName, "C_Unique$Nom$Code");
  EXPECT_EQ(static_cast<TVODConstraintDefUnique*>(uc)->FIndexObjectID, 22);

  // Column names are resolved to field object ids, also inside the unique constraint, whose second
  // column Code has id 11.
  m.LinkObjectIds(fields, indexes);
  EXPECT_EQ(nn->FColumnObjectID, 12);
  EXPECT_EQ(check->FColumnObjectID, 13);
  EXPECT_EQ(static_cast<TVODConstraintDefUnique*>(uc)->Columns[1].ColumnObjectID, 11);
  // Automatic names are "$C_", the kind, the table and the column joined with '$'. A clash gets a
  // random suffix.
  m.FillConstraintAutoNames();
  EXPECT_EQ(nn->FName, "$C_NotNull$T$Nom");
  EXPECT_EQ(nn2->FName.rfind("$C_NotNull$T$Nom", 0), 0u);
  EXPECT_GT(nn2->FName.size(), nn->FName.size());  // a random suffix keeps names apart
  EXPECT_EQ(check->FName, "$C_Check$T$Taux");

  FakeProbe probe;
  probe.can_insert = {{21, true}, {22, true}};
  auto rec = NewMemoryRecord(fields);
  auto set = [&](int field, const TVODVariant& v) { SetFieldValue(fields, field, v, rec.data()); };
  TVODVariant v;
  auto failure = [&]() -> std::string {
    try {
      // Returns the error number and text of a refused record, or an empty string when it passes.
      // The first true enables the unique checks through the probe, and the second asks for an
      // exception rather than a false result.
      m.CheckConstraints(rec.data(), fields, true, true, true, nullptr, &probe);
    } catch (const EVODException& e) {
      return std::to_string(e.NativeError()) + " " + e.Text();
    }
    return "";
  };
  EXPECT_EQ(failure(),
            "30026 Constraint '$C_NotNull$T$Nom' violated. Value in field 'Nom' cannot be null");
  // With the second flag false, the same NotNull failure comes back as false without an exception.
  EXPECT_FALSE(m.CheckConstraints(rec.data(), fields, true, false, true, nullptr, &probe));
  v.SetAsAnsiString("Dupont");
  set(1, v);
  // A NULL value never fails a check constraint; the all-NULL primary key fails.
  EXPECT_EQ(failure(),
            "30330 Constraint 'C_PK$Code' violated. Value in field 'Code' cannot be null");
  v.SetAsInteger(1);
  set(0, v);
  // Taux is still NULL and passes its check, so the record is accepted.
  EXPECT_EQ(failure(), "");
  v.SetAsDouble(-0.5);
  set(2, v);
  EXPECT_EQ(failure(),
            "30029 Constraint '$C_Check$T$Taux' violated. Value in field 'Taux' cannot be lower "
            "than '0'");
  v.SetAsDouble(100.75);
  set(2, v);
  // Both bounds are inclusive, and the message writes the bound with a comma as the decimal
  // separator.
  EXPECT_EQ(failure(),
            "30030 Constraint '$C_Check$T$Taux' violated. Value in field 'Taux' cannot be greater "
            "than '100,5'");
  v.SetAsDouble(100.5);
  set(2, v);
  EXPECT_EQ(failure(), "");
  // Once the probe reports a duplicate in index 21, the primary key fails with 30319.
  probe.can_insert[21] = false;
  EXPECT_EQ(failure(), "30319 Primary Key constraint 'C_PK$Code' violated. Duplicate found.");
  EXPECT_TRUE(m.CheckConstraints(rec.data(), fields, false, true, true, nullptr,
                                 &probe));  // no unique check
  probe.empty = true;                       // an empty table never holds a duplicate
  EXPECT_EQ(failure(), "");
  probe.empty = false;
  probe.can_insert[21] = true;
  // A duplicate in index 22 fails the unique constraint with 30320 instead.
  probe.can_insert[22] = false;
  EXPECT_EQ(failure(), "30320 Constraint unique 'C_Unique$Nom$Code' violated. Duplicate found.");

  // Bounds that are both NULL never fail.
  check->FMinValue.SetNull();
  check->FMaxValue.SetNull();
  probe.can_insert[22] = true;
  v.SetAsDouble(-1e300);
  set(2, v);
  EXPECT_EQ(failure(), "");

  // Removing by index id 21 drops the primary key constraint and leaves 4 of the 5: both NotNull,
  // the check and the unique one.
  m.DeleteConstraintForIndexID(21);
  EXPECT_EQ(m.ConstraintDefs().GetDefNumberByName("C_PK$Code"), -1);
  EXPECT_EQ(m.ConstraintDefs().GetCount(), 4);

  // Linking errors name what is missing.
  // Gives `manager` just the constraint `add` makes.
  const auto give = [](TVODBaseConstraintManager& manager, const auto& add) {
    TVODConstraintDefs one;
    add(one);
    manager.AssignConstraintDefs(one);
  };
  TVODBaseConstraintManager bad;
  // A constraint on a field that does not exist is refused with 30027, naming the field.
  give(bad, [](TVODConstraintDefs& d) { d.AddNotNull()->FColumnName = "Absent"; });
  try {
    bad.LinkObjectIds(fields, indexes);
    FAIL();
  } catch (const EVODException& e) {
    EXPECT_EQ(e.NativeError(), 30027);
    EXPECT_EQ(e.Text(), "Field 'Absent' not found");
  }
  TVODBaseConstraintManager bad_pk;
  // A primary key pointing to an index that does not exist fails with 30325. A unique constraint
  // on a known index but with an unknown column fails with 30332.
  give(bad_pk, [](TVODConstraintDefs& d) { d.AddPK()->FIndexName = "Nowhere"; });
  EXPECT_EQ(native_error_of([&] { bad_pk.LinkObjectIds(fields, indexes); }), 30325);
  TVODBaseConstraintManager bad_col;
  give(bad_col, [](TVODConstraintDefs& d) {
    auto* u = d.AddUnique();
    u->FIndexName = "U_Nom";
    u->Columns = {{"Absent", -1}};
  });
  EXPECT_EQ(native_error_of([&] { bad_col.LinkObjectIds(fields, indexes); }), 30332);
}

}  // namespace
}  // namespace vod
