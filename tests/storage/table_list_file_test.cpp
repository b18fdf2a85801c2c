/*
 * Tests the table list file, where each table is a 272-byte entry kept in creation order, holding
 * its name, ID and three page numbers. Entries are saved through the page manager and read back by
 * a second list from the committed file. The fixture creates the file once per test and commits
 * each change with ApplyChanges, so Stored shows only what a reader sees after commit. Name
 * lookups fold ASCII case only.
 */
#include <gtest/gtest.h>

#include "engine/storage/byte_io.h"
#include "engine/storage/page.h"
#include "engine/storage/table_list_file.h"
#include "internal_file_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

class TableListTest : public storage_test::PageManagerFixture {
 protected:
  TableListTest() {
    // CreateFile answers the first page of the new list, which is kept for readers that open the
    // same file.
    first_ = list_.CreateFile(0);
    pm_->ApplyChanges(0);
  }
  // The list as another reader loads it from the committed file.
  std::vector<TVODTableListItem> Stored() {
    TVODTableListFile reader(*pm_);
    reader.OpenFile(first_);
    reader.Load(0);
    return reader.TableList();
  }
  void AddAndSave(int32_t id, const std::string& name) {
    // Page numbers derived from the ID make each entry's fields recognisable: locks 100 + id,
    // most-updated 200 + id, metadata 300 + id, as the byte offsets below show.
    list_.AddTable(id, name, 100 + id, 200 + id, 300 + id);
    list_.Save(0);
    pm_->ApplyChanges(0);
  }

  TVODTableListFile list_{*pm_};
  int32_t first_ = -1;
};

TEST_F(TableListTest, EntriesAre272BytesInCreationOrder) {
  AddAndSave(1, "Devises");
  AddAndSave(2, "Comptes");
  TVODInternalDBTransactedAccessFile raw(*pm_, ptTableList);
  raw.OpenFile(first_);
  const auto bytes = raw.ReadContent(0);
  // Two entries of 272 bytes each: the second starts at 272 with the length byte 7, followed by
  // the name.
  ASSERT_EQ(bytes.size(), 544u);
  EXPECT_EQ(bytes[272], 7);
  EXPECT_EQ(std::string(bytes.begin() + 273, bytes.begin() + 280), "Comptes");
  EXPECT_EQ(get_i32(&bytes[272 + 256]), 2);    // TableID
  EXPECT_EQ(get_i32(&bytes[272 + 260]), 302);  // metadata file
  EXPECT_EQ(get_i32(&bytes[272 + 264]), 202);  // most-updated file
  EXPECT_EQ(get_i32(&bytes[272 + 268]), 102);  // locks file
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].TableName, "Devises");
  EXPECT_EQ(stored[1].LocksFilePageNo, 102);
}

TEST_F(TableListTest, NamesMatchWithAsciiCaseOnly) {
  AddAndSave(1, "Devises");
  AddAndSave(2,
             "\xC9"
             "critures");  // "Écritures" in the 8-bit code page
  // Only A to Z fold: 0xC9 matches itself whatever the case of the other letters, while 0xE9 is a
  // different byte and is not found.
  EXPECT_EQ(list_.OpenTable("DEVISES").TableID, 1);
  EXPECT_EQ(list_.OpenTable("devises").TableID, 1);
  EXPECT_TRUE(
      list_.TableExists("\xC9"
                        "CRITURES"));
  EXPECT_FALSE(
      list_.TableExists("\xE9"
                        "critures"));  // accented letters keep their case
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { list_.OpenTable("Devise"); }, &message), 30396);
  EXPECT_EQ(message, "Table 'Devise' not exists.");
  // Adding a name that differs only in ASCII case counts as the same table.
  EXPECT_EQ(NativeErrorOf([&] { list_.AddTable(3, "DEVISES", 1, 2, 3); }, &message), 30395);
  EXPECT_EQ(message, "Cannot create table. Table 'DEVISES' already exists");
}

TEST_F(TableListTest, RemovalClosesTheGapAndRenameKeepsThePlace) {
  for (int i = 1; i <= 4; ++i) AddAndSave(i, "T" + std::to_string(i));
  // Removal finds t2 ignoring case, and T3 and T4 move up one entry; the rename keeps T3's place
  // and ID.
  list_.RemoveTable("t2");
  list_.RenameTable("T3", "Trois");
  list_.Save(0);
  pm_->ApplyChanges(0);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].TableName, "T1");
  EXPECT_EQ(stored[1].TableName, "Trois");
  EXPECT_EQ(stored[1].TableID, 3);
  EXPECT_EQ(stored[2].TableName, "T4");
  EXPECT_EQ(list_.GetTablesList(0), (std::vector<std::string>{"T1", "Trois", "T4"}));

  EXPECT_EQ(NativeErrorOf([&] { list_.RemoveTable("T2"); }), 30405);
  EXPECT_EQ(NativeErrorOf([&] { list_.RenameTable("T2", "X"); }), 30397);
  // 256 characters are one more than the name field holds between its length byte at offset 0 and
  // the TableID at 256, and they are refused with the same code as a duplicate.
  EXPECT_EQ(NativeErrorOf([&] { list_.AddTable(9, std::string(256, 'x'), 1, 2, 3); }), 30395);
  // list_ already has its file from CreateFile, so opening one again raises.
  EXPECT_EQ(NativeErrorOf([&] { list_.OpenFile(first_); }), 30393);
}

}  // namespace
