/*
 * Supplies the record source that record-index trees read through, and turns a fuzz input into a
 * database file and back. open_btree_image reads the header fields, has a fresh file hand out one
 * index page per input page, writes the input's bytes straight into those pages, then closes and
 * reopens the file. encode_btree_image walks a file's pages in page number order, skips the system
 * pages and appends each one to a header. SyntheticTable derives every record from its id alone,
 * so reading any id always yields a record.
 */
#include "fuzz/btree_image.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/free_space_manager.h"
#include "engine/table/record_buffer.h"

namespace fuzz_support {

using namespace vod;

namespace {

// 200 records at 20 to a page fill pages 1 to 10.
constexpr int kRecordCount = 200;
constexpr uint16_t kRecordsPerPage = 20;

constexpr int kHeaderKind = 0;
constexpr int kHeaderPageSize = 1;
constexpr int kHeaderRoot = 2;
constexpr int kHeaderSeed = 4;

// The field is zero-filled before the copy, and at most room - 1 bytes are copied, so the stored
// text always ends with a zero byte; a longer text is cut.
void put_text(const TVODFieldDef& field, uint8_t* record, const std::string& text) {
  uint8_t* at = record + field.MemoryOffset();
  const auto room = static_cast<size_t>(field.MemoryDataSize());
  std::memset(at, 0, room);
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));
}

}  // namespace

// Offsets are recalculated after both fields exist, before RecordOf places values by MemoryOffset.
// Column B keeps 6 characters of its key.
SyntheticTable::SyntheticTable() {
  TVODFieldDef* a = fields_.AddCreated();
  a->FName = "A";
  a->SetFieldDefDataType(aftInteger, 0);
  TVODFieldDef* b = fields_.AddCreated();
  b->FName = "B";
  b->SetFieldDefDataType(aftString, 24);
  fields_.RecalcFieldOffsets();
  index_.FName = "I_AB";
  index_.FObjectID = 7;
  index_.FIndexColumns = {{"A", false, false, kDefaultMaxIndexedSize}, {"B", true, true, 6}};
}

std::vector<uint8_t> SyntheticTable::RecordOf(const TVODPageItemID& id) const {
  std::vector<uint8_t> record = NewMemoryRecord(fields_);
  // For id {1, 0}, h is 2654435761: h % 11 is 10, so A is set to (331804470 % 9) - 4 = -1. h % 7
  // is 5, so B is set; (h >> 5) % 4 is 1, which picks "Dossie". The next character is 'a' + 4 =
  // 'e' and three 'r' follow, giving "Dossieerrr". A always lies in -4..4.
  const uint32_t h = (static_cast<uint32_t>(id.PageNo) * 2654435761u) ^ (id.PageItemNo * 40503u);
  // When h % 11 or h % 7 is 0, the field is not marked non-NULL.
  if (h % 11 != 0) {
    put_i32(record.data() + fields_.GetFieldDef(0)->MemoryOffset(),
            static_cast<int32_t>((h >> 3) % 9) - 4);
    SetFieldNull(record.data(), 0, false);
  }
  if (h % 7 != 0) {
    // Most texts share the 6 characters the keys keep, and differ in case or after them.
    std::string text = (h >> 5) % 4 ? "Dossie" : "dos";
    text += static_cast<char>(((h >> 8) % 2 ? 'a' : 'A') + (h >> 9) % 5);
    text += std::string((h >> 12) % 4, 'r');
    put_text(*fields_.GetFieldDef(1), record.data(), text);
    SetFieldNull(record.data(), 1, false);
  }
  return record;
}

// The session is ignored, and the answer is always true. The caller's buffer must hold a whole
// memory record.
bool SyntheticTable::ReadRecord(int32_t, const TVODPageItemID& id, uint8_t* record) {
  const std::vector<uint8_t> made = RecordOf(id);
  std::memcpy(record, made.data(), made.size());
  return true;
}

void SyntheticTable::ForEachRecord(
    int32_t, const std::function<void(const TVODPageItemID&, const uint8_t*)>& visit) {
  for (int i = 0; i < kRecordCount; ++i) {
    const TVODPageItemID id{1 + i / kRecordsPerPage, static_cast<uint16_t>(i % kRecordsPerPage)};
    // The record's bytes live only until the end of this statement, so visit must copy what it
    // keeps.
    visit(id, RecordOf(id).data());
  }
}

std::unique_ptr<BTreeImage> open_btree_image(const uint8_t* data, std::size_t size,
                                             const std::string& path) {
  if (size < kBTreeImageHeaderSize) return nullptr;
  auto image = std::make_unique<BTreeImage>();
  BTreeImageHeader& h = image->Header;
  // Both bytes are taken modulo 3, so any byte value gives a kind and a page size of 256, 512 or
  // 1024.
  h.Kind = static_cast<TreeKind>(data[kHeaderKind] % 3);
  h.PageSizeCode = data[kHeaderPageSize] % 3;
  h.RootPageNo = get_u16(data + kHeaderRoot);
  h.Seed = get_u32(data + kHeaderSeed);
  const std::size_t pageSize = h.PageSize();
  // The page count is rounded up and capped at kMaxTreePages. With 608 bytes and 256-byte pages,
  // (600 + 255) / 256 gives 3 pages, and the last one holds 88 input bytes followed by zeros.
  const std::size_t pageCount = std::min<std::size_t>(
      kMaxTreePages, (size - kBTreeImageHeaderSize + pageSize - 1) / pageSize);

  image->Pages = std::make_unique<TVODDiskPageManager>();
  TVODDiskPageManager& pages = *image->Pages;
  pages.CreateAndOpenDatabase(path, "", 8, h.PageSize());
  std::vector<int32_t> numbers;
  for (std::size_t i = 0; i < pageCount; ++i)
    numbers.push_back(pages.PinNewPage(kTreeSession, ptTableIndex)->PageNo());
  // The pinned pages are applied first, so they exist in the file before their bytes are
  // overwritten.
  pages.ApplyChanges(kTreeSession);
  // The input's bytes go to the file as they are (freed states included), past the cache.
  std::vector<uint8_t> page(pageSize);
  for (std::size_t i = 0; i < pageCount; ++i) {
    const std::size_t at = kBTreeImageHeaderSize + i * pageSize;
    const std::size_t n = std::min(pageSize, size - at);
    std::fill(page.begin(), page.end(), 0);
    std::memcpy(page.data(), data + at, n);
    pages.WritePageRegion(page.data(), numbers[i], static_cast<uint32_t>(pageSize), 0);
  }
  // Closing and reopening means the tree code reads these pages from the written file rather than
  // from anything the manager kept of them before the raw writes.
  pages.CloseDatabase();
  bool multiUser = false, repairNeeded = false, readOnly = false;
  pages.OpenDatabase(path, "", multiUser, true, repairNeeded, readOnly);
  return image;
}

std::vector<uint8_t> encode_btree_image(const BTreeImageHeader& header,
                                        TVODDiskPageManager& pages) {
  std::vector<uint8_t> out(kBTreeImageHeaderSize);
  out[kHeaderKind] = static_cast<uint8_t>(header.Kind);
  out[kHeaderPageSize] = header.PageSizeCode;
  put_u16(out.data() + kHeaderRoot, header.RootPageNo);
  put_u32(out.data() + kHeaderSeed, header.Seed);
  const TVODDatabaseFreeSpaceManager& fsm = *pages.FreeSpaceManager();
  std::vector<uint8_t> page(pages.PageSize());
  int kept = 0;
  // Only non-system pages are kept, in ascending order and at most kMaxTreePages of them. That is
  // the order in which open_btree_image hands the pages back out.
  for (int32_t p = 0; p < pages.PageCount() && kept < kMaxTreePages; ++p) {
    if (fsm.IsSystemPage(p)) continue;
    pages.ReadPageRegion(page.data(), p, pages.PageSize(), 0);
    out.insert(out.end(), page.begin(), page.end());
    ++kept;
  }
  return out;
}

}  // namespace fuzz_support
