// One loaded index page: the 18-byte B-tree header after the page header, then packed entries
// of key + reference. Node entries carry a child page number (4 bytes), leaf entries the tree's
// leaf reference (a 6-byte record id, or a 2-byte count for page indexes).
#pragma once

#include <cstdint>

#include "engine/storage/page_manager.h"

namespace vod {

// The B-tree header at the start of an index page's data, little-endian and packed:
//
//   offset  size  field          meaning
//        0     1  IsRoot         0 or 1
//        1     1  IsLeaf         0 or 1
//        2     4  LeftPageNo     left neighbour on the same level, -1 for none
//        6     4  RightPageNo    right neighbour on the same level, -1 for none
//       10     1  HasKeys
//       11     1  HasSuffixes    always 0
//       12     2  KeyPrefixSize  the tree's key size
//       14     2  EntryCount
//       16     2  PagePrefixSize always 0
//       18        entries
struct TVODBTreeHeader {
  static constexpr int kIsRootOffset = 0;
  static constexpr int kIsLeafOffset = kIsRootOffset + 1;
  static constexpr int kLeftPageNoOffset = kIsLeafOffset + 1;
  static constexpr int kRightPageNoOffset = kLeftPageNoOffset + 4;
  static constexpr int kHasKeysOffset = kRightPageNoOffset + 4;
  static constexpr int kHasSuffixesOffset = kHasKeysOffset + 1;
  static constexpr int kKeyPrefixSizeOffset = kHasSuffixesOffset + 1;
  static constexpr int kEntryCountOffset = kKeyPrefixSizeOffset + 2;
  static constexpr int kPagePrefixSizeOffset = kEntryCountOffset + 2;
  static constexpr int kSize = kPagePrefixSizeOffset + 2;
};
constexpr int kBTreeHeaderSize = TVODBTreeHeader::kSize;
static_assert(kBTreeHeaderSize == 18);
constexpr uint16_t kNodeReferenceSize = 4;

// The geometry every page of one tree shares.
struct TVODBTreeLayout {
  uint16_t KeySize = 0;
  uint16_t LeafReferenceSize = 0;
  uint16_t PageDataSize = 0;

  uint16_t EntrySize(bool leaf) const {
    return static_cast<uint16_t>(KeySize + (leaf ? LeafReferenceSize : kNodeReferenceSize));
  }
  // Entries a page holds: floor((PageDataSize - 18) / EntrySize).
  int Capacity(bool leaf) const { return (PageDataSize - kBTreeHeaderSize) / EntrySize(leaf); }
};

class TVODBTreePage {
 public:
  // Takes over a pinned page and checks that its header describes a page of this tree: a key
  // prefix of the tree's key size, no page prefix, no suffixes and no more entries than fit.
  TVODBTreePage(PagePin pin, const TVODBTreeLayout& layout);
  TVODBTreePage(TVODBTreePage&&) noexcept = default;
  TVODBTreePage& operator=(TVODBTreePage&&) noexcept = default;

  // Writes the header of an empty page of this tree.
  static void InitHeader(TVODPage& page, const TVODBTreeLayout& layout, bool root, bool leaf);

  int32_t PageNo() const { return FPin->PageNo(); }
  bool IsRoot() const { return Data()[TVODBTreeHeader::kIsRootOffset] != 0; }
  void SetIsRoot(bool v) { Data()[TVODBTreeHeader::kIsRootOffset] = v ? 1 : 0; }
  bool IsLeaf() const { return Data()[TVODBTreeHeader::kIsLeafOffset] != 0; }
  // Changes the page kind; the entry count is kept (callers rewrite the entries).
  void SetIsLeaf(bool v) { Data()[TVODBTreeHeader::kIsLeafOffset] = v ? 1 : 0; }
  int32_t LeftPageNo() const;
  void SetLeftPageNo(int32_t v);
  int32_t RightPageNo() const;
  void SetRightPageNo(int32_t v);
  int EntryCount() const;
  void SetEntryCount(int v);

  uint16_t KeySize() const { return FLayout.KeySize; }
  uint16_t EntrySize() const { return FLayout.EntrySize(IsLeaf()); }
  uint16_t ReferenceSize() const { return IsLeaf() ? FLayout.LeafReferenceSize : kNodeReferenceSize; }
  int Capacity() const { return FLayout.Capacity(IsLeaf()); }
  bool IsFull() const { return EntryCount() >= Capacity(); }
  // Less than half of the entry area used.
  bool IsUnderHalfFull() const;

  const uint8_t* Entry(int i) const { return Data() + kBTreeHeaderSize + i * EntrySize(); }
  uint8_t* Entry(int i) { return Data() + kBTreeHeaderSize + i * EntrySize(); }
  const uint8_t* Key(int i) const { return Entry(i); }
  uint8_t* Key(int i) { return Entry(i); }
  const uint8_t* Reference(int i) const { return Entry(i) + KeySize(); }
  uint8_t* Reference(int i) { return Entry(i) + KeySize(); }
  // Node pages: the child of entry i.
  int32_t ChildPageNo(int i) const;
  void SetChildPageNo(int i, int32_t pageNo);

  // Puts an entry at pos, moving the following ones up; the page must have room.
  void InsertEntry(int pos, const uint8_t* key, const uint8_t* reference);
  void RemoveEntry(int pos);
  // Appends count packed entries of this page's kind.
  void AppendEntries(const uint8_t* entries, int count);
  // Puts count packed entries in front of the existing ones.
  void PrependEntries(const uint8_t* entries, int count);

  void MarkDirty() { FPin->MarkDirty(); }
  // Puts the page back before the end of the scope; the object must not be used afterwards.
  void Release() { FPin.Release(); }
  TVODPage& Page() { return *FPin; }

 private:
  const uint8_t* Data() const { return FPin->Data(); }
  uint8_t* Data() { return FPin->Data(); }
  void CheckHeader() const;

  PagePin FPin;
  TVODBTreeLayout FLayout;
};

}  // namespace vod
