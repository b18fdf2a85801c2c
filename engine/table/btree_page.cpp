/*
 * Reads and edits the fixed B-tree header and the packed entry array of one pinned index page. The
 * constructor validates the header against the tree layout before any entry is addressed.
 * InitHeader formats a fresh page. The entry helpers shift bytes and then update the count. Of
 * these methods only InitHeader marks the page dirty; after using the other setters and entry
 * edits, callers must call MarkDirty.
 */
#include "engine/table/btree_page.h"

#include <cstring>
#include <utility>

#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

constexpr int kIsRoot = TVODBTreeHeader::kIsRootOffset;
constexpr int kIsLeaf = TVODBTreeHeader::kIsLeafOffset;
constexpr int kLeftPageNo = TVODBTreeHeader::kLeftPageNoOffset;
constexpr int kRightPageNo = TVODBTreeHeader::kRightPageNoOffset;
constexpr int kHasKeys = TVODBTreeHeader::kHasKeysOffset;
constexpr int kHasSuffixes = TVODBTreeHeader::kHasSuffixesOffset;
constexpr int kKeyPrefixSize = TVODBTreeHeader::kKeyPrefixSizeOffset;
constexpr int kEntryCount = TVODBTreeHeader::kEntryCountOffset;
constexpr int kPagePrefixSize = TVODBTreeHeader::kPagePrefixSizeOffset;

}  // namespace

TVODBTreePage::TVODBTreePage(PagePin pin, const TVODBTreeLayout& layout)
    : FPin(std::move(pin)), FLayout(layout) {
  CheckHeader();
}

// A page that does not look like one of this tree's pages is refused before any entry is
// touched: its counts would address bytes outside the page.
void TVODBTreePage::CheckHeader() const {
  const uint8_t* d = Data();
  // Capacity depends on the IsLeaf byte, so the count is checked against the page kind as stored.
  const bool ok = get_u16(d + kKeyPrefixSize) == FLayout.KeySize && d[kHasSuffixes] == 0 &&
                  get_u16(d + kPagePrefixSize) == 0 && EntryCount() <= Capacity();
  // The entry number -1 stands for the header, not any entry.
  if (!ok) RaiseVOD(20028, "Index integrity error. PageNo=%d EntryNo=%d", PageNo(), -1);
}

void TVODBTreePage::InitHeader(TVODPage& page, const TVODBTreeLayout& layout, bool root, bool leaf) {
  uint8_t* d = page.Data();
  // A zeroed header gives count 0, HasSuffixes 0 and PagePrefixSize 0, which CheckHeader requires.
  std::memset(d, 0, kBTreeHeaderSize);
  d[kIsRoot] = root ? 1 : 0;
  d[kIsLeaf] = leaf ? 1 : 0;
  put_i32(d + kLeftPageNo, -1);
  put_i32(d + kRightPageNo, -1);
  d[kHasKeys] = 1;
  put_u16(d + kKeyPrefixSize, layout.KeySize);
  page.MarkDirty();
}

int32_t TVODBTreePage::LeftPageNo() const { return get_i32(Data() + kLeftPageNo); }
void TVODBTreePage::SetLeftPageNo(int32_t v) { put_i32(Data() + kLeftPageNo, v); }
int32_t TVODBTreePage::RightPageNo() const { return get_i32(Data() + kRightPageNo); }
void TVODBTreePage::SetRightPageNo(int32_t v) { put_i32(Data() + kRightPageNo, v); }
int TVODBTreePage::EntryCount() const { return get_u16(Data() + kEntryCount); }
void TVODBTreePage::SetEntryCount(int v) { put_u16(Data() + kEntryCount, static_cast<uint16_t>(v)); }

bool TVODBTreePage::IsUnderHalfFull() const {
  // With PageDataSize 4096 the entry area is 4078 bytes and half of it is 2039; with 10-byte
  // entries, 203 entries (2030 bytes) are under half, and 204 (2040 bytes) are not.
  return EntryCount() * EntrySize() < (FLayout.PageDataSize - kBTreeHeaderSize) / 2;
}

int32_t TVODBTreePage::ChildPageNo(int i) const { return get_i32(Reference(i)); }
void TVODBTreePage::SetChildPageNo(int i, int32_t pageNo) { put_i32(Reference(i), pageNo); }

void TVODBTreePage::InsertEntry(int pos, const uint8_t* key, const uint8_t* reference) {
  const int count = EntryCount();
  const int size = EntrySize();
  uint8_t* at = Entry(pos);
  // The regions overlap, so memmove is used; pos == count moves nothing and appends.
  std::memmove(at + size, at, static_cast<size_t>((count - pos) * size));
  std::memcpy(at, key, KeySize());
  std::memcpy(at + KeySize(), reference, ReferenceSize());
  SetEntryCount(count + 1);
}

void TVODBTreePage::RemoveEntry(int pos) {
  const int count = EntryCount();
  const int size = EntrySize();
  uint8_t* at = Entry(pos);
  // The entries after pos slide down one slot over the removed one.
  std::memmove(at, at + size, static_cast<size_t>((count - pos - 1) * size));
  SetEntryCount(count - 1);
}

void TVODBTreePage::AppendEntries(const uint8_t* entries, int count) {
  const int have = EntryCount();
  // The caller must ensure room; the new entries are written after the existing ones.
  std::memcpy(Entry(have), entries, static_cast<size_t>(count * EntrySize()));
  SetEntryCount(have + count);
}

void TVODBTreePage::PrependEntries(const uint8_t* entries, int count) {
  const int have = EntryCount();
  const size_t bytes = static_cast<size_t>(count * EntrySize());
  // The existing entries must move up by count before the new ones overwrite the front.
  std::memmove(Entry(count), Entry(0), static_cast<size_t>(have * EntrySize()));
  std::memcpy(Entry(0), entries, bytes);
  SetEntryCount(have + count);
}

}  // namespace vod
