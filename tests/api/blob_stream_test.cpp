// BLOB fields through TVODBLOBStream: memos of several blocks, wide memos, NULL, the write rules.
#include "engine/api/blob_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/storage/scope_guard.h"
#include "engine/storage/temporary_stream.h"
#include "platform/codepage.h"
#include "platform/io_faults.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::NativeErrorOf;

namespace fs = std::filesystem;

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

// A value past 1 MiB goes through a temporary file. When that file fails while the value is
// written or read back into the record, setting it raises, and the record keeps the value it had:
// a memo cut short or lost never goes on to be posted as if it had been set.
TEST_F(BlobStreamTest, AFailingTemporaryFileRaisesAndTheRecordKeepsItsValue) {
  const fs::path temp = FDir.File("tmp");
  fs::create_directory(temp);
  const char* old = std::getenv("TMPDIR");
  const std::string oldTmp = old ? old : "";
  setenv("TMPDIR", temp.c_str(), 1);
  const ScopeExit restore([&] { old ? setenv("TMPDIR", oldTmp.c_str(), 1) : unsetenv("TMPDIR"); });

  std::string big;  // 2 bytes a character as a wide memo: past the limit
  for (int i = 0; big.size() < TVODTemporaryStream::kMemoryLimit / 2 + 1000; ++i)
    big += "Ligne " + std::to_string(i) + "; ";
  struct Case {
    platform::IoKind kind;
    int error;
    int code;
  } cases[] = {
      {platform::IoKind::write, ENOSPC, TVODTemporaryStream::kWriteError},
      {platform::IoKind::write, EIO, TVODTemporaryStream::kWriteError},
      {platform::IoKind::read, EIO, TVODTemporaryStream::kReadError},
  };
  auto table = OpsTable();
  table->Open();
  int code = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    table->Insert();
    table->FieldByName("Code").SetAsInteger(++code);
    table->FieldByName("Large").SetAsString("avant");
    std::string text;
    {
      const platform::IoFaultScope failing({c.kind, 0, -1, c.error, temp});
      EXPECT_EQ(NativeErrorOf([&] { table->FieldByName("Large").SetAsString(big); }, &text),
                c.code);
    }
    EXPECT_NE(text.find(std::strerror(c.error)), std::string::npos) << text;
    EXPECT_EQ(table->FieldByName("Large").AsString(), "avant");
    table->Post();
    EXPECT_TRUE(fs::is_empty(temp));
  }
  // With a sound disk the same value goes through.
  table->Insert();
  table->FieldByName("Code").SetAsInteger(++code);
  table->FieldByName("Large").SetAsString(big);
  table->Post();
  table->Close();
  table->Open();
  for (int i = 1; i < code; ++i, table->Next())
    EXPECT_EQ(table->FieldByName("Large").AsString(), "avant");
  EXPECT_EQ(table->FieldByName("Large").AsString(), big);
}

}  // namespace
