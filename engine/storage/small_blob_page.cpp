/*
 * Parses a small-blob page into a list of entries with their offsets, then keeps that list and the
 * page bytes in step on every append and removal. The page data starts with a 16-bit entry count,
 * and entries follow from offset 2 with no gaps, each a header of TVODBlobEntryHeader::kSize bytes
 * and then DataSize data bytes. FEndOffset marks where the next entry goes. AddEntry and
 * RemoveEntry rewrite the stored count after each change.
 */
#include "engine/storage/small_blob_page.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

constexpr int32_t kEntriesOffset = 2;

}  // namespace

TVODSmallBlobPage::TVODSmallBlobPage(TVODPage& page) : LPage(page) {
  // Parsing happens at construction, so a damaged page raises before any entry is read.
  Parse();
}

void TVODSmallBlobPage::InitPage(TVODPage& page) {
  put_u16(page.Data(), 0);
  page.MarkDirty();
}

void TVODSmallBlobPage::Parse() {
  const uint8_t* data = LPage.Data();
  const int64_t dataSize = LPage.DataSize();
  const uint16_t count = get_u16(data);
  int64_t offset = kEntriesOffset;
  FEntries.clear();
  // The reservation is capped by how many headers could fit, so a damaged count cannot demand a
  // huge allocation.
  FEntries.reserve(std::min<std::size_t>(
      count, static_cast<std::size_t>(dataSize) / TVODBlobEntryHeader::kSize));
  for (uint16_t i = 0; i < count; ++i) {
    // Parsing stops at the first header or data that would run past the page data.
    if (offset + TVODBlobEntryHeader::kSize > dataSize) break;
    const TVODBlobEntryHeader header = TVODBlobEntryHeader::Decode(data + offset);
    if (header.DataSize < 0 || header.DataSize > dataSize - offset - TVODBlobEntryHeader::kSize)
      break;
    FEntries.push_back({header, static_cast<int32_t>(offset)});
    offset += TVODBlobEntryHeader::kSize + header.DataSize;
  }
  // Any early stop leaves fewer entries than the stored count: a count of 5 with only 3 entries
  // that fit raises 20162.
  if (FEntries.size() != count)
    RaiseVOD(20162, "Cannot read BLOB field value. Damaged blob page. PageNo=%d", LPage.PageNo());
  FEndOffset = static_cast<int32_t>(offset);
}

int TVODSmallBlobPage::FindEntry(uint16_t entryNo) const {
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Header.EntryNo == entryNo) return static_cast<int>(i);
  return -1;
}

TVODStoredBlob TVODSmallBlobPage::ReadEntry(int index) const {
  const Entry& entry = FEntries[static_cast<std::size_t>(index)];
  const uint8_t* bytes = LPage.Data() + entry.Offset + TVODBlobEntryHeader::kSize;
  return {entry.Header.NumBlocks, entry.Header.UncompressedSize,
          std::vector<uint8_t>(bytes, bytes + entry.Header.DataSize)};
}

uint16_t TVODSmallBlobPage::NewEntryNumber() const {
  // The search starts at the entry count: entries 0, 1 and 3 make 3 the first candidate; 3 is
  // taken, so 4 is answered.
  uint32_t candidate = static_cast<uint32_t>(FEntries.size());
  for (uint32_t tries = 0; tries <= 0xFFFF; ++tries) {
    // The scan climbs from the count and wraps to 0 after 0xFFFD. It gives up at once when it
    // starts at 0xFFFF, and otherwise after 0x10000 tries, and then raises 20172.
    if (candidate >= 0xFFFF) break;
    if (FindEntry(static_cast<uint16_t>(candidate)) < 0) return static_cast<uint16_t>(candidate);
    if (++candidate == 0xFFFE) candidate = 0;
  }
  RaiseVOD(20172, "Invalid blob field ID");
}

uint16_t TVODSmallBlobPage::AddEntry(int32_t numBlocks, int64_t uncompressedSize,
                                     std::span<const uint8_t> data) {
  const uint16_t entryNo = NewEntryNumber();
  const TVODBlobEntryHeader header{entryNo, numBlocks, static_cast<int64_t>(data.size()),
                                   uncompressedSize};
  LPage.MarkDirty();
  // The entry is written at FEndOffset with no bounds check; the caller has made sure it fits.
  uint8_t* at = LPage.Data() + FEndOffset;
  header.Encode(at);
  if (!data.empty()) std::memcpy(at + TVODBlobEntryHeader::kSize, data.data(), data.size());
  FEntries.push_back({header, FEndOffset});
  FEndOffset += TVODBlobEntryHeader::kSize + static_cast<int32_t>(data.size());
  // The stored count is rewritten only after the entry bytes are in place.
  put_u16(LPage.Data(), static_cast<uint16_t>(FEntries.size()));
  return entryNo;
}

void TVODSmallBlobPage::RemoveEntry(int index) {
  const Entry removed = FEntries[static_cast<std::size_t>(index)];
  const int32_t size = TVODBlobEntryHeader::kSize + static_cast<int32_t>(removed.Header.DataSize);
  uint8_t* data = LPage.Data();
  LPage.MarkDirty();
  // The tail from the removed entry's end up to FEndOffset moves down over it: an entry at 2 of
  // size 30, with the end at 100, moves 68 bytes from 32 to 2.
  std::memmove(data + removed.Offset, data + removed.Offset + size,
               static_cast<std::size_t>(FEndOffset - removed.Offset - size));
  FEntries.erase(FEntries.begin() + index);
  // Entries after the removed one keep their order and numbers; only their offsets drop by the
  // removed size.
  for (std::size_t i = static_cast<std::size_t>(index); i < FEntries.size(); ++i)
    FEntries[i].Offset -= size;
  FEndOffset -= size;
  put_u16(data, static_cast<uint16_t>(FEntries.size()));
}

}  // namespace vod
