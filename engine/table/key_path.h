// A position in a B-tree: one item per level from the root (item 0) down to a leaf entry, and
// the per-cursor cache that remembers where the current record sits in an index.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/page_item_id.h"

namespace vod {

enum TVODKeyPathPosition : uint8_t {
  kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF,
};

struct TVODKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;
};

struct TVODKeyPath {
  static constexpr int kMaxItems = 32;

  std::array<TVODKeyPathItem, kMaxItems> Items{};
  int Count = 0;
  // The level being worked on while descending.
  int ItemNo = 0;
  TVODKeyPathPosition PositionType = kppUnknown;
  // The table state the path was taken at.
  int32_t IndexState = -1;

  void Clear() {
    Count = 0;
    ItemNo = 0;
    PositionType = kppUnknown;
  }
  TVODKeyPathItem& Leaf() { return Items[static_cast<size_t>(Count - 1)]; }
  const TVODKeyPathItem& Leaf() const { return Items[static_cast<size_t>(Count - 1)]; }
  TVODKeyPathItem& operator[](int level) { return Items[static_cast<size_t>(level)]; }
  const TVODKeyPathItem& operator[](int level) const { return Items[static_cast<size_t>(level)]; }
};

struct TVODIndexPositionCache {
  TVODKeyPath Position;
  int32_t IndexID = -1;
  TVODPageItemID RecordID{};
  int32_t TableState = -1;

  void Invalidate() {
    IndexID = -1;
    Position.Clear();
  }
};

}  // namespace vod
