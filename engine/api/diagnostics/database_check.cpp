#include "engine/api/diagnostics/database_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/storage/active_sessions_file.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/large_blob.h"
#include "engine/storage/page.h"
#include "engine/storage/record_page.h"
#include "engine/storage/small_blob_page.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/btree_key.h"
#include "engine/table/btree_page.h"
#include "engine/table/btree_page_index.h"
#include "engine/table/btree_record_index.h"
#include "engine/table/key_path.h"
#include "engine/table/record_buffer.h"
#include "platform/codepage.h"
#include "engine/api/diagnostics/database_reader.h"

namespace vod::inspect {

using namespace vod;

namespace {

std::string TypeName(uint16_t type) {
  return type <= ptTableIndex ? PageTypeName(type) : fmt::format("page of type {}", type);
}

std::string Id(const TVODPageItemID& id) {
  return fmt::format("({}, {})", id.PageNo, id.PageItemNo);
}

// A leaf entry of a B-tree, handed over in key order.
using EntryVisitor = std::function<void(const uint8_t* key, const uint8_t* reference)>;

// A table's record addresses as the record pages hold them, ascending. The records themselves
// are read back from the pages when needed: a table may hold more than memory should.
struct TableRecords {
  std::vector<TVODPageItemID> Ids;

  size_t Count() const { return Ids.size(); }
  // Position of a record, -1 when there is none with that address.
  int64_t Find(const TVODPageItemID& id) const {
    auto it = std::lower_bound(Ids.begin(), Ids.end(), id);
    return it != Ids.end() && *it == id ? it - Ids.begin() : -1;
  }
};

class Checker {
 public:
  explicit Checker(std::string path) : FPath(std::move(path)) {}

  CheckResult Run() {
    try {
      FDb = std::make_unique<DatabaseReader>(FPath);
    } catch (const std::exception& e) {
      Problem("the file cannot be opened as a database: {}", e.what());
      return std::move(FResult);
    }
    Guard("database header", [&] { CheckHeader(); });
    Guard("allocation maps", [&] { ClaimMapPages(); });
    Guard("system files", [&] { CheckSystemFiles(); });
    for (const TVODTableListItem& item : FTables)
      Guard("table " + platform::ansi_to_utf8(item.TableName), [&] { CheckTable(item); });
    Guard("object ids", [&] { CheckObjectIds(); });
    Guard("allocation maps", [&] { CheckAllocation(); });
    return std::move(FResult);
  }

 private:
  template <typename... Args>
  void Problem(fmt::format_string<Args...> format, Args&&... args) {
    FResult.Problems.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  // Runs one part of the check; whatever it raises is a problem of that part.
  template <typename F>
  void Guard(const std::string& what, F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      Problem("{}: {}", what, e.what());
    }
  }

  TVODDiskPageManager& Pages() { return FDb->Pages(); }
  int32_t DataSize() { return Pages().PageDataSize(); }
  std::unique_ptr<TVODPage> Pin(int32_t pageNo) { return FDb->ReadPage(pageNo); }

  int Owner(std::string what) {
    FOwners.push_back(std::move(what));
    return static_cast<int>(FOwners.size()) - 1;
  }

  // Records that a structure uses a page of a type; false (after saying why) when the page
  // cannot be its: outside the file, used already, or of another type.
  bool Claim(int64_t pageNo, uint16_t type, int owner) {
    const std::string& what = FOwners[static_cast<size_t>(owner)];
    if (pageNo < 0 || pageNo >= FPageCount) {
      Problem("{} names page {}, outside the file's {} pages", what, pageNo, FPageCount);
      return false;
    }
    int& current = FOwnerOf[static_cast<size_t>(pageNo)];
    if (current == owner) {
      Problem("{} reaches page {} twice", what, pageNo);
      return false;
    }
    if (current >= 0) {
      Problem("page {} is used by both {} and {}", pageNo, FOwners[static_cast<size_t>(current)],
              what);
      return false;
    }
    current = owner;
    auto pin = Pin(static_cast<int32_t>(pageNo));
    if (pin->PageType() != type) {
      Problem("page {} of {} is a {}, expected a {}", pageNo, what, TypeName(pin->PageType()),
              TypeName(type));
      return false;
    }
    if (pin->State() == kFreedPageState) Problem("page {} of {} is marked as freed", pageNo, what);
    return true;
  }

  void CheckHeader() {
    const TVODDBHeader& h = FDb->Header();
    if (h.WriteChangesState != kChangesWritten)
      Problem("the header says a commit was being written (WriteChangesState {})",
              h.WriteChangesState);
    if (h.Version < kFirstCurrentFormatVersion)
      Problem("the file is of an older format (version {}) and needs a rebuild", h.Version);
    const int64_t firstPage = Pages().OffsetToFirstPage();
    const int64_t expected = firstPage + int64_t{h.TotalPageCount} * h.PageSize;
    const int64_t size = FDb->FileSize();
    const int64_t pagesInFile = size > firstPage ? (size - firstPage) / h.PageSize : 0;
    FPageCount = static_cast<int32_t>(std::min<int64_t>(h.TotalPageCount, pagesInFile));
    FOwnerOf.assign(static_cast<size_t>(FPageCount), -1);
    if (size != expected)
      Problem("the file has {} bytes; {} pages of {} bytes after the prologue make {}", size,
              h.TotalPageCount, h.PageSize, expected);
  }

  void ClaimMapPages() {
    const TVODDatabaseFreeSpaceManager& fsm = *Pages().FreeSpaceManager();
    const int owner = Owner("the allocation maps");
    for (int64_t p = 0; p < FPageCount; ++p)
      if (fsm.IsSystemPage(p)) Claim(p, p % fsm.PFSPagesAddressed() == 0 ? ptPFS : ptEAM, owner);
  }

  // The chain of an internal file from its first page; the pages it could claim.
  std::vector<int32_t> WalkChain(int32_t start, uint16_t type, int owner) {
    std::vector<int32_t> chain;
    for (int32_t p = start; p != -1;) {
      if (!Claim(p, type, owner)) break;
      chain.push_back(p);
      p = Pin(p)->NextPageNo();
    }
    return chain;
  }

  // Walks a transacted file and checks its header; whether its content can be read.
  bool CheckTransactedFile(int32_t start, uint16_t type, const std::string& what) {
    const std::vector<int32_t> chain = WalkChain(start, type, Owner(what));
    if (chain.empty()) return false;
    auto first = Pin(chain.front());
    const uint8_t* d = first->Data();
    const int32_t stored = get_i32(d + 1);
    const int32_t content = get_i32(d + 5);
    if (d[0] != kInternalFileHeaderSize || stored < 0 || content < 0 || d[9] > 3 ||
        (d[9] == 0 && stored != content)) {
      Problem("{}: damaged file header (length {}, stored {}, content {}, algorithm {})", what,
              d[0], stored, content, d[9]);
      return false;
    }
    const int64_t needed =
        (int64_t{stored} + kInternalFileHeaderSize + DataSize() - 1) / DataSize();
    if (static_cast<int64_t>(chain.size()) < needed) {
      Problem("{}: {} stored bytes need {} pages, its chain has {}", what, stored, needed,
              chain.size());
      return false;
    }
    return true;
  }

  // Walks a direct file; its size must fill exactly the pages it was made with.
  int32_t CheckDirectFile(int32_t start, uint16_t type, const std::string& what) {
    const std::vector<int32_t> chain = WalkChain(start, type, Owner(what));
    if (chain.empty()) return -1;
    auto first = Pin(chain.front());
    const int32_t size = get_i32(first->Data() + 1);
    const int64_t needed = (int64_t{size} + kInternalFileHeaderSize + DataSize() - 1) / DataSize();
    if (first->Data()[0] != kInternalFileHeaderSize || size < 0 ||
        needed != static_cast<int64_t>(chain.size())) {
      Problem("{}: size {} does not match its {} pages", what, size, chain.size());
      return -1;
    }
    return size;
  }

  void CheckSystemFiles() {
    if (!CheckTransactedFile(TVODSystemDirectory::kSystemDirectoryPageNo, ptFileSystemDirectory,
                             "the system directory"))
      return;
    TVODSystemDirectory directory(Pages());
    directory.LoadDirectory(kReadSession);
    const int32_t sessionsPage = directory.GetFileFirstPageNo(dbftActiveSessionsList);
    const int32_t listPage = directory.GetFileFirstPageNo(dbftTablesList);
    if (directory.FileList().size() != 2 || sessionsPage < 0 || listPage < 0)
      Problem(
          "the system directory holds {} entries, not the active sessions file and the table "
          "list",
          directory.FileList().size());
    if (sessionsPage >= 0 &&
        CheckDirectFile(sessionsPage, ptActiveSessionList, "the active sessions file") == 0)
      Problem("the active sessions file has no connection slot");
    if (listPage < 0 || !CheckTransactedFile(listPage, ptTableList, "the table list")) return;
    TVODTableListFile list(Pages());
    list.OpenFile(listPage);
    list.Load(kReadSession);
    FTables = list.TableList();
    std::set<int32_t> ids;
    for (size_t i = 0; i < FTables.size(); ++i) {
      const TVODTableListItem& item = FTables[i];
      if (!ids.insert(item.TableID).second)
        Problem("table {} has the id {} of an earlier table",
                platform::ansi_to_utf8(item.TableName), item.TableID);
      for (size_t j = 0; j < i; ++j)
        if (SameTableName(FTables[j].TableName, item.TableName))
          Problem("the table name {} is listed twice", platform::ansi_to_utf8(item.TableName));
      FMaxObjectID = std::max(FMaxObjectID, item.TableID);
    }
  }

  void CheckTable(const TVODTableListItem& item) {
    const std::string name = "table " + platform::ansi_to_utf8(item.TableName);
    const int32_t locksSize =
        CheckDirectFile(item.LocksFilePageNo, ptTableLocks, name + ": locks file");
    if (locksSize >= 0 && locksSize % 12 != 0)
      Problem("{}: locks file of {} bytes, not 12 per connection", name, locksSize);
    const bool metadataOk =
        CheckTransactedFile(item.MetaDataFilePageNo, ptTableMetaData, name + ": metadata file");
    const bool countersOk = CheckTransactedFile(item.MostUpdatedFilePageNo, ptTableMostUpdated,
                                                name + ": most-updated file");
    if (!metadataOk || !countersOk) return;
    TableReader table(Pages(), item);
    ++FResult.TableCount;
    CheckMostUpdatedLayout(table, name);
    NoteObjectIds(table);

    TableRecords records;
    CheckRecordPages(table, name, records);
    FResult.RecordCount += static_cast<long long>(records.Count());
    CheckAutoincCounters(table, name, records);
    CheckBlobs(table, name, records);
    for (int i = 0; i < table.Indexes().GetCount(); ++i)
      Guard(fmt::format("{}: index {}", name,
                        platform::ansi_to_utf8(table.Indexes().GetIndexDef(i)->FName)),
            [&] { CheckRecordIndex(table, *table.Indexes().GetIndexDef(i), name, records); });
  }

  void CheckMostUpdatedLayout(TableReader& table, const std::string& name) {
    TVODInternalDBTransactedAccessFile file(Pages(), ptTableMostUpdated);
    file.OpenFile(table.Item().MostUpdatedFilePageNo);
    const std::vector<uint8_t> block = file.ReadContent(kReadSession);
    const int fields = table.Fields().GetCount();
    const size_t expected = 4 + 8 * static_cast<size_t>(fields) + 8;
    if (block.size() != expected || get_i32(block.data()) != fields)
      Problem("{}: the most-updated block has {} bytes for {} fields, expected {}", name,
              block.size(), fields, expected);
  }

  void NoteObjectIds(TableReader& table) {
    for (int i = 0; i < table.Fields().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Fields().GetDef(i)->FObjectID);
    for (int i = 0; i < table.Indexes().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Indexes().GetDef(i)->FObjectID);
    for (int i = 0; i < table.Constraints().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Constraints().GetDef(i)->FObjectID);
  }

  void CheckObjectIds() {
    const int32_t last = FDb->LastObjectID();
    if (last < FMaxObjectID)
      Problem("the last object id is {}, but object id {} is in use", last, FMaxObjectID);
  }

  // Walks the pages of a B-tree level by level from the root and hands the leaf entries to
  // `visit` in order; whether the tree's shape is sound, so that its entries can be trusted.
  bool WalkTree(int32_t root, uint16_t keySize, uint16_t refSize, const std::string& what,
                const EntryVisitor& visit) {
    bool ok = true;
    const int owner = Owner(what);
    std::vector<int32_t> level{root};
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth == TVODKeyPath::kMaxItems) {
        Problem("{}: deeper than {} levels", what, TVODKeyPath::kMaxItems);
        ok = false;
        break;
      }
      std::vector<int32_t> next;
      int leafLevel = -1;
      for (size_t i = 0; i < level.size(); ++i) {
        const int32_t p = level[i];
        if (!Claim(p, ptTableIndex, owner)) {
          ok = false;
          continue;
        }
        auto pin = Pin(p);
        const uint8_t* d = pin->Data();
        const bool isRoot = d[0] != 0;
        const bool isLeaf = d[1] != 0;
        const int32_t left = get_i32(d + 2);
        const int32_t right = get_i32(d + 6);
        const uint16_t prefix = get_u16(d + 12);
        const int count = get_u16(d + 14);
        if (isRoot != (depth == 0)) {
          Problem("{}: page {} is {}marked as the root", what, p, isRoot ? "" : "not ");
          ok = false;
        }
        if (prefix != keySize || d[11] != 0 || get_u16(d + 16) != 0) {
          Problem("{}: page {} has keys of {} bytes, expected {}", what, p, prefix, keySize);
          ok = false;
          continue;
        }
        if (leafLevel == -1) leafLevel = isLeaf;
        if (leafLevel != static_cast<int>(isLeaf)) {
          Problem("{}: page {} is not of the kind of its level's other pages", what, p);
          ok = false;
        }
        const int entrySize = keySize + (isLeaf ? refSize : kNodeReferenceSize);
        const int capacity = (DataSize() - kBTreeHeaderSize) / entrySize;
        if (count > capacity || (count == 0 && !(depth == 0 && isLeaf))) {
          Problem("{}: page {} holds {} entries (room for {})", what, p, count, capacity);
          ok = false;
          continue;
        }
        const int32_t expectLeft = i == 0 ? -1 : level[i - 1];
        const int32_t expectRight = i + 1 < level.size() ? level[i + 1] : -1;
        if (left != expectLeft || right != expectRight) {
          Problem("{}: page {} links to pages {} and {}, expected {} and {}", what, p, left, right,
                  expectLeft, expectRight);
          ok = false;
        }
        const uint8_t* entries = d + kBTreeHeaderSize;
        for (int j = 0; j < count; ++j) {
          const uint8_t* entry = entries + j * entrySize;
          if (isLeaf) {
            visit(entry, entry + keySize);
          } else {
            next.push_back(get_i32(entry + keySize));
          }
        }
      }
      level = std::move(next);
    }
    return ok;
  }

  // A page index's entries: ascending page numbers. Answers (page, figure) pairs.
  std::vector<std::pair<int32_t, uint16_t>> PageIndexEntries(int32_t root,
                                                             const std::string& what) {
    const size_t problemsBefore = FResult.Problems.size();
    std::vector<std::pair<int32_t, uint16_t>> entries;
    const bool ok = WalkTree(root, TVODPageKeyRef::kKeySize, TVODPageKeyRef::kReferenceSize, what,
                             [&](const uint8_t* key, const uint8_t* reference) {
                               entries.emplace_back(get_i32(key), get_u16(reference));
                               const size_t i = entries.size() - 1;
                               if (i > 0 && entries[i - 1].first >= entries[i].first)
                                 Problem("{}: page {} is listed after page {}", what,
                                         entries[i].first, entries[i - 1].first);
                             });
    if (ok && FResult.Problems.size() == problemsBefore) {
      // Separators are only seen by the tree's own integrity check.
      TVODBTreePageIndex index(Pages());
      index.OpenIndex(root);
      try {
        index.CheckIntegrity(kReadSession);
      } catch (const std::exception& e) {
        Problem("{}: {}", what, e.what());
      }
    }
    return entries;
  }

  void CheckRecordPages(TableReader& table, const std::string& name, TableRecords& records) {
    const std::string what = name + ": record page index";
    const auto entries = PageIndexEntries(table.Roots().RecordPageIndexRoot, what);
    const int owner = Owner(name + ": record pages");
    int64_t indexed = 0;
    for (const auto& [pageNo, count] : entries) {
      indexed += count;
      if (!Claim(pageNo, ptTableRecord, owner)) continue;
      auto pin = Pin(pageNo);
      if (pin->ObjectID() != table.Item().TableID)
        Problem("{}: record page {} belongs to object {}", name, pageNo, pin->ObjectID());
      const TVODSmallRecordPage page(*pin, table.DiskRecordSize(), table.MaxRecordsOnPage());
      if (page.RecordCount() != count || count == 0)
        Problem("{}: record page {} holds {} records, the record page index says {}", name, pageNo,
                page.RecordCount(), count);
      for (int32_t slot = page.FirstUsedSlot(); slot >= 0; slot = page.NextUsedSlot(slot))
        records.Ids.push_back({pageNo, static_cast<uint16_t>(slot)});
    }
    const int64_t stored = table.Counters().RecordCount;
    if (stored != indexed || stored != static_cast<int64_t>(records.Count()))
      Problem(
          "{}: the record count is {}, the record page index counts {} and the record pages "
          "hold {}",
          name, stored, indexed, records.Count());
  }

  // Hands each collected record to `visit` as a memory record, in physical order.
  static void ForEachRecord(TableReader& table, const TableRecords& records,
                            const std::function<void(size_t, const uint8_t*)>& visit) {
    std::vector<uint8_t> record(static_cast<size_t>(table.MemoryRecordSize()));
    for (size_t i = 0; i < records.Count(); ++i)
      if (table.ReadRecord(kReadSession, records.Ids[i], record.data())) visit(i, record.data());
  }

  // An autoinc counter below a stored value would hand that value out again.
  void CheckAutoincCounters(TableReader& table, const std::string& name,
                            const TableRecords& records) {
    const auto& last = table.LastAutoIncValues();
    std::vector<int> autoinc;
    for (int f = 0; f < table.Fields().GetCount(); ++f)
      if (table.Fields().GetFieldDef(f)->IsAutoinc() && static_cast<size_t>(f) < last.size())
        autoinc.push_back(f);
    if (autoinc.empty()) return;
    std::vector<bool> reported(autoinc.size(), false);
    ForEachRecord(table, records, [&](size_t, const uint8_t* record) {
      for (size_t k = 0; k < autoinc.size(); ++k) {
        const int f = autoinc[k];
        const TVODFieldDef& field = *table.Fields().GetFieldDef(f);
        if (reported[k] || IsFieldNull(record, f)) continue;
        int64_t value = 0;
        std::memcpy(&value, record + field.MemoryOffset(),
                    static_cast<size_t>(std::min(field.MemoryDataSize(), 8)));
        if (value > last[static_cast<size_t>(f)]) {
          Problem("{}: field {} holds {} above its autoinc counter {}", name,
                  platform::ansi_to_utf8(field.FName), value, last[static_cast<size_t>(f)]);
          reported[k] = true;
        }
      }
    });
  }

  void CheckBlobs(TableReader& table, const std::string& name, const TableRecords& records) {
    std::vector<int> blobFields;
    for (int f = 0; f < table.Fields().GetCount(); ++f)
      if (IsBlobType(table.Fields().GetFieldDef(f)->BaseFieldType())) blobFields.push_back(f);
    const int32_t root = table.Roots().BlobPageIndexRoot;
    if (blobFields.empty()) {
      if (root != -1) Problem("{}: a blob page index without blob fields", name);
      return;
    }
    if (root == -1) {
      Problem("{}: blob fields but no blob page index", name);
      return;
    }
    // Small-blob pages and, per page, which entries records refer to.
    std::map<int32_t, std::map<uint16_t, bool>> smallEntries;
    const int owner = Owner(name + ": small-blob pages");
    for (const auto& [pageNo, allocated] : PageIndexEntries(root, name + ": blob page index")) {
      if (!Claim(pageNo, ptTableBlob, owner)) continue;
      auto pin = Pin(pageNo);
      try {
        const TVODSmallBlobPage page(*pin);
        int64_t bytes = 0;
        auto& entries = smallEntries[pageNo];
        for (const auto& entry : page.Entries()) {
          bytes += TVODBlobEntryHeader::kSize + entry.Header.DataSize;
          if (!entries.emplace(entry.Header.EntryNo, false).second)
            Problem("{}: blob page {} has two entries numbered {}", name, pageNo,
                    entry.Header.EntryNo);
        }
        if (bytes != allocated)
          Problem("{}: blob page {} holds {} bytes of entries, the blob page index says {}", name,
                  pageNo, bytes, allocated);
      } catch (const std::exception& e) {
        Problem("{}: {}", name, e.what());
      }
    }

    const int largeOwner = Owner(name + ": large blobs");
    ForEachRecord(table, records, [&](size_t i, const uint8_t* record) {
      for (int f : blobFields) {
        if (IsFieldNull(record, f)) continue;
        const TVODFieldDef& field = *table.Fields().GetFieldDef(f);
        const TVODPageItemID ref = TVODPageItemID::Decode(record + field.MemoryOffset());
        const std::string where = fmt::format("{}: record {} field {}", name, Id(records.Ids[i]),
                                              platform::ansi_to_utf8(field.FName));
        auto small = smallEntries.find(ref.PageNo);
        if (ref.PageItemNo != kLargeBlobItemNo && small != smallEntries.end()) {
          auto entry = small->second.find(ref.PageItemNo);
          if (entry == small->second.end()) {
            Problem("{}: dangling blob reference {}", where, Id(ref));
            continue;
          }
          if (entry->second) Problem("{}: blob {} is shared with another field", where, Id(ref));
          entry->second = true;
        } else if (ref.PageItemNo == kLargeBlobItemNo || ref.PageItemNo == 255) {
          if (!ClaimLargeBlob(ref.PageNo, largeOwner, where)) continue;
        } else {
          Problem("{}: dangling blob reference {}", where, Id(ref));
          continue;
        }
        try {
          DecodeBlobValue(field, table.ReadStoredBlob(ref));
        } catch (const std::exception& e) {
          Problem("{}: {}", where, e.what());
        }
      }
    });
    for (const auto& [pageNo, entries] : smallEntries)
      for (const auto& [entryNo, used] : entries)
        if (!used) Problem("{}: blob ({}, {}) belongs to no record", name, pageNo, entryNo);
  }

  bool ClaimLargeBlob(int32_t firstPageNo, int owner, const std::string& where) {
    if (firstPageNo <= 0 || firstPageNo >= FPageCount ||
        Pin(firstPageNo)->PageType() != ptTableBlob) {
      Problem("{}: dangling blob reference ({}, large)", where, firstPageNo);
      return false;
    }
    std::vector<int32_t> pages;
    try {
      pages = LargeBlobPageNumbers(Pages(), kReadSession, firstPageNo);
    } catch (const std::exception& e) {
      Problem("{}: {}", where, e.what());
      return false;
    }
    bool ok = true;
    for (int32_t p : pages) ok = Claim(p, ptTableBlob, owner) && ok;
    return ok;
  }

  void CheckRecordIndex(TableReader& table, const TVODIndexDef& index, const std::string& name,
                        const TableRecords& records) {
    const std::string what = fmt::format("{}: index {}", name, platform::ansi_to_utf8(index.FName));
    TVODRecordKeyRef keyRef;
    keyRef.Assign(index, table.Fields());
    const size_t problemsBefore = FResult.Problems.size();

    std::vector<uint8_t> record(static_cast<size_t>(table.MemoryRecordSize()));
    std::vector<uint8_t> key(static_cast<size_t>(keyRef.ShortSize()));
    std::vector<uint8_t> previousKey(static_cast<size_t>(keyRef.FullSize()));
    std::vector<uint8_t> fullKey(previousKey.size());
    std::vector<uint8_t> seen(records.Count(), 0);  // entries per record, counted up to 255
    std::optional<TVODPageItemID> previous;
    size_t i = 0;
    const auto visit = [&](const uint8_t* entryKey, const uint8_t* reference) {
      const size_t entry = i++;
      const TVODPageItemID id = TVODPageItemID::Decode(reference);
      const int64_t at = records.Find(id);
      if (at < 0 || !table.ReadRecord(kReadSession, id, record.data())) {
        Problem("{}: entry {} refers to {}, where no record is", what, entry, Id(id));
        previous.reset();
        return;
      }
      uint8_t& count = seen[static_cast<size_t>(at)];
      if (count < 255) ++count;
      keyRef.MakeShortKey(record.data(), key.data());
      if (std::memcmp(key.data(), entryKey, key.size()) != 0 &&
          keyRef.CompareShortKeys(key.data(), entryKey, keyRef.WholeKey()) != 0)
        Problem("{}: entry {} does not hold the key of its record {}", what, entry, Id(id));
      keyRef.MakeFullKey(record.data(), fullKey.data());
      if (previous) {
        const int order =
            keyRef.CompareFullKeys(previousKey.data(), fullKey.data(), keyRef.WholeKey());
        if (order > 0 || (order == 0 && *previous >= id))
          Problem("{}: entries {} and {} are out of order", what, entry - 1, entry);
        else if (order == 0 && (index.FUnique || index.FPrimary))
          Problem("{}: records {} and {} have the same key in a unique index", what,
                  Id(*previous), Id(id));
      }
      previous = id;
      previousKey.swap(fullKey);
    };
    const bool ok = WalkTree(index.FRootPageNo, static_cast<uint16_t>(keyRef.ShortSize()),
                             TVODPageItemID::kStoredSize, what, visit);
    if (i != records.Count()) Problem("{}: {} entries for {} records", what, i, records.Count());
    for (size_t r = 0; r < records.Count(); ++r)
      if (seen[r] != 1) Problem("{}: record {} has {} entries", what, Id(records.Ids[r]), int{seen[r]});

    if (ok && FResult.Problems.size() == problemsBefore) {
      // Separators are only seen by the tree's own integrity check.
      TVODBTreeRecordIndex tree(Pages(), table.Fields(), table);
      tree.OpenIndex(index);
      tree.CheckIntegrity(kReadSession);
    }
  }

  bool PFSBit(const uint8_t* data, int64_t i) { return (data[i / 8] >> (i % 8)) & 1; }

  void CheckAllocation() {
    if (FPageCount == 0) return;
    const TVODDatabaseFreeSpaceManager& fsm = *Pages().FreeSpaceManager();
    const int64_t span = fsm.PFSPagesAddressed();
    std::vector<bool> used(static_cast<size_t>(FPageCount));
    int64_t lastUsed = -1;
    for (int64_t group = 0; group * span < FPageCount; ++group) {
      auto pfs = Pin(static_cast<int32_t>(group * span));
      if (pfs->PageType() != ptPFS) continue;
      for (int64_t p = group * span; p < std::min<int64_t>((group + 1) * span, FPageCount); ++p) {
        const bool inUse = PFSBit(pfs->Data(), p - group * span);
        used[static_cast<size_t>(p)] = inUse;
        const int owner = FOwnerOf[static_cast<size_t>(p)];
        if (inUse && owner < 0)
          Problem("page {} is marked in use in the PFS, but nothing uses it", p);
        if (!inUse && owner >= 0)
          Problem("page {} of {} is marked free in the PFS", p,
                  FOwners[static_cast<size_t>(owner)]);
        if (inUse) {
          ++FResult.PagesInUse;
          if (!fsm.IsSystemPage(p)) lastUsed = p;
        }
      }
    }
    if (lastUsed != FDb->Header().LastUsedPageNo)
      Problem("the header's last used page is {}, the PFS says {}", FDb->Header().LastUsedPageNo,
              lastUsed);

    // An extent marked full must be: the allocator never looks into it again.
    const int64_t extent = fsm.PageCountInExtent();
    const int64_t extents = fsm.EAMExtentsAddressed();
    for (int64_t group = 0; group * fsm.EAMPagesAddressed() < FPageCount; ++group) {
      const int64_t eamPage = fsm.EAMPageOfGroup(group);
      if (eamPage >= FPageCount) break;
      auto eam = Pin(static_cast<int32_t>(eamPage));
      if (eam->PageType() != ptEAM) continue;
      for (int64_t x = 0; x < extents; ++x) {
        const int64_t first = (group * extents + x) * extent;
        if (first >= FPageCount) break;
        const int pair = (eam->Data()[x / 4] >> (2 * (x % 4))) & 3;
        if (pair == 2) Problem("extent {} has the undefined allocation state 2", first / extent);
        if (pair != 3) continue;
        for (int64_t p = first; p < std::min(first + extent, int64_t{FPageCount}); ++p)
          if (!used[static_cast<size_t>(p)]) {
            Problem("extent {} is marked full in the EAM, but page {} is free", first / extent, p);
            break;
          }
      }
    }
  }

  std::string FPath;
  std::unique_ptr<DatabaseReader> FDb;
  CheckResult FResult;
  int32_t FPageCount = 0;
  std::vector<int> FOwnerOf;
  std::vector<std::string> FOwners;
  std::vector<TVODTableListItem> FTables;
  int32_t FMaxObjectID = 0;
};

}  // namespace

CheckResult CheckDatabase(const std::string& path) {
  return Checker(path).Run();
}

}  // namespace vod::inspect
