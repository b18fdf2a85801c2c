#include "engine/storage/ppmd_sub_allocator.h"

namespace vod::ppmd {

namespace {

// Layout of a free block while the free blocks are glued: a stamp that marks it free, its
// length in units and the links of a circular list whose head is the unit at offset 0.
constexpr uint32_t kStamp = 0;
constexpr uint32_t kUnits = 2;
constexpr uint32_t kNext = 4;
constexpr uint32_t kPrev = 8;
constexpr uint16_t kFreeStamp = 0xFFFF;

constexpr uint32_t units_to_bytes(uint32_t units) {
  return units * kUnitSize;
}

}  // namespace

// One spare unit before the heap (the glue list's head, and so no block sits at offset 0) and
// one after it (a stamp that is never "free", ending the glue's walk). The rest is left as it
// is: the model writes every byte before it reads it, whatever an earlier model left there.
ModelMemory::ModelMemory(uint32_t size)
    : FSize(size), FData(new uint8_t[static_cast<std::size_t>(size) + 2 * kUnitSize]) {
  std::memset(FData.get(), 0, kUnitSize);
  std::memset(FData.get() + kUnitSize + size, 0, kUnitSize);
}

SubAllocator::SubAllocator(ModelMemory& memory) : FSize(memory.Size()), FHeap(memory.Data()) {
  // Block sizes in units: 1-4 by one, 6-12 by two, 15-24 by three, 28-128 by four.
  int i = 0;
  int k = 1;
  for (; i < 4; ++i, k += 1) FIndexToUnits[i] = static_cast<uint8_t>(k);
  for (++k; i < 8; ++i, k += 2) FIndexToUnits[i] = static_cast<uint8_t>(k);
  for (++k; i < 12; ++i, k += 3) FIndexToUnits[i] = static_cast<uint8_t>(k);
  for (++k; i < kNumIndexes; ++i, k += 4) FIndexToUnits[i] = static_cast<uint8_t>(k);
  for (k = 0, i = 0; k < 128; ++k) {
    i += (FIndexToUnits[i] < k + 1);
    FUnitsToIndex[k] = static_cast<uint8_t>(i);
  }
}

void SubAllocator::Init() {
  std::memset(FFreeList, 0, sizeof(FFreeList));
  Text = HeapStart();
  FHiUnit = HeapStart() + FSize;
  const uint32_t units_area = kUnitSize * (FSize / 8 / kUnitSize * 7);
  FLoUnit = UnitsStart = FHiUnit - units_area;
  FGlueCount = 0;
}

void SubAllocator::InsertNode(uint32_t block, int index) {
  Store32(block + kNext, FFreeList[index]);
  FFreeList[index] = block;
}

uint32_t SubAllocator::RemoveNode(int index) {
  const uint32_t block = FFreeList[index];
  FFreeList[index] = Load32(block + kNext);
  return block;
}

void SubAllocator::SplitBlock(uint32_t block, int old_index, int new_index) {
  int diff = FIndexToUnits[old_index] - FIndexToUnits[new_index];
  uint32_t p = block + units_to_bytes(FIndexToUnits[new_index]);
  int i = FUnitsToIndex[diff - 1];
  if (FIndexToUnits[i] != diff) {
    const int k = FIndexToUnits[--i];
    InsertNode(p, i);
    p += units_to_bytes(k);
    diff -= k;
  }
  InsertNode(p, FUnitsToIndex[diff - 1]);
}

void SubAllocator::GlueFreeBlocks() {
  ++FGlues;
  constexpr uint32_t head = 0;
  Store32(head + kNext, head);
  Store32(head + kPrev, head);
  // The gap between the two unit fronts is not free memory: its first byte breaks the stamp.
  if (FLoUnit != FHiUnit) FHeap[FLoUnit] = 0;

  auto link_after_head = [&](uint32_t p) {
    const uint32_t next = Load32(head + kNext);
    Store32(p + kNext, next);
    Store32(p + kPrev, head);
    Store32(next + kPrev, p);
    Store32(head + kNext, p);
  };
  auto unlink = [&](uint32_t p) {
    const uint32_t next = Load32(p + kNext);
    const uint32_t prev = Load32(p + kPrev);
    Store32(prev + kNext, next);
    Store32(next + kPrev, prev);
  };

  for (int i = 0; i < kNumIndexes; ++i) {
    while (FFreeList[i] != 0) {
      const uint32_t p = RemoveNode(i);
      link_after_head(p);
      Store16(p + kStamp, kFreeStamp);
      Store16(p + kUnits, FIndexToUnits[i]);
    }
  }
  // Merge every free block with the free blocks that directly follow it.
  for (uint32_t p = Load32(head + kNext); p != head; p = Load32(p + kNext)) {
    for (;;) {
      const uint32_t q = p + units_to_bytes(Load16(p + kUnits));
      if (Load16(q + kStamp) != kFreeStamp) break;
      const uint32_t merged = uint32_t{Load16(p + kUnits)} + Load16(q + kUnits);
      if (merged >= 0x10000) break;
      unlink(q);
      Store16(p + kUnits, static_cast<uint16_t>(merged));
    }
  }
  // Hand the merged blocks back to the free lists in the largest sizes that fit.
  for (uint32_t p; (p = Load32(head + kNext)) != head;) {
    unlink(p);
    int units = Load16(p + kUnits);
    for (; units > 128; units -= 128, p += units_to_bytes(128)) InsertNode(p, kNumIndexes - 1);
    int i = FUnitsToIndex[units - 1];
    if (FIndexToUnits[i] != units) {
      const int rest = units - FIndexToUnits[--i];
      InsertNode(p + units_to_bytes(units - rest), rest - 1);
    }
    InsertNode(p, i);
  }
}

uint32_t SubAllocator::AllocUnitsRare(int index) {
  if (FGlueCount == 0) {
    FGlueCount = 255;
    GlueFreeBlocks();
    if (FFreeList[index] != 0) return RemoveNode(index);
  }
  int i = index;
  do {
    if (++i == kNumIndexes) {
      // Nothing large enough is free: take the units from the top of the text area.
      --FGlueCount;
      const uint32_t bytes = units_to_bytes(FIndexToUnits[index]);
      if (UnitsStart - Text > bytes) return UnitsStart -= bytes;
      return 0;
    }
  } while (FFreeList[i] == 0);
  const uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t SubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
  if (FFreeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t SubAllocator::AllocUnits(int units) {
  const int index = FUnitsToIndex[units - 1];
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = units_to_bytes(FIndexToUnits[index]);
  if (FHiUnit - FLoUnit >= bytes) {
    const uint32_t block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t SubAllocator::ExpandUnits(uint32_t block, int old_units) {
  const int i0 = FUnitsToIndex[old_units - 1];
  const int i1 = FUnitsToIndex[old_units];
  if (i0 == i1) return block;
  const uint32_t moved = AllocUnits(old_units + 1);
  if (moved != 0) {
    std::memmove(FHeap + moved, FHeap + block, units_to_bytes(old_units));
    InsertNode(block, i0);
  }
  return moved;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, int old_units, int new_units) {
  const int i0 = FUnitsToIndex[old_units - 1];
  const int i1 = FUnitsToIndex[new_units - 1];
  if (i0 == i1) return block;
  if (FFreeList[i1] != 0) {
    const uint32_t moved = RemoveNode(i1);
    std::memmove(FHeap + moved, FHeap + block, units_to_bytes(new_units));
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

void SubAllocator::FreeUnits(uint32_t block, int units) {
  InsertNode(block, FUnitsToIndex[units - 1]);
}

}  // namespace vod::ppmd
