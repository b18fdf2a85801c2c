// A database file with a connected single-user session, tables made from short field lists,
// rows written the way a cursor writes them, and a census of the file's pages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../storage/storage_test_util.h"
#include "engine/storage/byte_io.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/disk_table_data.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/record_buffer.h"

namespace table_test {

using storage_test::NativeErrorOf;

// Identifies the caller to table operations by a session id and an exclusive flag, both fixed at
// construction. By default it is session 0 and not exclusive.
class TestCursor : public vod::TVODTableDataClient {
 public:
  explicit TestCursor(bool exclusive = false, int32_t session = 0)
      : FExclusive(exclusive), FSession(session) {}
  int32_t GetSessionID() const override { return FSession; }
  bool IsExclusive() const override { return FExclusive; }

 private:
  bool FExclusive;
  int32_t FSession;
};

// Size stays 0 for types that take none. Blob settings default to algorithm 0, mode 0 and block
// size 4096.
struct FieldDecl {
  std::string Name;
  vod::TVODAdvancedFieldType Type;
  int32_t Size = 0;
  uint8_t Compression = 0;  // BLOB fields: algorithm
  uint8_t Mode = 0;
  int32_t BlockSize = 4096;
};

// Fields are added in declaration order, so a declaration's position is its field number. The
// three blob settings are copied onto every field, blob or not.
inline void AddFields(vod::TVODFieldDefs& defs, const std::vector<FieldDecl>& decls) {
  for (const auto& s : decls) {
    vod::TVODFieldDef* f = defs.AddCreated();
    f->FName = s.Name;
    f->SetFieldDefDataType(s.Type, s.Size);
    f->FBLOBCompressionAlgorithm = s.Compression;
    f->FBLOBCompressionMode = s.Mode;
    f->FBLOBBlockSize = s.BlockSize;
  }
}

inline void AddIndex(vod::TVODIndexDefs& defs, const std::string& name,
                     const std::vector<std::string>& fields, bool unique = false) {
  vod::TVODIndexDef* d = defs.AddCreated();
  d->FName = name;
  d->AssignByNames(fields, std::vector<std::string>(fields.size()),
                   std::vector<std::string>(fields.size()));
  // Indexes made here are not unique unless asked; CreateTable always takes the default.
  d->FUnique = unique;
}

class DatabaseFixture : public ::testing::Test {
 protected:
  // path_ and db_ are set by member initialisers before this body runs, so the file is created at
  // path_ and a session is connected.
  DatabaseFixture() {
    db_->CreateDatabase();
    Connect();
  }
  ~DatabaseFixture() override {
    if (db_ && db_->IsOpen()) db_->DisconnectSession(0);
  }

  void Connect() {
    // Every connect, including the one after Reopen, gets the same retry policies.
    db_->SetRetryPolicies({5, 1}, {5, 1});
    db_->ConnectSession(false, false);
  }
  // Closes the database and opens it again in a new object: nothing is cached.
  void Reopen() {
    db_->DisconnectSession(0);
    db_ = std::make_unique<vod::TVODDiskDatabaseData>(path_);
    Connect();
  }

  void CreateTable(
      const std::string& name, const std::vector<FieldDecl>& fields,
      const std::vector<std::pair<std::string, std::vector<std::string>>>& indexes = {}) {
    vod::TVODFieldDefs f;
    AddFields(f, fields);
    vod::TVODIndexDefs i;
    for (const auto& [indexName, columns] : indexes) AddIndex(i, indexName, columns);
    vod::TVODConstraintDefs c;
    CreateTable(name, f, i, c);
  }
  void CreateTable(const std::string& name, const vod::TVODFieldDefs& f,
                   const vod::TVODIndexDefs& i, const vod::TVODConstraintDefs& c) {
    vod::TVODDiskTableData& data = db_->FindOrCreateTableData(name);
    // Releases the table data when the scope ends, including when CreateTable throws.
    struct Release {
      vod::TVODDiskDatabaseData& db;
      vod::TVODDiskTableData& data;
      ~Release() { db.ReleaseTableData(data); }
    } release{*db_, data};
    data.CreateTable(f, i, c);
  }

  vod::TVODDiskPageManager& pm() { return db_->PageManager(); }
  bool InUse(int32_t pageNo) { return pm().FreeSpaceManager()->GetPageUsageFromPFS(pageNo); }
  int32_t TotalPages() { return pm().PageCount(); }
  // Pages marked in use in the PFS, system pages included.
  std::set<int32_t> PagesInUse() {
    std::set<int32_t> used;
    const int32_t total = TotalPages();
    // The header is read after the page count is taken and before any page usage is queried.
    pm().ReadDBHeader();
    for (int32_t p = 0; p < total; ++p)
      if (InUse(p)) used.insert(p);
    return used;
  }

  // Declaration order matters: path_ needs dir_, and db_ needs path_.
  storage_test::TempDir dir_;
  std::string path_ = dir_.File("db.tvd");
  std::unique_ptr<vod::TVODDiskDatabaseData> db_ =
      std::make_unique<vod::TVODDiskDatabaseData>(path_);
};

// Writes rows as a cursor does: blobs, record, index entries, counters, commit.
class RowWriter {
 public:
  RowWriter(vod::TVODDiskTableData& table, int32_t session = 0) : T(table), S(session) {}

  // Blobs are written first so the stored record holds their references. Indexes are updated after
  // AddRecord because they need the new record's id.
  vod::TVODPageItemID Insert(uint8_t* record) {
    T.BlobManager().WriteBlobs(S, record);
    vod::TVODPageItemID id;
    T.RecordManager().AddRecord(S, record, id);
    for (auto& index : T.Indexes()) index->InsertRecord(S, record, id);
    Finish();
    return id;
  }
  void Update(uint8_t* oldRecord, uint8_t* record, const vod::TVODPageItemID& id) {
    // Each index is called once before the blobs and record are rewritten, with last argument
    // true, and once after, with false.
    for (auto& index : T.Indexes()) index->UpdateRecord(S, oldRecord, record, id, true);
    T.BlobManager().WriteBlobs(S, record);
    ASSERT_TRUE(T.RecordManager().UpdateRecord(S, record, id));
    for (auto& index : T.Indexes()) index->UpdateRecord(S, oldRecord, record, id, false);
    Finish();
  }
  void Delete(uint8_t* record, const vod::TVODPageItemID& id) {
    // Index entries go first, while the record still holds their keys, then the blobs, then the
    // record.
    for (auto& index : T.Indexes()) index->DeleteRecord(S, record, id);
    T.BlobManager().DeleteBlobs(S, record);
    ASSERT_TRUE(T.RecordManager().DeleteRecord(S, id));
    Finish();
  }
  void Finish() {
    // The most-updated counters are saved before ApplyChanges, so they are part of the same
    // commit.
    T.SaveMostUpdated(S);
    T.PageManager().ApplyChanges(S);
  }

  vod::TVODDiskTableData& T;
  int32_t S;
};

// Every page of a B-tree from its root, read from the stored index pages.
inline void CollectTreePages(vod::TVODDiskPageManager& pm, int32_t root,
                             std::vector<int32_t>& pages) {
  if (root == -1) return;
  // The tree is walked level by level, starting from the root.
  std::vector<int32_t> level{root};
  while (!level.empty()) {
    std::vector<int32_t> next;
    for (int32_t p : level) {
      pages.push_back(p);
      vod::PagePin page = pm.PinPage(0, p, vod::ptTableIndex);
      const uint8_t* data = page->Data();
      // In an inner node, key size is at offset 12, child count at 14, and entries from 18, each a
      // key followed by a 4-byte child page. With keySize 8, child 1 is read at 18 + 12 + 8 = 38.
      if (data[1] != 0) continue;  // leaf
      const uint16_t keySize = vod::get_u16(data + 12);
      const uint16_t count = vod::get_u16(data + 14);
      for (int i = 0; i < count; ++i)
        next.push_back(vod::get_i32(data + 18 + i * (keySize + 4) + keySize));
    }
    level = std::move(next);
  }
}

// The pages of a chain linked through NextPageNo.
inline void CollectChain(vod::TVODDiskPageManager& pm, int32_t first, uint16_t type,
                         std::vector<int32_t>& pages) {
  // The walk stops at page -1; each page is pinned as the given type.
  for (int32_t p = first; p != -1;) {
    pages.push_back(p);
    p = pm.PinPage(0, p, type)->NextPageNo();
  }
}

}  // namespace table_test
