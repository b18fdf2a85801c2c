// BLOB fields through TVODBLOBStream: memos of several blocks, wide memos, NULL, the write rules.
#include "engine/api/blob_stream.h"

#include "platform/codepage.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::NativeErrorOf;

class BlobStreamTest : public ApiTest {};

TEST_F(BlobStreamTest, MemosRoundTripAndANullMemoStaysNull) {
  std::string memo;
  for (int i = 0; i < 300; ++i) memo += "Opération n°" + std::to_string(i) + " à régler. ";
  const std::string wide = "Ελληνικά — 日本語 ✓";
  auto table = OpsTable();
  table->Open();
  table->Insert();
  table->FieldByName("Code").SetAsInteger(1);
  table->FieldByName("Note").SetAsString(memo);
  table->FieldByName("Large").SetAsString(wide);
  EXPECT_EQ(table->FieldByName("Note").AsString(), memo) << "readable before the post";
  table->Post();
  InsertCodes(*table, {2});
  table->Close();
  FDatabase->Close();

  table->Open();
  EXPECT_EQ(table->FieldByName("Note").AsString(), memo);
  EXPECT_EQ(table->FieldByName("Large").AsString(), wide);
  {
    TVODBLOBStream stream(table->FieldByName("Note"), bomRead);
    EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(platform::utf8_to_ansi(memo).text.size()));
    std::vector<char> head(9);
    EXPECT_EQ(stream.Read(head.data(), 9), 9);
    EXPECT_EQ(std::string(head.begin(), head.end()), "Op\xE9ration");
  }
  table->Next();
  EXPECT_TRUE(table->FieldByName("Note").IsNull());
  EXPECT_EQ(table->FieldByName("Note").AsString(), "");

  // Emptying a memo in an edit makes it NULL; the other memo is kept.
  table->First();
  table->Edit();
  table->FieldByName("Note").Clear();
  table->Post();
  table->Close();
  table->Open();
  EXPECT_TRUE(table->FieldByName("Note").IsNull());
  EXPECT_EQ(table->FieldByName("Large").AsString(), wide);
}

TEST_F(BlobStreamTest, WritingNeedsAnInsertOrAnEditAndTheCodePage) {
  auto table = OpsTable();
  table->Open();
  InsertCodes(*table, {1});
  EXPECT_EQ(NativeErrorOf([&] { TVODBLOBStream s(table->FieldByName("Note"), bomWrite); }),
            10111);
  table->Edit();
  EXPECT_EQ(NativeErrorOf([&] { table->FieldByName("Note").SetAsString("日本"); }), 30051);
  table->Cancel();
  EXPECT_TRUE(table->FieldByName("Note").IsNull());

  auto readOnly = OpsTable();
  readOnly->SetReadOnly(true);
  readOnly->Open();
  readOnly->Insert();
  EXPECT_EQ(NativeErrorOf([&] { TVODBLOBStream s(readOnly->FieldByName("Note"), bomWrite); }),
            10032);
  EXPECT_EQ(NativeErrorOf([&] { readOnly->Post(); }), 10032);
}

}  // namespace
