// Shared fixtures of the B-tree tests: a fresh database file, records kept in memory behind the
// index's record source, and small builders for fields, index definitions and values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/free_space_manager.h"
#include "engine/table/btree_record_index.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/storage/byte_io.h"
#include "engine/table/record_buffer.h"
#include "tests/storage/storage_test_util.h"

namespace btree_test {

using namespace vod;
using storage_test::NativeErrorOf;

// Every call in these tests uses session 0.
constexpr int32_t kSession = 0;

// Creates a fresh database file in a temporary directory. The destructor cancels uncommitted
// changes and closes the file, swallowing any exception, because a test may leave pages damaged.
class TestDatabase {
 public:
  // The default size of 4096 is the page size the split arithmetic in the tests assumes.
  explicit TestDatabase(uint16_t pageSize = 4096) {
    FPages.CreateAndOpenDatabase(FDir.File("btree.tvd"), "", 8, pageSize);
  }
  ~TestDatabase() {
    try {
      FPages.CancelChanges(kSession);
      FPages.CloseDatabase();
    } catch (...) {
    }
  }
  TVODDiskPageManager& Pages() { return FPages; }
  void Commit() { FPages.ApplyChanges(kSession); }
  // Pages the allocation maps mark as used, map pages left out.
  std::set<int32_t> UsedPages() {
    // Every page below the total count is visited, and system pages are skipped.
    std::set<int32_t> used;
    TVODDatabaseFreeSpaceManager& fsm = *FPages.FreeSpaceManager();
    for (int32_t p = 0; p < fsm.TotalPageCount(); ++p)
      if (!fsm.IsSystemPage(p) && fsm.GetPageUsageFromPFS(p)) used.insert(p);
    return used;
  }

 private:
  storage_test::TempDir FDir;
  TVODDiskPageManager FPages;
};

// Records kept in memory, addressed as if they lay 50 to a page.
class MemoryRecords : public TVODIndexRecordSource {
 public:
  // Ids are laid out 50 to a page, starting at page 1. For example, FNext 0 gives {1,0}, 49 gives
  // {1,49} and 50 gives {2,0}. FNext only grows, so an id is never reused after Remove.
  TVODPageItemID Add(const std::vector<uint8_t>& record) {
    const TVODPageItemID id{1 + FNext / 50, static_cast<uint16_t>(FNext % 50)};
    ++FNext;
    FRecords[id] = record;
    return id;
  }
  void Remove(const TVODPageItemID& id) { FRecords.erase(id); }
  const std::vector<uint8_t>& Get(const TVODPageItemID& id) const { return FRecords.at(id); }

  // Counts every call, including misses. It returns false once a record has been removed, which
  // the index reports as 20170. The stored size is copied, so the caller's buffer must be at least
  // that large.
  bool ReadRecord(int32_t, const TVODPageItemID& id, uint8_t* record) override {
    ++FReads;
    auto it = FRecords.find(id);
    if (it == FRecords.end()) return false;
    std::memcpy(record, it->second.data(), it->second.size());
    return true;
  }
  void ForEachRecord(int32_t, const std::function<void(const TVODPageItemID&, const uint8_t*)>&
                                  visit) override {
    // Records are visited in the map's id order.
    for (const auto& [id, record] : FRecords) visit(id, record.data());
  }

  // Public so that tests can reset it and then check whether an insert had to read records.
  int FReads = 0;
  std::map<TVODPageItemID, std::vector<uint8_t>> FRecords;

 private:
  int32_t FNext = 0;
};

inline void AddField(TVODFieldDefs& fields, const char* name, TVODAdvancedFieldType type,
                     int32_t size = 0) {
  TVODFieldDef* f = fields.AddCreated();
  f->FName = name;
  f->SetFieldDefDataType(type, size);
  // Offsets are recalculated after each addition so that MemoryOffset is valid for every field
  // added so far.
  fields.RecalcFieldOffsets();
}

struct Column {
  const char* Name;
  bool Descending = false;
  bool CaseInsensitive = false;
  // By default a column is ascending, case-sensitive and cut at the default indexed size.
  int32_t MaxIndexedSize = kDefaultMaxIndexedSize;
};

inline std::unique_ptr<TVODIndexDef> MakeIndexDef(const std::vector<Column>& columns,
                                                  bool unique = false, int32_t objectID = 7) {
  auto def = std::make_unique<TVODIndexDef>();
  def->FName = "idx";
  def->FObjectID = objectID;
  def->FUnique = unique;
  for (const Column& c : columns)
    def->FIndexColumns.push_back({c.Name, c.Descending, c.CaseInsensitive, c.MaxIndexedSize});
  return def;
}

// Values written straight into a memory record.
inline void SetInt(const TVODFieldDefs& fields, std::vector<uint8_t>& record, int field, int32_t v) {
  const TVODFieldDef& f = *fields.GetFieldDef(field);
  const uint32_t u = static_cast<uint32_t>(v);
  // The low byte comes first. For example, 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(f.MemoryOffset() + i)] = uint8_t(u >> (8 * i));
  SetFieldNull(record.data(), field, false);
}

inline void SetText(const TVODFieldDefs& fields, std::vector<uint8_t>& record, int field,
                    const std::string& v) {
  const TVODFieldDef& f = *fields.GetFieldDef(field);
  uint8_t* at = record.data() + f.MemoryOffset();
  std::memset(at, 0, static_cast<size_t>(f.MemoryDataSize()));
  // At most MemoryDataSize - 1 bytes are copied, so a zero byte always ends the text. An empty
  // string marks the field null.
  std::memcpy(at, v.data(), std::min<size_t>(v.size(), static_cast<size_t>(f.MemoryDataSize() - 1)));
  SetFieldNull(record.data(), field, v.empty());
}

inline void SetWide(const TVODFieldDefs& fields, std::vector<uint8_t>& record, int field,
                    const std::u16string& v) {
  const TVODFieldDef& f = *fields.GetFieldDef(field);
  uint8_t* at = record.data() + f.MemoryOffset();
  std::memset(at, 0, static_cast<size_t>(f.MemoryDataSize()));
  for (size_t i = 0; i < v.size(); ++i) {
    // Each UTF-16 unit is written low byte first.
    at[2 * i] = static_cast<uint8_t>(v[i]);
    at[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
  }
  SetFieldNull(record.data(), field, v.empty());
}

inline void SetNull(std::vector<uint8_t>& record, int field) { SetFieldNull(record.data(), field, true); }

inline int32_t GetInt(const TVODFieldDefs& fields, const std::vector<uint8_t>& record, int field) {
  // The bytes are read whatever the null flag says, so a never-written null field reads back as 0.
  return get_i32(record.data() + fields.GetFieldDef(field)->MemoryOffset());
}

}  // namespace btree_test
