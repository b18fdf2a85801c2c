#include "engine/storage/ppmd_sub_allocator.h"

#include <cassert>

namespace vod::ppmd {

namespace {

// Where a free block keeps the link to the next block of its list.
constexpr uint32_t kNext = 4;

constexpr uint32_t units_to_bytes(uint32_t units) {
  return units * kUnitSize;
}

}  // namespace

// One spare unit in front of the heap, zeroed, so that no block sits at offset 0 ("none") and
// reading a record at 0 finds no symbols. The rest is left as it is: the model writes every byte
// before it reads it, whatever an earlier model left there.
ModelMemory::ModelMemory(uint32_t size)
    : FSize(size), FData(new uint8_t[static_cast<std::size_t>(size) + kUnitSize]) {
  std::memset(FData.get(), 0, kUnitSize);
}

SubAllocator::SubAllocator(ModelMemory& memory) : FSize(memory.Size()), FHeap(memory.Data()) {
  assert(FSize > kReserveBytes);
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
  FLoUnit = HeapStart() + kReserveBytes;
  // Down to a whole unit: the gap between the fronts must be whole units for them to meet.
  FHiUnit = HeapStart() + units_to_bytes(FSize / kUnitSize);
  FReserveHandedOver = false;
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

void SubAllocator::HandOverReserve() {
  for (uint32_t k = 0; k < kReserveBlocks; ++k)
    InsertNode(HeapStart() + k * units_to_bytes(kReserveBlockUnits), kNumIndexes - 1);
  FReserveHandedOver = true;
}

uint32_t SubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
  return AllocUnits(1);
}

// A free block of the size, else the gap between the fronts, else (once the reserve is handed
// over) a larger free block split down. Only the larger lists are searched after the hand-over:
// a request of the largest size that the gap cannot serve fails.
uint32_t SubAllocator::AllocUnits(int units) {
  const int index = FUnitsToIndex[units - 1];
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = units_to_bytes(FIndexToUnits[index]);
  if (FHiUnit - FLoUnit >= bytes) {
    const uint32_t block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  if (!FReserveHandedOver) HandOverReserve();
  for (int i = index + 1; i < kNumIndexes; ++i) {
    if (FFreeList[i] != 0) {
      const uint32_t block = RemoveNode(i);
      SplitBlock(block, i, index);
      return block;
    }
  }
  return 0;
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
