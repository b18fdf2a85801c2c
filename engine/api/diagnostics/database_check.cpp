/*
 * Checks a database file's structures from the page level up and collects every inconsistency as a
 * text problem instead of stopping at the first one. Checker::Run opens the file through
 * DatabaseReader, checks the header, then the system files, each table (record pages, counters,
 * blobs, indexes), the object ids and finally the allocation maps. Every page a structure reaches
 * is claimed once in FOwnerOf under an owner name, so a page reached by two structures or by none
 * is caught. The final allocation pass compares those claims with the PFS and EAM bitmaps, so it
 * must run after every other part has made its claims.
 */
#include "engine/api/diagnostics/database_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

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

// Types above ptTableIndex get a numeric description instead of being passed to PageTypeName.
std::string TypeName(uint16_t type) {
  return type <= ptTableIndex ? PageTypeName(type) : fmt::format("page of type {}", type);
}

// Formats a page item address as "(page, item)", the form used in every problem text.
std::string Id(const TVODPageItemID& id) {
  return fmt::format("({}, {})", id.PageNo, id.PageItemNo);
}

// A leaf entry of a B-tree, handed over in key order.
using EntryVisitor = std::function<void(const uint8_t* key, const uint8_t* reference)>;

// A table's record addresses as the record pages hold them, ascending. The records themselves
// are read back from the pages when needed: a table may hold more than memory should.
struct TableRecords {
  // Kept in ascending order; Find's binary search depends on it. CheckRecordPages fills it in page
  // index order, then slot by slot.
  std::vector<TVODPageItemID> Ids;

  size_t Count() const { return Ids.size(); }
  // Position of a record, -1 when there is none with that address.
  int64_t Find(const TVODPageItemID& id) const {
    // lower_bound gives the first address not below id; it is a match only if it compares equal,
    // so an absent address yields -1 even when neighbours exist.
    auto it = std::lower_bound(Ids.begin(), Ids.end(), id);
    return it != Ids.end() && *it == id ? it - Ids.begin() : -1;
  }
};

// What a page's header holds besides its type, by the structure using the page.
struct PageRule {
  // The default -1 is what every page except a record page must hold; record pages set it to their
  // table's id.
  int32_t ObjectID = -1;  // the table's id on record pages
  // Only internal file chains and large-blob pages set this; any other page with a next-page link
  // is reported.
  bool Chained = false;   // the page may link to a next one
};

class Checker {
 public:
  explicit Checker(std::string path) : FPath(std::move(path)) {}

  // Runs the parts in a fixed order: the table parts need FTables from the system files,
  // CheckObjectIds needs FMaxObjectID gathered from every table, and CheckAllocation needs the
  // claims of all the others.
  CheckResult Run() {
    try {
      // If the reader cannot be built, the result holds just this one problem and no counts.
      FDb = std::make_unique<DatabaseReader>(FPath);
    } catch (const std::exception& e) {
      Problem("the file cannot be opened as a database: {}", e.what());
      return std::move(FResult);
    }
    // Every later part relies on the page count and on the map pages being claimed: without
    // them the check stops.
    if (!Guard("database header", [&] { CheckHeader(); }) ||
        !Guard("allocation maps", [&] { ClaimMapPages(); }))
      return std::move(FResult);
    // Each later part runs in its own Guard, so a part that throws is reported and the check goes
    // on with the next one.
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
    // Every problem is appended in the order found; FResult.Problems.size() is also used by some
    // parts to see whether they added problems of their own.
    FResult.Problems.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  // Runs one part of the check; whatever it raises is a problem of that part. Answers whether
  // the part ran to its end.
  template <typename F>
  bool Guard(const std::string& what, F&& body) {
    try {
      // Claims made before a throw stay in FOwnerOf, so pages reached so far still count as used
      // in CheckAllocation.
      body();
      return true;
    } catch (const std::exception& e) {
      Problem("{}: {}", what, e.what());
      return false;
    }
  }

  TVODDiskPageManager& Pages() { return FDb->Pages(); }
  int32_t DataSize() { return Pages().PageDataSize(); }
  std::unique_ptr<TVODPage> Pin(int32_t pageNo) { return FDb->ReadPage(pageNo); }

  // Each call makes a new owner index, even for a text used before; Claim's "reaches page twice"
  // message is therefore only given for repeats within one owner's walk.
  int Owner(std::string what) {
    FOwners.push_back(std::move(what));
    return static_cast<int>(FOwners.size()) - 1;
  }

  // The structure using a page, -1 for none.
  int OwnerOf(int64_t pageNo) const {
    // Pages never claimed are absent from the map and come out as -1.
    auto it = FOwnerOf.find(static_cast<int32_t>(pageNo));
    return it == FOwnerOf.end() ? -1 : it->second;
  }

  // Records that a structure uses a page of a type; false (after saying why) when the page
  // cannot be its: outside the file, used already, or of another type. The rest of its header
  // must hold what the engine writes there: the owner for record pages, else -1, a next-page
  // link only in chains.
  bool Claim(int64_t pageNo, uint16_t type, int owner, PageRule rule = {}) {
    const std::string& what = FOwners[static_cast<size_t>(owner)];
    // Checked against FPageCount, the pages the file really holds, not the header's count.
    if (pageNo < 0 || pageNo >= FPageCount) {
      Problem("{} names page {}, outside the file's {} pages", what, pageNo, FPageCount);
      return false;
    }
    // The page is recorded for this owner before its type is read, so a page of the wrong type
    // still counts as used and is not also reported as unreferenced by CheckAllocation.
    const auto [it, first] = FOwnerOf.try_emplace(static_cast<int32_t>(pageNo), owner);
    if (!first) {
      if (it->second == owner)
        Problem("{} reaches page {} twice", what, pageNo);
      else
        Problem("page {} is used by both {} and {}", pageNo,
                FOwners[static_cast<size_t>(it->second)], what);
      return false;
    }
    // Pin reads the page through DatabaseReader; the returned page is dropped when pin leaves
    // scope.
    auto pin = Pin(static_cast<int32_t>(pageNo));
    if (pin->PageType() != type) {
      Problem("page {} of {} is a {}, expected a {}", pageNo, what, TypeName(pin->PageType()),
              TypeName(type));
      return false;
    }
    // Header mismatches are reported but do not change the answer: the page still counts as this
    // owner's.
    CheckPageHeader(*pin, what, rule);
    return true;
  }

  void CheckPageHeader(const TVODPage& page, const std::string& what, const PageRule& rule) {
    // Every header field is compared with TVODDiskPageHeader::Initial(), except the fields the
    // rule or the state ranges cover.
    const TVODDiskPageHeader h = page.Header();
    const TVODDiskPageHeader initial = TVODDiskPageHeader::Initial();
    // A freed page that a structure still uses is reported on its own, apart from the list of
    // wrong header fields.
    if (h.State == kFreedPageState)
      Problem("page {} of {} is marked as freed", page.PageNo(), what);
    std::vector<std::string> wrong;
    if (h.Signature != initial.Signature)
      wrong.push_back(fmt::format("signature 0x{:08X}", h.Signature));
    // Valid states are 0 through kMaxWrittenPageState, plus the freed state; anything else is
    // listed as wrong.
    if (h.State < 0 || (h.State > kMaxWrittenPageState && h.State != kFreedPageState))
      wrong.push_back(fmt::format("state 0x{:08X}", static_cast<uint32_t>(h.State)));
    if (!rule.Chained && h.NextPageNo != -1)
      wrong.push_back(fmt::format("next page {}", h.NextPageNo));
    if (h.ObjectID != rule.ObjectID)
      wrong.push_back(fmt::format("object id {}, expected {}", h.ObjectID, rule.ObjectID));
    if (h.CRC32 != initial.CRC32 || h.CRCType != initial.CRCType ||
        h.HashType != initial.HashType || h.Cipherype != initial.Cipherype ||
        h.MACType != initial.MACType)
      wrong.push_back(fmt::format("checksum 0x{:08X} and types {} {} {} {}", h.CRC32, h.CRCType,
                                  h.HashType, h.Cipherype, h.MACType));
    if (!(h.RecordID == initial.RecordID)) wrong.push_back("record id " + Id(h.RecordID));
    if (h.Reserved != initial.Reserved) wrong.push_back("reserved bytes not zero");
    // All wrong fields of one page go into a single problem, joined with commas.
    if (!wrong.empty())
      Problem("page {} of {}: header with {}", page.PageNo(), what, fmt::join(wrong, ", "));
  }

  // The prologue's fields, as far as the open let them through.
  void CheckHeader() {
    const TVODDBHeader& h = FDb->Header();
    // Only kChangesWritten passes; kChangesWriting gets its own message and any other value a
    // general one.
    if (h.WriteChangesState == kChangesWriting)
      Problem("the header says a commit was being written (WriteChangesState {})",
              h.WriteChangesState);
    else if (h.WriteChangesState != kChangesWritten)
      Problem("the header's WriteChangesState {} is neither {} nor {}", h.WriteChangesState,
              kChangesWritten, kChangesWriting);
    if (h.Version < kFirstCurrentFormatVersion)
      Problem("the file is of an older format (version {}) and needs a rebuild", h.Version);
    if (h.Version > kDatabaseVersion)
      Problem("the header's version {} is above {}, the newest there is", h.Version,
              kDatabaseVersion);
    // A value-initialised TVODDBHeader gives the expected reserved bytes.
    if (h.Reserved != TVODDBHeader{}.Reserved) Problem("the header's reserved bytes are not zero");
    const TVODCryptoHeader& crypto = Pages().CryptoHeader();
    // A default-constructed crypto header is the empty one that every field is compared with.
    const TVODCryptoHeader none;
    if (crypto.CryptoAlgorithm != none.CryptoAlgorithm || crypto.CryptoMode != none.CryptoMode ||
        crypto.ControlBlock != none.ControlBlock ||
        crypto.ControlBlockCRC != none.ControlBlockCRC || crypto.Reserverd != none.Reserverd)
      Problem("the crypto header of a database without password is not empty");
    if (Pages().LockedBytes().LockedByteSize != TVODLockedBytes::kSize)
      Problem("the locked-bytes area claims {} bytes, not {}", Pages().LockedBytes().LockedByteSize,
              TVODLockedBytes::kSize);
    const int64_t firstPage = Pages().OffsetToFirstPage();
    // The byte size the header implies: the prologue up to the first page plus TotalPageCount
    // whole pages.
    const int64_t expected = firstPage + int64_t{h.TotalPageCount} * h.PageSize;
    const int64_t size = FDb->FileSize();
    // Only the pages the file really holds are looked at, whatever the header claims.
    const int64_t pagesInFile = size > firstPage ? (size - firstPage) / h.PageSize : 0;
    // The smaller of the header's count and the whole pages present, so no later part reads past
    // the file's end.
    FPageCount = static_cast<int32_t>(std::min<int64_t>(h.TotalPageCount, pagesInFile));
    // The size mismatch is reported, but the check goes on with the clamped page count.
    if (size != expected)
      Problem("the file has {} bytes; {} pages of {} bytes after the prologue make {}", size,
              h.TotalPageCount, h.PageSize, expected);
  }

  void ClaimMapPages() {
    // Map pages are claimed first so that no table structure can take one of them without a "used
    // by both" problem.
    const TVODDatabaseFreeSpaceManager& fsm = *Pages().FreeSpaceManager();
    const int owner = Owner("the allocation maps");
    // A PFS page heads each run of PFSPagesAddressed pages, at pages 0, span, 2 * span and so on.
    for (int64_t p = 0; p < FPageCount; p += fsm.PFSPagesAddressed()) Claim(p, ptPFS, owner);
    // EAM pages are located by group number through EAMPageOfGroup, until the next one would lie
    // outside the file.
    for (int64_t k = 0; fsm.EAMPageOfGroup(k) < FPageCount; ++k)
      Claim(fsm.EAMPageOfGroup(k), ptEAM, owner);
  }

  // The chain of an internal file from its first page; the pages it could claim.
  std::vector<int32_t> WalkChain(int32_t start, uint16_t type, int owner) {
    // The pages claimed, in chain order; it stops at a -1 link or at the first page that cannot be
    // claimed.
    std::vector<int32_t> chain;
    for (int32_t p = start; p != -1;) {
      // Claim refuses a page already taken, so a chain that loops back on itself ends here instead
      // of running forever.
      if (!Claim(p, type, owner, {.Chained = true})) break;
      chain.push_back(p);
      p = Pin(p)->NextPageNo();
    }
    return chain;
  }

  // Walks a transacted file and checks its header; whether its content can be read.
  bool CheckTransactedFile(int32_t start, uint16_t type, const std::string& what) {
    // An empty chain means the first page itself could not be claimed; the content is not read.
    const std::vector<int32_t> chain = WalkChain(start, type, Owner(what));
    if (chain.empty()) return false;
    auto first = Pin(chain.front());
    const uint8_t* d = first->Data();
    // The first page's data starts with the header length byte, then the stored size at offset 1,
    // the content size at offset 5 and the algorithm byte at offset 9.
    const int32_t stored = get_i32(d + 1);
    const int32_t content = get_i32(d + 5);
    // With algorithm 0 the stored and content sizes must be equal; algorithm values above 3 are
    // rejected.
    if (d[0] != kInternalFileHeaderSize || stored < 0 || content < 0 || d[9] > 3 ||
        (d[9] == 0 && stored != content)) {
      Problem("{}: damaged file header (length {}, stored {}, content {}, algorithm {})", what,
              d[0], stored, content, d[9]);
      return false;
    }
    // Pages needed, rounding up: the stored bytes plus the file header spread over pages of
    // DataSize bytes. If stored plus the header is 8001 bytes and DataSize is 4000, three pages
    // are needed.
    const int64_t needed =
        (int64_t{stored} + kInternalFileHeaderSize + DataSize() - 1) / DataSize();
    // Only a chain too short for its content is a problem here; extra pages are not reported.
    if (static_cast<int64_t>(chain.size()) < needed) {
      Problem("{}: {} stored bytes need {} pages, its chain has {}", what, stored, needed,
              chain.size());
      return false;
    }
    return true;
  }

  // Walks a direct file; its size must fill exactly the pages it was made with.
  int32_t CheckDirectFile(int32_t start, uint16_t type, const std::string& what) {
    // Answers the stored size, or -1 when the chain or its size is unusable; callers treat -1 as
    // "nothing to check further".
    const std::vector<int32_t> chain = WalkChain(start, type, Owner(what));
    if (chain.empty()) return -1;
    auto first = Pin(chain.front());
    const int32_t size = get_i32(first->Data() + 1);
    const int64_t needed = (int64_t{size} + kInternalFileHeaderSize + DataSize() - 1) / DataSize();
    // Unlike a transacted file, the page count must equal the count the size needs exactly.
    if (first->Data()[0] != kInternalFileHeaderSize || size < 0 ||
        needed != static_cast<int64_t>(chain.size())) {
      Problem("{}: size {} does not match its {} pages", what, size, chain.size());
      return -1;
    }
    return size;
  }

  void CheckSystemFiles() {
    // Without a readable system directory, neither the active sessions file nor the table list can
    // be found, so the part ends.
    if (!CheckTransactedFile(TVODSystemDirectory::kSystemDirectoryPageNo, ptFileSystemDirectory,
                             "the system directory"))
      return;
    TVODSystemDirectory directory(Pages());
    directory.LoadDirectory(kReadSession);
    const int32_t sessionsPage = directory.GetFileFirstPageNo(dbftActiveSessionsList);
    const int32_t listPage = directory.GetFileFirstPageNo(dbftTablesList);
    // The directory must hold exactly two entries, and both file kinds must have a first page.
    if (directory.FileList().size() != 2 || sessionsPage < 0 || listPage < 0)
      Problem(
          "the system directory holds {} entries, not the active sessions file and the table "
          "list",
          directory.FileList().size());
    // A size of 0 passes CheckDirectFile but leaves no room for a connection slot.
    if (sessionsPage >= 0 &&
        CheckDirectFile(sessionsPage, ptActiveSessionList, "the active sessions file") == 0)
      Problem("the active sessions file has no connection slot");
    // Without a readable table list FTables stays empty, so no table is checked.
    if (listPage < 0 || !CheckTransactedFile(listPage, ptTableList, "the table list")) return;
    TVODTableListFile list(Pages());
    list.OpenFile(listPage);
    list.Load(kReadSession);
    FTables = list.TableList();
    std::set<int32_t> ids;
    // Ids are checked with a set; names are compared pairwise with SameTableName against every
    // earlier entry, so n tables take about n * n / 2 comparisons.
    for (size_t i = 0; i < FTables.size(); ++i) {
      const TVODTableListItem& item = FTables[i];
      if (!ids.insert(item.TableID).second)
        Problem("table {} has the id {} of an earlier table",
                platform::ansi_to_utf8(item.TableName), item.TableID);
      for (size_t j = 0; j < i; ++j)
        if (SameTableName(FTables[j].TableName, item.TableName))
          Problem("the table name {} is listed twice", platform::ansi_to_utf8(item.TableName));
      // Table ids take part in the object id bound checked by CheckObjectIds.
      FMaxObjectID = std::max(FMaxObjectID, item.TableID);
    }
  }

  void CheckTable(const TVODTableListItem& item) {
    const std::string name = "table " + platform::ansi_to_utf8(item.TableName);
    const int32_t locksSize =
        CheckDirectFile(item.LocksFilePageNo, ptTableLocks, name + ": locks file");
    // Each connection takes 12 bytes in the locks file, so any size that is not a multiple of 12
    // is reported.
    if (locksSize >= 0 && locksSize % 12 != 0)
      Problem("{}: locks file of {} bytes, not 12 per connection", name, locksSize);
    const bool metadataOk =
        CheckTransactedFile(item.MetaDataFilePageNo, ptTableMetaData, name + ": metadata file");
    const bool countersOk = CheckTransactedFile(item.MostUpdatedFilePageNo, ptTableMostUpdated,
                                                name + ": most-updated file");
    // The table's structures are read through its metadata and counters, so without both the table
    // is neither counted nor checked further.
    if (!metadataOk || !countersOk) return;
    TableReader table(Pages(), item);
    ++FResult.TableCount;
    // Record pages are checked after these layout checks and before the parts that need the
    // collected record addresses.
    CheckMostUpdatedLayout(table, name);
    NoteObjectIds(table);

    TableRecords records;
    CheckRecordPages(table, name, records);
    FResult.RecordCount += static_cast<long long>(records.Count());
    CheckAutoincCounters(table, name, records);
    CheckBlobs(table, name, records);
    // Each index is checked in its own Guard, so one broken index does not stop the checks of the
    // others.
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
    // The block holds a 4-byte field count, 8 bytes per field and 8 more bytes: for 3 fields, 4 +
    // 24 + 8 = 36 bytes.
    const size_t expected = 4 + 8 * static_cast<size_t>(fields) + 8;
    if (block.size() != expected || get_i32(block.data()) != fields)
      Problem("{}: the most-updated block has {} bytes for {} fields, expected {}", name,
              block.size(), fields, expected);
  }

  // Fields, indexes and constraints all take ids from the same counter, so the largest of all of
  // them is kept.
  void NoteObjectIds(TableReader& table) {
    for (int i = 0; i < table.Fields().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Fields().GetDef(i)->FObjectID);
    for (int i = 0; i < table.Indexes().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Indexes().GetDef(i)->FObjectID);
    for (int i = 0; i < table.Constraints().GetCount(); ++i)
      FMaxObjectID = std::max(FMaxObjectID, table.Constraints().GetDef(i)->FObjectID);
  }

  void CheckObjectIds() {
    // The last id given out must be at least every id in use, or a new object could get an id that
    // is taken.
    const int32_t last = FDb->LastObjectID();
    if (last < FMaxObjectID)
      Problem("the last object id is {}, but object id {} is in use", last, FMaxObjectID);
    // A negative or maximal last id leaves no next id to hand out.
    if (last < 0 || last == INT32_MAX)
      Problem("the last object id is {}: no new table, field or index can get an id", last);
  }

  // Walks the pages of a B-tree level by level from the root and hands the leaf entries to
  // `visit` in order; whether the tree's shape is sound, so that its entries can be trusted.
  bool WalkTree(int32_t root, uint16_t keySize, uint16_t refSize, const std::string& what,
                const EntryVisitor& visit) {
    // Turns false on any shape problem; the leaf entries seen so far are still passed to visit.
    bool ok = true;
    const int owner = Owner(what);
    // Each round holds the pages of one level, from left to right, made from the child links of
    // the level above.
    std::vector<int32_t> level{root};
    for (int depth = 0; !level.empty(); ++depth) {
      // A tree deeper than a key path can hold is reported and its lower levels are not walked.
      if (depth == TVODKeyPath::kMaxItems) {
        Problem("{}: deeper than {} levels", what, TVODKeyPath::kMaxItems);
        ok = false;
        break;
      }
      std::vector<int32_t> next;
      int leafLevel = -1;
      for (size_t i = 0; i < level.size(); ++i) {
        const int32_t p = level[i];
        // A page that cannot be claimed is skipped; since a page already claimed is refused, a
        // child reached twice is walked only once.
        if (!Claim(p, ptTableIndex, owner)) {
          ok = false;
          continue;
        }
        auto pin = Pin(p);
        const uint8_t* d = pin->Data();
        // The B-tree page header: root flag at byte 0, leaf flag at 1, left and right sibling at 2
        // and 6, key size at 12, entry count at 14; byte 11 and bytes 16 and 17 must be zero.
        const bool isRoot = d[0] != 0;
        const bool isLeaf = d[1] != 0;
        const int32_t left = get_i32(d + 2);
        const int32_t right = get_i32(d + 6);
        const uint16_t prefix = get_u16(d + 12);
        const int count = get_u16(d + 14);
        // Only the page at depth 0 may carry the root flag.
        if (isRoot != (depth == 0)) {
          Problem("{}: page {} is {}marked as the root", what, p, isRoot ? "" : "not ");
          ok = false;
        }
        // A page whose key size is wrong cannot be split into entries, so its entries and children
        // are skipped.
        if (prefix != keySize || d[11] != 0 || get_u16(d + 16) != 0) {
          Problem("{}: page {} has keys of {} bytes, expected {}", what, p, prefix, keySize);
          ok = false;
          continue;
        }
        // The first page of the level that gets this far sets whether the level is leaves; every
        // later page of the level must match it.
        if (leafLevel == -1) leafLevel = isLeaf;
        if (leafLevel != static_cast<int>(isLeaf)) {
          Problem("{}: page {} is not of the kind of its level's other pages", what, p);
          ok = false;
        }
        // Leaf entries hold a key and a record or page reference; inner entries hold a key and a
        // child page number.
        const int entrySize = keySize + (isLeaf ? refSize : kNodeReferenceSize);
        const int capacity = (DataSize() - kBTreeHeaderSize) / entrySize;
        // An empty page is allowed only as a root leaf, that is, an empty tree. Pages with more
        // entries than fit are not read.
        if (count > capacity || (count == 0 && !(depth == 0 && isLeaf))) {
          Problem("{}: page {} holds {} entries (room for {})", what, p, count, capacity);
          ok = false;
          continue;
        }
        // Siblings of a level must link to each other in walk order, with -1 at both ends of the
        // level.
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
            // The child number sits right after the key; children are gathered in entry order to
            // form the next level.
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
    // Problem counts before and after tell whether the walk or the order check added problems.
    const size_t problemsBefore = FResult.Problems.size();
    std::vector<std::pair<int32_t, uint16_t>> entries;
    const bool ok = WalkTree(root, TVODPageKeyRef::kKeySize, TVODPageKeyRef::kReferenceSize, what,
                             [&](const uint8_t* key, const uint8_t* reference) {
                               entries.emplace_back(get_i32(key), get_u16(reference));
                               const size_t i = entries.size() - 1;
                               // Page numbers must rise strictly from entry to entry; an equal or
                               // lower one is reported.
                               if (i > 0 && entries[i - 1].first >= entries[i].first)
                                 Problem("{}: page {} is listed after page {}", what,
                                         entries[i].first, entries[i - 1].first);
                             });
    // The engine's own integrity check runs only on a tree that passed every check here; otherwise
    // it could act on a broken shape.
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
    // Each entry is a record page and the number of records the index says it holds.
    const auto entries = PageIndexEntries(table.Roots().RecordPageIndexRoot, what);
    const int owner = Owner(name + ": record pages");
    int64_t indexed = 0;
    for (const auto& [pageNo, count] : entries) {
      // Summed even for pages that cannot be claimed, to compare with the stored count below.
      indexed += count;
      if (!Claim(pageNo, ptTableRecord, owner, {.ObjectID = table.Item().TableID})) continue;
      auto pin = Pin(pageNo);
      const TVODSmallRecordPage page(*pin, table.DiskRecordSize(), table.MaxRecordsOnPage());
      // A listed page with no records is reported even when the page agrees with the index.
      if (page.RecordCount() != count || count == 0)
        Problem("{}: record page {} holds {} records, the record page index says {}", name, pageNo,
                page.RecordCount(), count);
      // Addresses are added page by page in index order and slot by slot, which gives TableRecords
      // its order.
      for (int32_t slot = page.FirstUsedSlot(); slot >= 0; slot = page.NextUsedSlot(slot))
        records.Ids.push_back({pageNo, static_cast<uint16_t>(slot)});
    }
    const int64_t stored = table.Counters().RecordCount;
    // The stored record count, the index's sum and the records found on pages must all agree.
    if (stored != indexed || stored != static_cast<int64_t>(records.Count()))
      Problem(
          "{}: the record count is {}, the record page index counts {} and the record pages "
          "hold {}",
          name, stored, indexed, records.Count());
  }

  // Hands each collected record to `visit` as a memory record, in physical order.
  static void ForEachRecord(TableReader& table, const TableRecords& records,
                            const std::function<void(size_t, const uint8_t*)>& visit) {
    // One buffer of the table's memory record size is reused for every record.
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
        // Each field is reported at most once, for the first record found above its counter; null
        // values are skipped.
        if (reported[k] || IsFieldNull(record, f)) continue;
        int64_t value = 0;
        // At most 8 bytes of the field are copied into a zeroed 64-bit value.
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
    // A blob page index and blob fields must come together: one without the other is reported, and
    // nothing else is checked.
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
          // Each entry takes its header plus its data; the sum must equal the figure the blob page
          // index keeps for the page.
          bytes += TVODBlobEntryHeader::kSize + entry.Header.DataSize;
          // A second entry with the same number is reported and does not reset the first one's
          // flag.
          if (!entries.emplace(entry.Header.EntryNo, false).second)
            Problem("{}: blob page {} has two entries numbered {}", name, pageNo,
                    entry.Header.EntryNo);
        }
        if (bytes != allocated)
          Problem("{}: blob page {} holds {} bytes of entries, the blob page index says {}", name,
                  pageNo, bytes, allocated);
      } catch (const std::exception& e) {
        // A page that cannot be parsed is reported and its entries are left out of smallEntries,
        // so references to it are later taken as dangling.
        Problem("{}: {}", name, e.what());
      }
    }

    const int largeOwner = Owner(name + ": large blobs");
    ForEachRecord(table, records, [&](size_t i, const uint8_t* record) {
      for (int f : blobFields) {
        if (IsFieldNull(record, f)) continue;
        const TVODFieldDef& field = *table.Fields().GetFieldDef(f);
        // A blob field's memory value is a page item address of its stored blob.
        const TVODPageItemID ref = TVODPageItemID::Decode(record + field.MemoryOffset());
        const std::string where = fmt::format("{}: record {} field {}", name, Id(records.Ids[i]),
                                              platform::ansi_to_utf8(field.FName));
        auto small = smallEntries.find(ref.PageNo);
        // A reference to a known small-blob page must name an existing entry; the large-blob item
        // numbers go to ClaimLargeBlob; anything else points nowhere.
        if (ref.PageItemNo != kLargeBlobItemNo && small != smallEntries.end()) {
          auto entry = small->second.find(ref.PageItemNo);
          if (entry == small->second.end()) {
            Problem("{}: dangling blob reference {}", where, Id(ref));
            continue;
          }
          // An entry found already in use by an earlier field is reported as shared, yet it stays
          // marked as used.
          if (entry->second) Problem("{}: blob {} is shared with another field", where, Id(ref));
          entry->second = true;
        } else if (ref.PageItemNo == kLargeBlobItemNo || ref.PageItemNo == 255) {
          if (!ClaimLargeBlob(ref.PageNo, largeOwner, where)) continue;
        } else {
          Problem("{}: dangling blob reference {}", where, Id(ref));
          continue;
        }
        try {
          // The stored value is read and decoded only to see that this succeeds; the result is not
          // kept.
          DecodeBlobValue(field, table.ReadStoredBlob(ref));
        } catch (const std::exception& e) {
          Problem("{}: {}", where, e.what());
        }
      }
    });
    // Any entry still false belongs to no record's field.
    for (const auto& [pageNo, entries] : smallEntries)
      for (const auto& [entryNo, used] : entries)
        if (!used) Problem("{}: blob ({}, {}) belongs to no record", name, pageNo, entryNo);
  }

  bool ClaimLargeBlob(int32_t firstPageNo, int owner, const std::string& where) {
    // Page 0 and pages outside the file are refused, and so is a first page that is not a blob
    // page, before any list of pages is read from it.
    if (firstPageNo <= 0 || firstPageNo >= FPageCount ||
        Pin(firstPageNo)->PageType() != ptTableBlob) {
      Problem("{}: dangling blob reference ({}, large)", where, firstPageNo);
      return false;
    }
    std::vector<int32_t> pages;
    try {
      // LargeBlobPageNumbers lists the blob's pages from its first page; if it throws, the
      // reference is reported and none of its pages are claimed.
      pages = LargeBlobPageNumbers(Pages(), kReadSession, firstPageNo);
    } catch (const std::exception& e) {
      Problem("{}: {}", where, e.what());
      return false;
    }
    bool ok = true;
    // Claim comes before "&& ok" so every page is claimed even after a failed one.
    for (int32_t p : pages) ok = Claim(p, ptTableBlob, owner, {.Chained = true}) && ok;
    // Only its list pages are chained, and only to each other.
    const std::unordered_set<int32_t> own(pages.begin(), pages.end());
    for (int32_t p : pages) {
      // Pages outside the file were refused by Claim; they are not read here.
      if (p < 0 || p >= FPageCount) continue;
      const int32_t next = Pin(p)->NextPageNo();
      if (next != -1 && !own.count(next))
        Problem("{}: large blob page {} links to page {}, outside the blob", where, p, next);
    }
    return ok;
  }

  void CheckRecordIndex(TableReader& table, const TVODIndexDef& index, const std::string& name,
                        const TableRecords& records) {
    const std::string what = fmt::format("{}: index {}", name, platform::ansi_to_utf8(index.FName));
    TVODRecordKeyRef keyRef;
    // keyRef builds and compares this index's keys from the table's field definitions.
    keyRef.Assign(index, table.Fields());
    const size_t problemsBefore = FResult.Problems.size();

    std::vector<uint8_t> record(static_cast<size_t>(table.MemoryRecordSize()));
    std::vector<uint8_t> key(static_cast<size_t>(keyRef.ShortSize()));
    std::vector<uint8_t> previousKey(static_cast<size_t>(keyRef.FullSize()));
    std::vector<uint8_t> fullKey(previousKey.size());
    // How many entries refer to each record; it stops counting at 255 so a byte is enough, and
    // every record must end at 1.
    std::vector<uint8_t> seen(records.Count(), 0);  // entries per record, counted up to 255
    std::optional<TVODPageItemID> previous;
    size_t i = 0;
    const auto visit = [&](const uint8_t* entryKey, const uint8_t* reference) {
      const size_t entry = i++;
      const TVODPageItemID id = TVODPageItemID::Decode(reference);
      const int64_t at = records.Find(id);
      // An entry must name an address found on the record pages and a record that can be read.
      if (at < 0 || !table.ReadRecord(kReadSession, id, record.data())) {
        Problem("{}: entry {} refers to {}, where no record is", what, entry, Id(id));
        // Resetting previous keeps the next entry from being ordered against a record that does
        // not exist.
        previous.reset();
        return;
      }
      uint8_t& count = seen[static_cast<size_t>(at)];
      if (count < 255) ++count;
      keyRef.MakeShortKey(record.data(), key.data());
      // Keys whose bytes match pass at once; otherwise CompareShortKeys decides, so keys that
      // compare equal with different bytes also pass.
      if (std::memcmp(key.data(), entryKey, key.size()) != 0 &&
          keyRef.CompareShortKeys(key.data(), entryKey, keyRef.WholeKey()) != 0)
        Problem("{}: entry {} does not hold the key of its record {}", what, entry, Id(id));
      keyRef.MakeFullKey(record.data(), fullKey.data());
      if (previous) {
        const int order =
            keyRef.CompareFullKeys(previousKey.data(), fullKey.data(), keyRef.WholeKey());
        // Entries are ordered by full key and, for equal keys, by rising record address; equal
        // keys with a non-rising address are out of order.
        if (order > 0 || (order == 0 && *previous >= id))
          Problem("{}: entries {} and {} are out of order", what, entry - 1, entry);
        else if (order == 0 && (index.FUnique || index.FPrimary))
          Problem("{}: records {} and {} have the same key in a unique index", what,
                  Id(*previous), Id(id));
      }
      previous = id;
      // After the swap previousKey holds this entry's full key, and fullKey is a buffer to be
      // overwritten by the next entry.
      previousKey.swap(fullKey);
    };
    const bool ok = WalkTree(index.FRootPageNo, static_cast<uint16_t>(keyRef.ShortSize()),
                             TVODPageItemID::kStoredSize, what, visit);
    // Entries are counted even when their record is missing, so i can exceed the record count.
    if (i != records.Count()) Problem("{}: {} entries for {} records", what, i, records.Count());
    for (size_t r = 0; r < records.Count(); ++r)
      if (seen[r] != 1) Problem("{}: record {} has {} entries", what, Id(records.Ids[r]), int{seen[r]});

    // Same rule as for page indexes: the engine's check runs only on a tree that passed every
    // check here. Its exceptions fall to the index's Guard.
    if (ok && FResult.Problems.size() == problemsBefore) {
      // Separators are only seen by the tree's own integrity check.
      TVODBTreeRecordIndex tree(Pages(), table.Fields(), table);
      tree.OpenIndex(index);
      tree.CheckIntegrity(kReadSession);
    }
  }

  // Bit i of a bitmap is bit i % 8 of byte i / 8, lowest bit first: page 10 of a group is bit 2 of
  // byte 1.
  bool PFSBit(const uint8_t* data, int64_t i) { return (data[i / 8] >> (i % 8)) & 1; }

  // The PFS page of a group, read once while the group's pages are looked at in turn; null
  // when that page is no PFS page (its claim said so).
  const TVODPage* PFSOfGroup(int64_t group) {
    // Only one PFS page is held at a time; calls for the same group in a row reuse it.
    if (group != FPFSGroup) {
      FPFSGroup = group;
      FPFS = Pin(static_cast<int32_t>(group * Pages().FreeSpaceManager()->PFSPagesAddressed()));
      // A page that is not a PFS page was reported when it was claimed; this group's bits are not
      // checked.
      if (FPFS->PageType() != ptPFS) FPFS.reset();
    }
    return FPFS.get();
  }

  void CheckAllocation() {
    if (FPageCount == 0) return;
    const TVODDatabaseFreeSpaceManager& fsm = *Pages().FreeSpaceManager();
    // Pages per PFS page, so page p is bit p % span of the PFS page of group p / span.
    const int64_t span = fsm.PFSPagesAddressed();
    // Pages marked in use: each must be used by a structure.
    int64_t lastUsed = -1;
    for (int64_t group = 0; group * span < FPageCount; ++group) {
      const TVODPage* pfs = PFSOfGroup(group);
      if (!pfs) continue;
      // The last group may be partial: with FPageCount at 2.5 * span, group 2 checks only its
      // first half span.
      const int64_t end = std::min<int64_t>(span, FPageCount - group * span);
      for (int64_t i = 0; i < end; ++i) {
        // A zero byte means eight free pages; i jumps to the byte's last bit, and the loop's
        // increment starts the next byte. From i = 3, i becomes 7, then 8.
        if (pfs->Data()[i / 8] == 0) {
          i += 7 - i % 8;
          continue;
        }
        if (!PFSBit(pfs->Data(), i)) continue;
        const int64_t p = group * span + i;
        ++FResult.PagesInUse;
        // System pages, such as the map pages, do not count towards the last used page the header
        // keeps.
        if (!fsm.IsSystemPage(p)) lastUsed = p;
        if (OwnerOf(p) < 0) Problem("page {} is marked in use in the PFS, but nothing uses it", p);
      }
    }
    // Pages used by a structure: each must be marked in use.
    std::vector<std::pair<int32_t, int>> claimed(FOwnerOf.begin(), FOwnerOf.end());
    // Sorted by page number so that consecutive pages share one PFS page read.
    std::sort(claimed.begin(), claimed.end());
    for (const auto& [p, owner] : claimed) {
      const TVODPage* pfs = PFSOfGroup(p / span);
      if (pfs && !PFSBit(pfs->Data(), p % span))
        Problem("page {} of {} is marked free in the PFS", p, FOwners[static_cast<size_t>(owner)]);
    }
    // lastUsed stays -1 when no non-system page is marked in use.
    if (lastUsed != FDb->Header().LastUsedPageNo)
      Problem("the header's last used page is {}, the PFS says {}", FDb->Header().LastUsedPageNo,
              lastUsed);

    // An extent marked full must be: the allocator never looks into it again. Extents reaching
    // past the file's end are never full; one that is says the maps were made with other
    // extents than the header's.
    const int64_t extent = fsm.PageCountInExtent();
    const int64_t extents = fsm.EAMExtentsAddressed();
    const int64_t total = FDb->Header().TotalPageCount;
    for (int64_t group = 0; fsm.EAMPageOfGroup(group) < FPageCount; ++group) {
      auto eam = Pin(static_cast<int32_t>(fsm.EAMPageOfGroup(group)));
      if (eam->PageType() != ptEAM) continue;
      for (int64_t x = 0; x < extents; ++x) {
        const int64_t first = (group * extents + x) * extent;
        // Each extent takes two bits of the EAM page's data, four extents per byte: extent 5 is
        // bits 2 and 3 of byte 1. State 3 is full; state 2 is undefined.
        const int pair = (eam->Data()[x / 4] >> (2 * (x % 4))) & 3;
        if (pair == 2) Problem("extent {} has the undefined allocation state 2", first / extent);
        if (pair != 3) continue;
        // Measured against the header's TotalPageCount, not the clamped page count.
        if (first + extent > total) {
          Problem("extent {} is marked full in the EAM, but reaches past the file's {} pages",
                  first / extent, total);
          continue;
        }
        // Only pages the file holds are looked at; the first free page found ends the extent's
        // check with one problem.
        for (int64_t p = first; p < std::min(first + extent, int64_t{FPageCount}); ++p) {
          const TVODPage* pfs = PFSOfGroup(p / span);
          if (pfs && !PFSBit(pfs->Data(), p % span)) {
            Problem("extent {} is marked full in the EAM, but page {} is free", first / extent, p);
            break;
          }
        }
      }
    }
  }

  // The file to check; DatabaseReader is built from it in Run.
  std::string FPath;
  std::unique_ptr<DatabaseReader> FDb;
  // Filled by every part and moved out by Run at its end.
  CheckResult FResult;
  // Pages looked at: those the header counts that the file really holds.
  int32_t FPageCount = 0;
  // Kept per claimed page only, so that a huge sparse file costs what its structures reach.
  std::unordered_map<int32_t, int> FOwnerOf;
  // Owner texts by owner index; FOwnerOf refers to them by position.
  std::vector<std::string> FOwners;
  // The group FPFS belongs to, -1 before the first read.
  int64_t FPFSGroup = -1;
  std::unique_ptr<TVODPage> FPFS;
  std::vector<TVODTableListItem> FTables;
  // The largest object id in use, from the table list and each table's definitions.
  int32_t FMaxObjectID = 0;
};

}  // namespace

// Each call builds a new Checker, so no state is shared between checks.
CheckResult CheckDatabase(const std::string& path) {
  return Checker(path).Run();
}

}  // namespace vod::inspect
