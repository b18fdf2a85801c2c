// SELECT results past 1 MiB live in a temporary file: on a failing temporary folder, filling and
// reading them raise the engine's error, and no row is counted or read that is not whole.
#include "engine/api/sql/result_cursor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/storage/scope_guard.h"
#include "platform/io_faults.h"
#include "tests/storage/storage_test_util.h"

namespace {

using namespace vod;
using platform::IoFaultScope;
using platform::IoKind;
using storage_test::NativeErrorOf;

class ResultCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    FHadTmp = old != nullptr;
    if (old) FOldTmp = old;
    std::filesystem::create_directory(FTemp);
    setenv("TMPDIR", FTemp.c_str(), 1);
  }
  void TearDown() override {
    if (FHadTmp)
      setenv("TMPDIR", FOldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  static std::vector<TVODVariant> Row(int32_t code) {
    std::vector<TVODVariant> row(2);
    row[0].SetAsInteger(code);
    row[1].SetAsAnsiString(std::string(200, static_cast<char>('a' + code % 26)));
    return row;
  }
  static sql::TVODResultCursor Empty() {
    return sql::TVODResultCursor({{"Code", bftSignedInt32}, {"Texte", bftVarchar}});
  }
  // Rows enough to pass the memory limit several times over.
  static constexpr int kRows = 8000;

  storage_test::TempDir FDir;
  std::string FTemp = FDir.File("tmp");
  std::string FOldTmp;
  bool FHadTmp = false;
};

TEST_F(ResultCursorTest, ARowTheTemporaryFileCannotTakeRaisesAndIsNotCounted) {
  for (const int error : {ENOSPC, EIO}) {
    sql::TVODResultCursor rows = Empty();
    int code = 0;
    int32_t appended = 0;
    {
      const IoFaultScope full({IoKind::write, 0, -1, error, FTemp});
      code = NativeErrorOf([&] {
        for (; appended < kRows; ++appended) rows.AppendRow(Row(appended));
      });
    }
    EXPECT_EQ(code, TVODTemporaryStream::kWriteError);
    ASSERT_GT(appended, 0);
    ASSERT_LT(appended, kRows);
    EXPECT_EQ(rows.RecordCount(), appended);
    // What was taken reads back whole.
    int32_t read = 0;
    for (rows.First(); !rows.Eof(); rows.Next(), ++read) {
      EXPECT_EQ(rows.FieldValue(0).GetAsInteger(), read);
      EXPECT_EQ(rows.FieldValue(1).GetAsAnsiString(), Row(read)[1].GetAsAnsiString());
    }
    EXPECT_EQ(read, appended);
    EXPECT_TRUE(std::filesystem::is_empty(FTemp));
  }
}

TEST_F(ResultCursorTest, ARowTheTemporaryFileCannotGiveBackRaisesAndHasNoValues) {
  // The file is watched only when opened under a plan: count the reads of filling and of the
  // first two rows, then fail the ones after.
  const auto fillAndReadTwo = [](sql::TVODResultCursor& rows) {
    for (int32_t code = 0; code < kRows; ++code) rows.AppendRow(Row(code));
    rows.First();
    rows.Next();
  };
  long before = 0;
  {
    const IoFaultScope count({IoKind::read, -1, 1, EIO, FTemp});
    sql::TVODResultCursor rows = Empty();
    fillAndReadTwo(rows);
    before = count.Counted(IoKind::read);
  }
  sql::TVODResultCursor rows = Empty();
  const IoFaultScope dead({IoKind::read, before, -1, EIO, FTemp});
  fillAndReadTwo(rows);
  EXPECT_EQ(rows.FieldValue(0).GetAsInteger(), 1);
  EXPECT_EQ(NativeErrorOf([&] { rows.Next(); }), TVODTemporaryStream::kReadError);
  EXPECT_FALSE(rows.Eof());
  EXPECT_NE(NativeErrorOf([&] { rows.FieldValue(0); }), 0) << "no value of another row";
}

}  // namespace
