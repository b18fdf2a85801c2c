// Memory of the PPM model: one heap of the model's size, addressed by 32-bit offsets (0 is
// "none"), carved in 12-byte units. Symbol tables take blocks from the bottom upwards, contexts
// single units from the top downwards; freed blocks go to free lists by block size and are never
// glued. A reserve of 128 largest blocks at the very bottom is handed to the free lists the first
// time the two fronts meet. When nothing is left the allocations answer 0 and the model restarts;
// the moment that happens is part of the coded stream, so every size and order here counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace vod::ppmd {

inline constexpr uint32_t kUnitSize = 12;

// The heap of a model, kept apart from the model so that one heap serves model after model.
class ModelMemory {
 public:
  explicit ModelMemory(uint32_t size);
  uint32_t Size() const { return FSize; }
  uint8_t* Data() { return FData.get(); }

 private:
  uint32_t FSize;
  std::unique_ptr<uint8_t[]> FData;
};

class SubAllocator {
 public:
  // The reserve: 128 blocks of 128 units in front of the units.
  static constexpr uint32_t kReserveBlocks = 128;
  static constexpr uint32_t kReserveBlockUnits = 128;  // the largest block size
  static constexpr uint32_t kReserveBytes = kReserveBlocks * kReserveBlockUnits * kUnitSize;

  // The memory must be larger than the reserve (the model asks for at least 1 MiB).
  explicit SubAllocator(ModelMemory& memory);

  // Empties the heap: the reserve at the bottom, the units above it up to the last whole unit.
  void Init();

  uint32_t AllocContext();
  uint32_t AllocUnits(int units);
  // Grows a block of units by one unit; may move it. Answers 0 when memory is exhausted.
  uint32_t ExpandUnits(uint32_t block, int old_units);
  uint32_t ShrinkUnits(uint32_t block, int old_units, int new_units);
  void FreeUnits(uint32_t block, int units);

  uint8_t* Base() { return FHeap; }
  uint32_t HeapStart() const { return kUnitSize; }

 private:
  static constexpr int kNumIndexes = 38;

  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, FHeap + at, 4);
    return v;
  }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(FHeap + at, &v, 4); }

  void InsertNode(uint32_t block, int index);
  uint32_t RemoveNode(int index);
  void SplitBlock(uint32_t block, int old_index, int new_index);
  void HandOverReserve();

  uint32_t FSize;
  uint8_t* FHeap;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  bool FReserveHandedOver = false;
  uint32_t FFreeList[kNumIndexes] = {};
  uint8_t FIndexToUnits[kNumIndexes];
  uint8_t FUnitsToIndex[128];
};

}  // namespace vod::ppmd
