// Random inserts, updates and deletes on tables with every field type and every blob
// compression, checked against a model in memory after the file is closed and opened again,
// and a census of the file: every page in use belongs to exactly one structure.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/compressed_blob_stream.h"
#include "engine/storage/large_blob.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/vod_stream.h"
#include "engine/table/field_types.h"
#include "table_data_test_util.h"

using namespace vod;
using table_test::FieldDecl;
using table_test::RowWriter;
using table_test::TestCursor;

namespace {

// One field of each advanced type, with Id first because Fill and Compare treat field 0 as the row
// key. The five blob fields use compression algorithms 0 to 3, different modes and block sizes
// from 8192 to 102400, so each setting is written, read back and counted in the census.
const std::vector<FieldDecl> kEveryType = {
    {"Id", aftInteger},
    {"Char", aftChar, 10},
    {"Str", aftString, 30},
    {"WChar", aftWideChar, 5},
    {"WStr", aftWideString, 20},
    {"I8", aftShortint},
    {"I16", aftSmallint},
    {"I64", aftLargeint},
    {"U8", aftByte},
    {"U16", aftWord},
    {"U32", aftCardinal},
    {"Auto", aftAutoInc},
    {"F32", aftSingle},
    {"F64", aftDouble},
    {"F80", aftExtended},
    {"Bool", aftBoolean},
    {"Money", aftCurrency},
    {"Day", aftDate},
    {"Hour", aftTime},
    {"Moment", aftDateTime},
    {"Stamp", aftTimeStamp},
    {"Raw", aftBytes, 8},
    {"VarRaw", aftVarBytes, 12},
    {"Guid", aftGuid},
    {"Plain", aftBlob, 0, 0, 0, 8192},
    {"Zip", aftMemo, 0, 1, 6, 16384},
    {"Bz", aftGraphic, 0, 2, 1, 65536},
    {"Ppm", aftFormattedMemo, 0, 3, 2, 32768},
    {"Wide", aftWideMemo, 0, 1, 1, 102400},
};

// Expected state of one row. Blobs maps a blob field number to the value last written into it. ID
// is the row's stored location, and Compare requires it to be the same after any number of
// updates.
struct ModelRow {
  std::vector<uint8_t> Record;  // memory record with blob fields cleared
  std::map<int, std::vector<uint8_t>> Blobs;
  TVODPageItemID ID;
};

class ModelTest : public table_test::DatabaseFixture {
 protected:
  const TVODFieldDefs& Fields(TVODDiskTableData& t) { return t.FieldManager().FieldDefs(); }

  // The record without its blob references and handles, which the model does not predict.
  std::vector<uint8_t> Plain(TVODDiskTableData& t, const uint8_t* record) {
    // Only the MemoryDataSize bytes at each blob field's MemoryOffset are zeroed; every byte of
    // the other fields is kept for comparison.
    std::vector<uint8_t> plain(record, record + t.RecordManager().RecordBufferSize());
    const TVODFieldDefs& fields = Fields(t);
    for (int i = 0; i < fields.GetCount(); ++i) {
      const TVODFieldDef& f = *fields.GetFieldDef(i);
      if (IsBlobType(f.BaseFieldType()))
        std::fill_n(plain.begin() + f.MemoryOffset(), f.MemoryDataSize(), 0);
    }
    return plain;
  }

  // Bytes cycle through 'a' to 'a'+22, and about one byte in eight is replaced by a random byte.
  // Each replacement costs a second draw from rng_.
  std::vector<uint8_t> BlobValue(std::size_t size) {
    std::vector<uint8_t> v(size);
    // Compressible runs with some noise, as memos and pictures are.
    for (std::size_t i = 0; i < size; ++i)
      v[i] = (rng_() % 8 == 0) ? static_cast<uint8_t>(rng_()) : static_cast<uint8_t>('a' + i % 23);
    return v;
  }
  std::size_t BlobSize() {
    // By r: 0-19 gives an empty blob, 20-74 fewer than 3000 bytes, 75-97 from 3000 to 22999, and
    // 98-99 from 100000 to 299999. For example, r = 80 gives 3000 plus a draw below 20000.
    const uint32_t r = rng_() % 100;
    if (r < 20) return 0;
    if (r < 75) return rng_() % 3000;
    if (r < 98) return 3000 + rng_() % 20000;
    return 100000 + rng_() % 200000;
  }

  // Random values into the non-blob fields, a new value (or none) into some blob fields.
  void Fill(TVODDiskTableData& t, uint8_t* record, int32_t id, ModelRow& row, bool everyBlob) {
    const TVODFieldDefs& fields = Fields(t);
    for (int i = 1; i < fields.GetCount(); ++i) {
      const TVODFieldDef& f = *fields.GetFieldDef(i);
      if (IsBlobType(f.BaseFieldType())) {
        if (!everyBlob && rng_() % 2) continue;
        SetBlob(t, record, i, f, BlobValue(BlobSize()));
        // The model stores the value as it is read back through Blob, the same path Compare uses.
        row.Blobs[i] = Blob(t, record, i);
        continue;
      }
      for (int b = 0; b < f.MemoryDataSize(); ++b)
        record[f.MemoryOffset() + b] = static_cast<uint8_t>(rng_());
      // About one non-blob field in five is marked null.
      SetFieldNull(record, i, rng_() % 5 == 0);
    }
    // Field 0 is an aftInteger and is never null; its four bytes carry the model key Compare looks
    // rows up by.
    std::memcpy(record + fields.GetFieldDef(0)->MemoryOffset(), &id, 4);
    SetFieldNull(record, 0, false);
  }

  // Compresses value with the field's own block size, algorithm and mode into a memory stream. It
  // then gives the stored bytes, with the block count and uncompressed size of the finished
  // descriptor, to the blob manager for the record buffer. An empty value writes nothing, so the
  // descriptor covers zero bytes.
  void SetBlob(TVODDiskTableData& t, uint8_t* record, int fieldNo, const TVODFieldDef& f,
               const std::vector<uint8_t>& value) {
    TVODMemoryStream stored;
    TVODBLOBDescriptor d;
    d.BlockSize = f.FBLOBBlockSize;
    d.CompressionAlgorithm = static_cast<TVODCompressionAlgorithm>(f.FBLOBCompressionAlgorithm);
    d.CompressionMode = f.FBLOBCompressionMode;
    TVODCompressedBLOBStream blob(stored, d, true, false);
    if (!value.empty()) blob.Write(value.data(), static_cast<int64_t>(value.size()));
    const TVODBLOBDescriptor& done = blob.BLOBDescriptor();
    t.BlobManager().CopyBlobFromStreamToRecordBuffer(record, fieldNo, stored, done.NumBlocks,
                                                     done.UncompressedSize);
  }

  // The value of a blob field as a reader gets it.
  std::vector<uint8_t> Blob(TVODDiskTableData& t, uint8_t* record, int fieldNo) {
    const TVODFieldDef& f = *Fields(t).GetFieldDef(fieldNo);
    TVODMemoryStream stored;
    int64_t blocks = 0, size = 0;
    t.BlobManager().CopyBlobFromRecordBufferToStream(0, record, fieldNo, stored, blocks, size);
    TVODBLOBDescriptor d;
    d.BlockSize = f.FBLOBBlockSize;
    d.CompressionAlgorithm = static_cast<TVODCompressionAlgorithm>(f.FBLOBCompressionAlgorithm);
    d.CompressionMode = f.FBLOBCompressionMode;
    d.NumBlocks = blocks;
    d.UncompressedSize = size;
    TVODCompressedBLOBStream blob(stored, d, false, false);
    std::vector<uint8_t> value(static_cast<std::size_t>(blob.GetSize()));
    if (!value.empty()) {
      EXPECT_EQ(blob.Read(value.data(), blob.GetSize()), blob.GetSize());
    }
    return value;
  }

  void RunOperations(const std::string& table, int operations) {
    TestCursor cursor;
    TVODDiskTableData& t = db_->OpenTable(table, cursor);
    RowWriter writer(t);
    std::map<int32_t, ModelRow>& model = models_[table];
    const int32_t recordSize = t.RecordManager().RecordBufferSize();
    int32_t nextId = 1;
    for (int op = 0; op < operations; ++op) {
      // While the model holds fewer than 50 rows every operation inserts. After that, a draw of
      // 0-4 inserts, 5-7 updates and 8-9 deletes.
      const uint32_t kind = model.size() < 50 ? 0 : rng_() % 10;
      if (kind < 5) {
        std::vector<uint8_t> record = NewMemoryRecord(Fields(t));
        ModelRow row;
        Fill(t, record.data(), nextId, row, true);
        t.FieldManager().ApplyAutoincsToRecordBuffer(record.data());
        row.ID = writer.Insert(record.data());
        // The model record is taken after the insert, with autoinc values already applied, so it
        // holds what the insert left in the buffer.
        row.Record = Plain(t, record.data());
        model[nextId++] = std::move(row);
        continue;
      }
      auto it = model.begin();
      std::advance(it, rng_() % model.size());
      std::vector<uint8_t> record(static_cast<std::size_t>(recordSize));
      // The row is read back from the table, so blob fields that Fill skips keep their stored
      // references.
      ASSERT_TRUE(t.RecordManager().ReadRecord(0, it->second.ID, record.data()));
      if (kind < 8) {
        // The old image is what the existing index entries were built from.
        std::vector<uint8_t> old = record;
        Fill(t, record.data(), it->first, it->second, false);
        writer.Update(old.data(), record.data(), it->second.ID);
        it->second.Record = Plain(t, record.data());
      } else {
        writer.Delete(record.data(), it->second.ID);
        model.erase(it);
      }
      // Only updates and deletes reach this check, because inserts continue before it.
      ASSERT_EQ(t.BlobManager().CacheCount(), 0u);
    }
    EXPECT_EQ(t.RecordManager().RecordCount(), static_cast<int64_t>(model.size()));
    db_->CloseTable(t, cursor);
  }

  // Walks every stored row from the first position, finds it in the model by its Id and checks its
  // location, its non-blob bytes and each blob the model holds. The buffer's blob cache is cleared
  // before the next row is read into it. The number of rows seen must match the model and each
  // index's entry count.
  void Compare(const std::string& table) {
    TestCursor cursor;
    TVODDiskTableData& t = db_->OpenTable(table, cursor);
    std::map<int32_t, ModelRow>& model = models_[table];
    EXPECT_EQ(t.RecordManager().RecordCount(), static_cast<int64_t>(model.size()));
    t.RecordManager().ValidateRecordPageIndex(0);
    std::size_t seen = 0;
    std::vector<uint8_t> record(static_cast<std::size_t>(t.RecordManager().RecordBufferSize()));
    TVODNavigationInfo info;
    info.RecordBuffer = record.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    while (t.RecordManager().GetRecordBuffer(0, info) == grrOK) {
      int32_t id = 0;
      std::memcpy(&id, record.data() + Fields(t).GetFieldDef(0)->MemoryOffset(), 4);
      auto it = model.find(id);
      ASSERT_NE(it, model.end()) << id;
      EXPECT_EQ(it->second.ID, info.RecordID);
      EXPECT_EQ(Plain(t, record.data()), it->second.Record) << id;
      for (const auto& [fieldNo, value] : it->second.Blobs)
        EXPECT_EQ(Blob(t, record.data(), fieldNo), value) << id << " field " << fieldNo;
      t.BlobManager().ClearBlobsCacheInRecordBuffer(record.data());
      ++seen;
    }
    EXPECT_EQ(seen, model.size());
    // Every index holds one entry per row.
    for (auto& index : t.Indexes()) EXPECT_EQ(index->EntryCount(0), static_cast<int64_t>(seen));
    db_->CloseTable(t, cursor);
  }

  // Every page that some structure of the file owns; a page owned twice fails the test.
  std::set<int32_t> OwnedPages() {
    // Pages are gathered in a vector and turned into a set only at the end; a smaller set means
    // some page was collected twice.
    std::vector<int32_t> pages;
    const int32_t total = TotalPages();
    for (int32_t p = 0; p < total; ++p)
      if (pm().FreeSpaceManager()->IsSystemPage(p)) pages.push_back(p);
    // The directory chain starts at page 2.
    table_test::CollectChain(pm(), 2, ptFileSystemDirectory, pages);
    table_test::CollectChain(pm(), db_->SystemDir().GetFileFirstPageNo(dbftActiveSessionsList),
                             ptActiveSessionList, pages);
    table_test::CollectChain(pm(), db_->TableListFile().StartPageNo(), ptTableList, pages);
    for (const std::string& name : db_->GetTablesList(0)) {
      TestCursor cursor;
      TVODDiskTableData& t = db_->OpenTable(name, cursor);
      for (int32_t p : t.TableLocksFile().Handle().FilePages()) pages.push_back(p);
      table_test::CollectChain(pm(), t.TableMetadataFile().StartPageNo(), ptTableMetaData, pages);
      table_test::CollectChain(pm(), t.TableMostUpdatedFile().StartPageNo(), ptTableMostUpdated,
                               pages);
      // SaveMetadata is used as the tree root. CollectTreePages skips a root of -1, and the blob
      // page index is walked only when it is not -1.
      table_test::CollectTreePages(pm(), t.RecordManager().SaveMetadata(), pages);
      table_test::CollectTreePages(pm(), t.BlobManager().SaveMetadata(), pages);
      for (auto& index : t.Indexes())
        table_test::CollectTreePages(pm(), index->RootPageNo(), pages);
      t.RecordManager().RecordPageIndex().ForEachPage(0, [&](int32_t p, uint16_t) {
        pages.push_back(p);
        return true;
      });
      if (t.BlobManager().SaveMetadata() != -1)
        t.BlobManager().BlobPageIndex().ForEachPage(0, [&](int32_t p, uint16_t) {
          pages.push_back(p);
          return true;
        });
      t.RecordManager().ForEachRecord(0, [&](const TVODPageItemID&, const uint8_t* record) {
        const TVODFieldDefs& fields = Fields(t);
        for (int i = 0; i < fields.GetCount(); ++i) {
          if (!IsBlobType(fields.GetFieldDef(i)->BaseFieldType())) continue;
          const TVODPageItemID ref =
              TVODPageItemID::Decode(record + fields.GetFieldDef(i)->MemoryOffset());
          // Only a reference with the large blob item number and a positive page leads to a large
          // blob head; all others are skipped here.
          if (ref.PageItemNo != kLargeBlobItemNo || ref.PageNo <= 0) continue;
          LargeBlobPages(ref.PageNo, pages);
        }
      });
      db_->CloseTable(t, cursor);
    }
    std::set<int32_t> owned(pages.begin(), pages.end());
    EXPECT_EQ(owned.size(), pages.size()) << "a page is owned twice";
    return owned;
  }

  // The locator lists ListCount page numbers as 4-byte entries, starting at ListOffset on
  // ListPageNo and continuing at offset 0 of each NextPageNo. For example, with 4000 data bytes
  // per page and offset 3000, the first list page yields 250 entries. The first list page is not
  // added again when it is also the last data page. A ListCount of 0 reads nothing.
  void LargeBlobPages(int32_t first, std::vector<int32_t>& pages) {
    const TVODLargeBlobHead head = ReadLargeBlobHead(pm(), 0, first);
    std::vector<int32_t> data;
    int32_t listPage = head.Locator.ListPageNo;
    int32_t offset = head.Locator.ListOffset;
    std::vector<int32_t> lists;
    while (static_cast<int32_t>(data.size()) < head.Locator.ListCount) {
      lists.push_back(listPage);
      PagePin page = pm().PinPage(0, listPage, ptTableBlob);
      for (; offset + 4 <= pm().PageDataSize() &&
             static_cast<int32_t>(data.size()) < head.Locator.ListCount;
           offset += 4)
        data.push_back(get_i32(page->Data() + offset));
      listPage = page->NextPageNo();
      offset = 0;
    }
    pages.insert(pages.end(), data.begin(), data.end());
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (i != 0 || lists[i] != data.back()) pages.push_back(lists[i]);
  }

  // A fixed seed makes every run perform the same operations.
  std::mt19937 rng_{20241212};
  std::map<std::string, std::map<int32_t, ModelRow>> models_;
};

TEST_F(ModelTest, RandomChangesMatchTheModelAfterReopening) {
  CreateTable("Everything", kEveryType, {{"ById", {"Id"}}, {"ByStr", {"Str", "Id"}}});
  CreateTable("Memos", {{"Id", aftInteger}, {"Text", aftMemo, 0, 1, 1, 4096}, {"N", aftDouble}},
              {{"PK", {"Id"}}});
  RunOperations("Everything", 1000);
  RunOperations("Memos", 1200);
  // Reopening forces every comparison and the census to read the file rather than cached state.
  Reopen();
  Compare("Everything");
  Compare("Memos");
  EXPECT_EQ(OwnedPages(), PagesInUse());

  // Emptying one table gives back its pages and keeps the census exact.
  TestCursor emptier;
  // After EmptyTable the model is cleared, so Compare expects no rows and zero entries in each
  // index.
  TVODDiskTableData& data = db_->FindOrCreateTableData("Everything");
  data.EmptyTable(emptier);
  db_->ReleaseTableData(data);
  models_["Everything"].clear();
  Compare("Everything");
  EXPECT_EQ(OwnedPages(), PagesInUse());
}

}  // namespace
