// Filters on table datasets, served by the SQL layer's filter expressions.
#include "engine/api/dataset.h"

#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::NativeErrorOf;

// Each test starts from rows with codes 1 to 5.
class DatasetFilterTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    auto table = OpsTable();
    table->Open();
    InsertCodes(*table, {1, 2, 3, 4, 5});
  }
};

TEST_F(DatasetFilterTest, AFilterSetBeforeOpenAppliesAtOpen) {
  auto table = OpsTable();
  table->SetFilter("Code >= 4");
  table->SetFiltered(true);
  table->Open();
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(table->RecordCount(), 2);
}

TEST_F(DatasetFilterTest, SwitchingOffAndOnThenLastWithNoMatch) {
  auto table = OpsTable();
  table->SetFilter("Code = 99");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 5) << "a filter only applies once Filtered is set";
  table->SetFiltered(true);
  // A filter that matches nothing leaves the table both at Bof and at Eof.
  EXPECT_TRUE(table->Eof() && table->Bof());
  table->SetFiltered(false);
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  table->SetFiltered(true);
  table->Last();
  // Last on an empty filtered view leaves it at Bof and Eof as well.
  EXPECT_TRUE(table->Bof());
  EXPECT_TRUE(table->Eof());
  // A new text on a filtered table applies at once, from the first row.
  table->SetFilter("Code < 3");
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 1);
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{1, 2}));
}

TEST_F(DatasetFilterTest, OptionsAndBadTexts) {
  auto table = OpsTable();
  table->Open();
  // Compared with case, 'l3' matches no row. With foCaseInsensitive it finds code 3 only.
  table->SetFilter("Libelle = 'l3'");
  table->SetFiltered(true);
  EXPECT_EQ(table->RecordCount(), 0);
  table->SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(CodesInOrder(*table), (std::vector<int64_t>{3}));
  table->SetFilterOptions(0);
  table->SetFilter("Libelle = 'L*'");
  EXPECT_EQ(table->RecordCount(), 5) << "a trailing '*' compares the start";
  // With foNoPartialCompare the trailing '*' no longer matches a start, so no row passes.
  table->SetFilterOptions(foNoPartialCompare);
  EXPECT_EQ(table->RecordCount(), 0);

  // An unknown column and a syntax error are both refused as soon as the text is set.
  EXPECT_NE(NativeErrorOf([&] { table->SetFilter("Inconnu = 1"); }), 0);
  EXPECT_NE(NativeErrorOf([&] { table->SetFilter("Code = = 1"); }), 0);
}

}  // namespace
