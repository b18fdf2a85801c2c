// One loaded index page: the 18-byte B-tree header after the page header, then packed entries
// of key + reference. Node entries carry a child page number (4 bytes), leaf entries the tree's
// leaf reference (a 6-byte record id, or a 2-byte count for page indexes).
#pragma once

#include <cstdint>

#include "engine/storage/page_manager.h"

namespace vod {

constexpr int kBTreeHeaderSize = 18;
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
  bool IsRoot() const { return Data()[0] != 0; }
  void SetIsRoot(bool v) { Data()[0] = v ? 1 : 0; }
  bool IsLeaf() const { return Data()[1] != 0; }
  // Changes the page kind; the entry count is kept (callers rewrite the entries).
  void SetIsLeaf(bool v) { Data()[1] = v ? 1 : 0; }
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
