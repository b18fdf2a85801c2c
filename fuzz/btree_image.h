// The input of the B-tree page fuzz target, shared with the seed maker: a few index pages of
// one tree, written into a fresh database file so that the tree code reads them through the
// real page manager. Page i of the input lands on the i-th page the file hands out, in order,
// so a tree dumped from a fresh file reads back with its own page numbers.
//
//   offset  size  meaning
//        0     1  tree kind (TreeKind, modulo 3)
//        1     1  page size: 256 << (byte % 3)
//        2     2  root page number, little-endian
//        4     4  seed of the operations the target runs on the tree
//        8        the pages, whole (page header included); a short last page is zero-filled
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/table/field_def.h"
#include "engine/table/index_def.h"
#include "engine/table/index_record_source.h"

namespace fuzz_support {

enum class TreeKind : uint8_t { RecordPageIndex = 0, BlobPageIndex = 1, RecordIndex = 2 };

inline constexpr std::size_t kBTreeImageHeaderSize = 8;
// Enough for three levels of small pages.
inline constexpr int kMaxTreePages = 64;
inline constexpr int32_t kTreeSession = 0;

struct BTreeImageHeader {
  TreeKind Kind = TreeKind::RecordPageIndex;
  uint8_t PageSizeCode = 0;
  uint16_t RootPageNo = 0;
  uint32_t Seed = 0;

  uint16_t PageSize() const { return static_cast<uint16_t>(256u << (PageSizeCode % 3)); }
};

// The table record-index trees index: A integer, B string(24) with its keys cut to 6
// characters (so that equal short keys are settled through the records), index (A, B DESC
// NO_CASE). Every record id stands for one record made from the id, so any tree, however
// damaged, has records behind its entries.
class SyntheticTable : public vod::TVODIndexRecordSource {
 public:
  SyntheticTable();
  const vod::TVODFieldDefs& Fields() const { return fields_; }
  const vod::TVODIndexDef& Index() const { return index_; }
  std::vector<uint8_t> RecordOf(const vod::TVODPageItemID& id) const;

  bool ReadRecord(int32_t sessionID, const vod::TVODPageItemID& id, uint8_t* record) override;
  // The table's 200 records, 20 to a page from page 1: what a new index is filled from.
  void ForEachRecord(int32_t sessionID,
                     const std::function<void(const vod::TVODPageItemID& id,
                                              const uint8_t* record)>& visit) override;

 private:
  vod::TVODFieldDefs fields_;
  vod::TVODIndexDef index_;
};

// The header and the pages of an input opened as a database file at path (replaced);
// nullptr when the input is too short to hold a header.
struct BTreeImage {
  BTreeImageHeader Header;
  std::unique_ptr<vod::TVODDiskPageManager> Pages;
};
std::unique_ptr<BTreeImage> open_btree_image(const uint8_t* data, std::size_t size,
                                             const std::string& path);

// The input for a tree built in a file of pages: header, then every page but the map pages.
std::vector<uint8_t> encode_btree_image(const BTreeImageHeader& header,
                                        vod::TVODDiskPageManager& pages);

}  // namespace fuzz_support
