// Memory of the PPM model: one heap of the model's size, addressed by 32-bit offsets (0 is
// "none"). The text area grows up from the start; contexts and symbol tables are carved in
// 12-byte units from the rest, through free lists by block size that are glued together when
// they run dry. When nothing is left the allocations answer 0 and the model restarts.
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
  explicit SubAllocator(ModelMemory& memory);

  // Empties the heap: the text area starts at the bottom, the units take the upper seven
  // eighths.
  void Init();

  uint32_t AllocContext();
  uint32_t AllocUnits(int units);
  // Grows a block of units by one unit; may move it. Answers 0 when memory is exhausted.
  uint32_t ExpandUnits(uint32_t block, int old_units);
  uint32_t ShrinkUnits(uint32_t block, int old_units, int new_units);
  void FreeUnits(uint32_t block, int units);

  uint8_t* Base() { return FHeap; }
  int Glues() const { return FGlues; }
  uint32_t HeapStart() const { return kUnitSize; }

  // The text area: raw bytes of the history, from HeapStart() up to Text.
  uint32_t Text = 0;
  uint32_t UnitsStart = 0;

 private:
  static constexpr int kNumIndexes = 38;

  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, FHeap + at, 2);
    return v;
  }
  void Store16(uint32_t at, uint16_t v) { std::memcpy(FHeap + at, &v, 2); }
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, FHeap + at, 4);
    return v;
  }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(FHeap + at, &v, 4); }

  void InsertNode(uint32_t block, int index);
  uint32_t RemoveNode(int index);
  void SplitBlock(uint32_t block, int old_index, int new_index);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(int index);

  uint32_t FSize;
  uint8_t* FHeap;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  int FGlueCount = 0;
  int FGlues = 0;
  uint32_t FFreeList[kNumIndexes] = {};
  uint8_t FIndexToUnits[kNumIndexes];
  uint8_t FUnitsToIndex[128];
};

}  // namespace vod::ppmd
