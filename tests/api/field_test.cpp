// Field values: conversions on the way in and out, refusals that name the field, NULL.
#include "engine/api/field.h"

#include <cmath>

#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::NativeErrorOf;

// Each test starts on a new row in insert mode with Code already 1.
class FieldTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    FTable = OpsTable();
    FTable->Open();
    FTable->Insert();
    FTable->FieldByName("Code").SetAsInteger(1);
  }
  TVODField& Field(const char* name) { return FTable->FieldByName(name); }

  std::unique_ptr<TVODTable> FTable;
};

TEST_F(FieldTest, StoredValuesReadBackConvertedOrAreRefusedNamingTheField) {
  struct Case {
    const char* field;
    std::function<void(TVODField&)> set;
    int error;  // 0: stored
    std::function<void(TVODField&)> check;
  };
  // Cases run in order on that one unposted row. Each case first clears its field, so a refusal is
  // seen as the field staying NULL.
  const Case cases[] = {
      {"Petit", [](TVODField& f) { f.SetAsInteger(-32768); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsInteger(), -32768); }},
      {"Petit", [](TVODField& f) { f.SetAsInteger(40000); }, 30051, nullptr},
      {"Code", [](TVODField& f) { f.SetAsInteger(int64_t{1} << 40); }, 30051, nullptr},
      {"Code", [](TVODField& f) { f.SetAsFloat(2.5); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsInteger(), 2); }},
      {"Code", [](TVODField& f) { f.SetAsFloat(-3.5); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsInteger(), -4); }},
      {"Code", [](TVODField& f) { f.SetAsFloat(1e20); }, 30051, nullptr},
      {"Code", [](TVODField& f) { f.SetAsString("12x"); }, 30051, nullptr},
      {"Montant", [](TVODField& f) { f.SetAsString("1234,5"); }, 0,
       [](TVODField& f) {
         // The comma is taken as the decimal separator on the way in and on the way out.
         EXPECT_EQ(f.AsFloat(), 1234.5);
         EXPECT_EQ(f.AsInteger(), 1234);
         EXPECT_EQ(f.AsString(), "1234,5");
       }},
      {"Libelle", [](TVODField& f) { f.SetAsString("douze lettre"); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsString(), "douze lettre"); }},
      {"Libelle", [](TVODField& f) { f.SetAsString("treize lettre"); }, 20056, nullptr},
      {"Libelle", [](TVODField& f) { f.SetAsString("Crédit €"); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsString(), "Crédit €"); }},
      {"Libelle", [](TVODField& f) { f.SetAsString("Łódź"); }, 30051, nullptr},
      {"Libelle", [](TVODField& f) { f.SetAsInteger(42); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsInteger(), 42); }},
      {"Jour", [](TVODField& f) { f.SetAsDateTime(45000.75); }, 0,
       [](TVODField& f) {
         // The time part of 45000.75 is dropped, and the text is day/month/year.
         EXPECT_EQ(f.AsDateTime(), 45000);
         EXPECT_EQ(f.AsString(), "15/03/2023");
       }},
      {"Jour", [](TVODField& f) { f.SetAsString("29/02/2024"); }, 0,
       [](TVODField& f) { EXPECT_EQ(f.AsDateTime(), 45351); }},
      {"Jour", [](TVODField& f) { f.SetAsString("31/02/2024"); }, 30051, nullptr},
      {"Quand", [](TVODField& f) { f.SetAsDateTime(45000.5); }, 0,
       [](TVODField& f) { EXPECT_NEAR(f.AsDateTime(), 45000.5, 1e-9); }},
      {"Pointe", [](TVODField& f) { f.SetAsBoolean(true); }, 0,
       [](TVODField& f) {
         EXPECT_TRUE(f.AsBoolean());
         EXPECT_EQ(f.AsString(), "True");
       }},
  };
  for (const Case& c : cases) {
    TVODField& field = Field(c.field);
    field.Clear();
    std::string text;
    EXPECT_EQ(NativeErrorOf([&] { c.set(field); }, &text), c.error) << c.field << " " << text;
    if (c.error != 0) {
      // A refusal's text names the field in single quotes.
      EXPECT_NE(text.find(std::string("'") + c.field + "'"), std::string::npos) << text;
      EXPECT_TRUE(field.IsNull()) << c.field << ": a refused value leaves the field as it was";
    } else {
      c.check(field);
    }
  }
  // What was stored survives the post.
  Field("Code").SetAsInteger(1);
  // The last Code case was refused after a Clear, leaving Code NULL, so it is set back to 1 before
  // the post.
  FTable->Post();
  FTable->Close();
  // Closing and reopening forces the values to be read back from storage, not from the edit
  // buffer.
  FTable->Open();
  EXPECT_TRUE(Field("Pointe").AsBoolean());
  EXPECT_NEAR(Field("Quand").AsDateTime(), 45000.5, 1e-9);
  EXPECT_EQ(Field("Libelle").AsInteger(), 42);
}

TEST_F(FieldTest, ANullReadsAsZeroOrEmptyAndStaysNull) {
  Field("Montant").SetAsFloat(3);
  Field("Montant").Clear();
  // An empty string is stored as NULL, like the cleared Montant and the fields never set.
  Field("Libelle").SetAsString("");
  FTable->Post();
  for (const char* name : {"Montant", "Libelle", "Jour", "Petit", "Note", "Large"}) {
    TVODField& field = Field(name);
    EXPECT_TRUE(field.IsNull()) << name;
    EXPECT_TRUE(field.Value().GetIsNull()) << name;
    EXPECT_EQ(field.AsInteger(), 0) << name;
    EXPECT_EQ(field.AsString(), "") << name;
  }
}

TEST_F(FieldTest, KeyValuesGoOnlyToTheIndexColumns) {
  FTable->Post();
  // FindKey values go to the index's Code column: a string that is not a number is refused with
  // 30051, and the table stays in browse state.
  EXPECT_EQ(NativeErrorOf([&] { FTable->FindKey({std::string("x")}); }), 30051);
  EXPECT_EQ(FTable->State(), dsBrowse);
  // The float 1.0 converts to the integer key 1 and finds the posted row.
  EXPECT_TRUE(FTable->FindKey({1.0}));
}

}  // namespace
