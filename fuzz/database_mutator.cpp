/*
 * Makes structure-aware mutations of database files. FileLayout::parse finds the page size and
 * where the pages start, mutate_database picks one kind of change from that layout, and
 * cross_databases copies runs of pages between two files with equal page sizes. A field is a
 * little-endian integer of a given width at an offset from some base, and edge_value chooses its
 * new value.
 */
#include "fuzz/database_mutator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/byte_io.h"
#include "engine/storage/database_header.h"
#include "engine/storage/page.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/table/btree_page.h"
#include "fuzz/database_image.h"

namespace fuzz_support {

using namespace vod;

namespace {

using H = TVODDBHeader;
using P = TVODDiskPageHeader;
using B = TVODBTreeHeader;

// Offset is counted from whatever base the caller passes: the file start, a page start or the page
// data. Size is a width from 1 to 8 bytes.
struct Field {
  std::size_t Offset;
  int Size;
};

// The prologue's fields a damaged file may carry wrong, the version apart.
constexpr Field kHeaderFields[] = {
    {H::kHeaderSizeOffset, 2},
    {H::kPageSizeOffset, 2},
    {H::kPageCountInExtentOffset, 2},
    {H::kTotalPageCountOffset, 4},
    {H::kLastUsedPageNoOffset, 4},
    {H::kStateOffset, 4},
    {H::kWriteChangesStateOffset, 1},
    {H::kEncryptedOffset, 1},
    {H::kSize + TVODCryptoHeader::kCryptoHeaderSizeOffset, 2},
    {H::kSize + TVODCryptoHeader::kCryptoAlgorithmOffset, 1},
    {H::kSize + TVODCryptoHeader::kSize + TVODLockedBytes::kLockedByteSizeOffset, 2},
};

// The record id is mutated as two parts: 4 bytes at its offset and 2 bytes at 4 past it.
constexpr Field kPageHeaderFields[] = {
    {P::kSignatureOffset, 4},    {P::kStateOffset, 4},    {P::kPageTypeOffset, 2},
    {P::kNextPageNoOffset, 4},   {P::kCRC32Offset, 4},    {P::kCRCTypeOffset, 1},
    {P::kCipherypeOffset, 1},    {P::kObjectIDOffset, 4}, {P::kRecordIDOffset, 4},
    {P::kRecordIDOffset + 4, 2}, {P::kReservedOffset, 4},
};

// Offsets inside the page data.
constexpr Field kBTreeFields[] = {
    {B::kIsRootOffset, 1},      {B::kIsLeafOffset, 1},         {B::kLeftPageNoOffset, 4},
    {B::kRightPageNoOffset, 4}, {B::kHasSuffixesOffset, 1},    {B::kKeyPrefixSizeOffset, 2},
    {B::kEntryCountOffset, 2},  {B::kPagePrefixSizeOffset, 2},
};
constexpr Field kInternalFileFields[] = {
    {kInternalFileHeaderSizeOffset, 1},
    {kInternalFileStoredSizeOffset, 4},
    {kInternalFileContentSizeOffset, 4},
    {kInternalFileAlgorithmOffset, 1},
};

// Little-endian: the bytes 0x34 0x12 with size 2 read as 0x1234.
uint64_t read_field(const uint8_t* at, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Only the low size bytes of v are written, so any higher bits are dropped.
void write_field(uint8_t* at, int size, uint64_t v) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An edge value for a field holding old: the ends of its range, zero, one, minus one, page
// numbers just inside and outside the file, small steps from the old value, anything.
uint64_t edge_value(uint64_t old, int size, std::size_t pageCount, std::minstd_rand& rng) {
  const int bits = 8 * size;
  // A 64-bit field is handled apart, because shifting by 64 is undefined. For size 2 the mask is
  // 0xFFFF, signedMax is 0x7FFF, and signedMax + 1 is 0x8000, the most negative value.
  const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  const uint64_t signedMax = mask >> 1;
  switch (rng() % 12) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return mask;  // -1
    case 3:
      return signedMax;
    case 4:
      return signedMax + 1;
    case 5:
      return pageCount;
    case 6:
      return pageCount ? pageCount - 1 : 0;
    case 7:
      return rng() % std::max<std::size_t>(pageCount, 1);
    case 8:
      // Steps wrap within the field's width: old 0 with case 9 gives mask.
      return (old + 1) & mask;
    case 9:
      return (old - 1) & mask;
    case 10:
      return (old * 2) & mask;
    default:
      return (static_cast<uint64_t>(rng()) << 32 | rng()) & mask;
  }
}

void mutate_field(uint8_t* base, const Field& f, std::size_t pageCount, std::minstd_rand& rng) {
  uint8_t* at = base + f.Offset;
  write_field(at, f.Size, edge_value(read_field(at, f.Size), f.Size, pageCount, rng));
}

void mutate_version(std::vector<uint8_t>& file, std::minstd_rand& rng) {
  constexpr double kVersions[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  0.0,
                                  -1.0,
                                  2.98,
                                  kFirstCurrentFormatVersion,
                                  5.5,
                                  kDatabaseVersion,
                                  99.0,
                                  1e300,
                                  std::numeric_limits<double>::denorm_min()};
  // The version is a double; besides real version numbers, the list holds NaN, both infinities,
  // zero, a negative value, a huge value and the smallest denormal.
  put_f64(file.data() + H::kVersionOffset, kVersions[rng() % std::size(kVersions)]);
}

// A four-byte value of the page data that reads as a page number of the file is sent to
// another page, or nowhere.
bool mutate_link(uint8_t* data, std::size_t dataSize, std::size_t pageCount,
                 std::minstd_rand& rng) {
  std::vector<std::size_t> links;
  // Every byte offset is tried, not only aligned ones. Page 0 is excluded, and -1 is accepted as
  // "no page".
  for (std::size_t at = 0; at + 4 <= dataSize; ++at) {
    const int32_t v = get_i32(data + at);
    if (v >= -1 && v < static_cast<int64_t>(pageCount) && v != 0) links.push_back(at);
  }
  // Returning false lets the caller choose another mutation when the data holds no page numbers.
  if (links.empty()) return false;
  uint8_t* at = data + links[rng() % links.size()];
  put_i32(at, static_cast<int32_t>(edge_value(get_u32(at), 4, pageCount, rng)));
  return true;
}

void mutate_page_field(std::vector<uint8_t>& file, const FileLayout& layout,
                       std::minstd_rand& rng) {
  uint8_t* page = file.data() + layout.page_offset(rng() % layout.PageCount);
  const Field& f = kPageHeaderFields[rng() % std::size(kPageHeaderFields)];
  if (f.Offset == P::kPageTypeOffset && rng() % 2) {
    // Half the time the page type is set to a value from 0 to one past ptTableIndex, and the state
    // is set to kFreedPageState or one of the three values below it; otherwise the field gets a
    // generic edge value.
    put_u16(page + f.Offset, static_cast<uint16_t>(rng() % (ptTableIndex + 2)));
  } else if (f.Offset == P::kStateOffset && rng() % 2) {
    put_i32(page + f.Offset, kFreedPageState - static_cast<int32_t>(rng() % 4));
  } else {
    mutate_field(page, f, layout.PageCount, rng);
  }
}

// Fields of the structure the page's type says it holds.
void mutate_page_structure(std::vector<uint8_t>& file, const FileLayout& layout,
                           std::minstd_rand& rng) {
  uint8_t* page = file.data() + layout.page_offset(rng() % layout.PageCount);
  uint8_t* data = page + P::kSize;
  const std::size_t dataSize = layout.PageSize - P::kSize;
  const uint16_t type = get_u16(page + P::kPageTypeOffset);
  // A page's structure fields are mutated only when its data is large enough to hold that header.
  // Each structured branch is taken half the time.
  if (type == ptTableIndex && dataSize >= static_cast<std::size_t>(kBTreeHeaderSize) && rng() % 2) {
    mutate_field(data, kBTreeFields[rng() % std::size(kBTreeFields)], layout.PageCount, rng);
  } else if (type >= ptFileSystemDirectory && type <= ptTableMostUpdated &&
             dataSize >= static_cast<std::size_t>(kInternalFileHeaderSize) && rng() % 2) {
    mutate_field(data, kInternalFileFields[rng() % std::size(kInternalFileFields)],
                 layout.PageCount, rng);
  } else if (!mutate_link(data, dataSize, layout.PageCount, rng)) {
    // The fallback picks its own random page, which is usually not this one.
    mutate_page_field(file, layout, rng);
  }
}

void mutate_whole_pages(std::vector<uint8_t>& file, const FileLayout& layout,
                        std::minstd_rand& rng) {
  // a and b may be the same page; memmove keeps the copy correct when the regions are the same.
  const std::size_t a = rng() % layout.PageCount, b = rng() % layout.PageCount;
  uint8_t* pa = file.data() + layout.page_offset(a);
  uint8_t* pb = file.data() + layout.page_offset(b);
  switch (rng() % 6) {
    case 0:
      std::memmove(pb, pa, layout.PageSize);
      break;
    case 1:
      std::swap_ranges(pa, pa + layout.PageSize, pb);
      break;
    case 2:
      std::memset(pa, 0, layout.PageSize);
      break;
    case 3:
      put_i32(pa + P::kStateOffset, kFreedPageState);
      break;
    case 4: {
      // Cut: at a page boundary, or inside a page.
      std::size_t end = layout.page_offset(a);
      if (rng() % 2) end += rng() % layout.PageSize;
      file.resize(end);
      break;
    }
    default:
      if (file.size() + layout.PageSize <= kMaxImageSize) {
        // The page is copied out first, because inserting may reallocate file and invalidate pa.
        std::vector<uint8_t> copy(pa, pa + layout.PageSize);
        file.insert(file.end(), copy.begin(), copy.end());
      }
  }
}

void mutate_page_bytes(std::vector<uint8_t>& file, const FileLayout& layout, std::minstd_rand& rng,
                       ByteMutator bytes) {
  uint8_t* page = file.data() + layout.page_offset(rng() % layout.PageCount);
  // The page keeps its size: a shorter result leaves the page's last bytes as they were.
  std::vector<uint8_t> copy(page, page + layout.PageSize);
  // maxSize equals the page size, so the byte mutator can never grow the page.
  const std::size_t n = bytes(copy.data(), copy.size(), copy.size());
  std::memcpy(page, copy.data(), std::min<std::size_t>(n, layout.PageSize));
}

}  // namespace

bool FileLayout::parse(const std::vector<uint8_t>& file) {
  // The pages begin after the fixed header, the crypto header, the locked bytes with their stored
  // length, and the last object id.
  constexpr std::size_t kLockedAt = H::kSize + TVODCryptoHeader::kSize;
  if (file.size() < kLockedAt + TVODLockedBytes::kSize ||
      std::memcmp(file.data(), kDatabaseSignature, kDatabaseSignatureSize) != 0)
    return false;
  PageSize = get_u16(file.data() + H::kPageSizeOffset);
  const uint16_t lockedSize = get_u16(file.data() + kLockedAt);
  FirstPage = kLockedAt + lockedSize + kLastObjectIDSize;
  if (PageSize <= P::kSize || FirstPage >= file.size()) return false;
  // A trailing partial page is ignored. With 1000 bytes after FirstPage and 256-byte pages,
  // PageCount is 3 and the last 232 bytes are not counted.
  PageCount = (file.size() - FirstPage) / PageSize;
  return PageCount > 0;
}

bool mutate_database(std::vector<uint8_t>& file, std::minstd_rand& rng, ByteMutator bytes) {
  FileLayout layout;
  if (!layout.parse(file)) return false;
  // Of eight equal cases, the prologue fields, the last object id, the page header fields and
  // whole-page changes each get one. Page structures and byte-level mutation each get two.
  switch (rng() % 8) {
    case 0:
      // Only a quarter of the prologue mutations touch the version, since it is excluded from
      // kHeaderFields.
      if (rng() % 4 == 0)
        mutate_version(file, rng);
      else
        mutate_field(file.data(), kHeaderFields[rng() % std::size(kHeaderFields)], layout.PageCount,
                     rng);
      break;
    case 1: {
      // The last object id, just before the first page.
      const Field lastObjectID{layout.FirstPage - kLastObjectIDSize, kLastObjectIDSize};
      mutate_field(file.data(), lastObjectID, layout.PageCount, rng);
      break;
    }
    case 2:
      mutate_page_field(file, layout, rng);
      break;
    case 3:
    case 4:
      mutate_page_structure(file, layout, rng);
      break;
    case 5:
      mutate_whole_pages(file, layout, rng);
      break;
    default:
      mutate_page_bytes(file, layout, rng, bytes);
  }
  // true whenever the layout parsed, even if the new value equals the old one.
  return true;
}

bool cross_databases(std::vector<uint8_t>& file, const std::vector<uint8_t>& donor,
                     std::minstd_rand& rng) {
  FileLayout a, b;
  if (!a.parse(file) || !b.parse(donor) || a.PageSize != b.PageSize) return false;
  // One to four consecutive pages are copied, stopping at the end of either file. At least one
  // page is always copied, because from and to both lie inside their files.
  const std::size_t count = 1 + rng() % 4;
  const std::size_t from = rng() % b.PageCount, to = rng() % a.PageCount;
  for (std::size_t i = 0; i < count && from + i < b.PageCount && to + i < a.PageCount; ++i)
    std::memcpy(file.data() + a.page_offset(to + i), donor.data() + b.page_offset(from + i),
                a.PageSize);
  return true;
}

}  // namespace fuzz_support
