// Reads arbitrary bytes as a table's metadata stream (fields, indexes, constraints, roots) and
// does with the definitions what opening a table and inserting its first row do: lay out the
// records, convert a record to its disk form and back, keep the counters block, build every
// index's keys, fill defaults and autoinc values and check the constraints. Definitions that
// load must also be stored again: what was stored once reads back and stores to the same
// bytes, the same definitions.
// Input: the stream's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/api/sql/default_value_parser.h"
#include "engine/storage/page.h"
#include "engine/storage/record_page.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/btree_key.h"
#include "engine/table/disk_database_data.h"
#include "engine/table/metadata_stream.h"
#include "engine/table/most_updated_block.h"
#include "engine/table/record_buffer.h"
#include "engine/table/table_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vod;

// The page data size every dossier is written with.
constexpr int32_t kPageDataSize =
    TVODDiskDatabaseData::kDefaultPageSize - TVODDiskPageHeader::kSize;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Definitions {
  TVODBaseFieldManager Fields;
  TVODBaseIndexManager Indexes;
  TVODBaseConstraintManager Constraints;
  TVODTableRoots Roots;

  void Load(const std::vector<uint8_t>& bytes) {
    TVODMemoryStream stream(bytes);
    TVODStreamReader reader(stream);
    Roots = LoadTableMetadata(reader, Fields, Indexes, Constraints);
  }
  std::vector<uint8_t> Save() const {
    TVODMemoryStream stream;
    TVODStreamWriter writer(stream);
    SaveTableMetadata(writer, Fields, Indexes, Constraints, Roots);
    return stream.Memory();
  }
};

void UseDefinitions(Definitions& d) {
  const TVODFieldDefs& fields = d.Fields.FieldDefs();
  const int32_t diskSize = fields.GetDiskRecordBufferSize();
  if (MaxRecordsOnPage(kPageDataSize, diskSize) <= 0) return;  // refused at open

  std::vector<uint8_t> record = NewMemoryRecord(fields);
  d.Fields.ApplyDefaultValuesToRecordBuffer(record.data());
  d.Fields.ApplyAutoincsToRecordBuffer(record.data());
  std::vector<uint8_t> disk(static_cast<size_t>(diskSize));
  MemoryRecordToDisk(fields, record.data(), disk.data());
  std::vector<uint8_t> back(record.size());
  DiskRecordToMemory(fields, disk.data(), back.data());
  std::vector<uint8_t> again(disk.size());
  MemoryRecordToDisk(fields, back.data(), again.data());
  require(again == disk, "a record changes on its way to the disk form and back");

  const TVODTableCounters counters{12, 34};
  const TVODTableCounters loaded =
      LoadMostUpdatedBlock(d.Fields, SaveMostUpdatedBlock(d.Fields, counters));
  require(loaded.TableState == counters.TableState && loaded.RecordCount == counters.RecordCount,
          "the counters block does not read back");

  for (int i = 0; i < d.Indexes.IndexDefs().GetCount(); ++i) {
    try {
      TVODRecordKeyRef key;
      key.Assign(*d.Indexes.IndexDefs().GetIndexDef(i), fields);
      std::vector<uint8_t> shortKey(static_cast<size_t>(key.ShortSize()));
      std::vector<uint8_t> fullKey(static_cast<size_t>(key.FullSize()));
      key.MakeShortKey(record.data(), shortKey.data());
      key.MakeFullKey(record.data(), fullKey.data());
      require(key.CompareFullKeys(fullKey.data(), fullKey.data(), key.WholeKey()) == 0,
              "a key differs from itself");
    } catch (const EVODException&) {
      // An index over a missing or BLOB field: refused when the table opens.
    }
  }

  d.Constraints.LinkObjectIds(fields, d.Indexes.IndexDefs());
  d.Constraints.CheckConstraints(record.data(), fields, false, false, true, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool parserInstalled = [] {
    SetDefaultValueParser(&SQLDefaultValueParser());
    return true;
  }();
  (void)parserInstalled;

  Definitions first;
  try {
    first.Load(std::vector<uint8_t>(data, data + size));
  } catch (const EVODException&) {
    return 0;
  }
  try {
    UseDefinitions(first);
  } catch (const EVODException&) {
    // Engine errors are the answer to definitions no engine writes.
  }

  // Stored definitions read back to the same definitions: storing them again gives the same
  // bytes.
  const std::vector<uint8_t> stored = first.Save();
  Definitions second;
  try {
    second.Load(stored);
  } catch (const EVODException& e) {
    std::fprintf(stderr, "stored definitions do not load: %s\n", e.what());
    std::abort();
  }
  require(second.Save() == stored, "stored definitions store differently once read back");
  return 0;
}
