#include "engine/storage/small_blob_directory.h"

#include <utility>

#include "engine/storage/small_blob_page.h"

namespace vod {
namespace {

constexpr std::size_t kFirstCapacity = 1024;

}  // namespace

void TVODSmallBlobDirectory::Align(uint64_t generation) {
  if (generation == FGeneration) return;
  Clear();
  FGeneration = generation;
}

void TVODSmallBlobDirectory::Clear() {
  std::vector<Slot>().swap(FSlots);
  FCount = 0;
}

std::size_t TVODSmallBlobDirectory::Home(int32_t pageNo, uint16_t entryNo) const {
  const uint64_t key = (uint64_t{static_cast<uint32_t>(pageNo)} << 16) | entryNo;
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (FSlots.size() - 1);
}

void TVODSmallBlobDirectory::Insert(int32_t pageNo, uint16_t entryNo, Location at) {
  // At most half full: probes stay short.
  if (2 * (FCount + 1) > FSlots.size()) {
    if (FSlots.size() >= 2 * kMaxEntries) {
      Clear();
    }
    std::vector<Slot> old = std::exchange(
        FSlots, std::vector<Slot>(FSlots.empty() ? kFirstCapacity : 2 * FSlots.size()));
    FCount = 0;
    for (const Slot& slot : old)
      if (slot.PageNo != -1) Insert(slot.PageNo, slot.EntryNo, slot.At);
  }
  for (std::size_t i = Home(pageNo, entryNo);; i = (i + 1) & (FSlots.size() - 1)) {
    Slot& slot = FSlots[i];
    if (slot.PageNo == -1) {
      slot = {pageNo, entryNo, at};
      ++FCount;
      return;
    }
    if (slot.PageNo == pageNo && slot.EntryNo == entryNo) {
      slot.At = at;
      return;
    }
  }
}

void TVODSmallBlobDirectory::Remember(int32_t pageNo, const TVODSmallBlobPage& page,
                                      uint64_t generation) {
  Align(generation);
  if (pageNo < 0) return;
  for (const TVODSmallBlobPage::Entry& entry : page.Entries())
    Insert(pageNo, entry.Header.EntryNo,
           {static_cast<uint16_t>(entry.Offset), static_cast<uint16_t>(entry.Header.DataSize)});
}

std::optional<TVODSmallBlobDirectory::Location> TVODSmallBlobDirectory::Find(int32_t pageNo,
                                                                             uint16_t entryNo,
                                                                             uint64_t generation) {
  Align(generation);
  if (FSlots.empty() || pageNo < 0) return std::nullopt;
  for (std::size_t i = Home(pageNo, entryNo);; i = (i + 1) & (FSlots.size() - 1)) {
    const Slot& slot = FSlots[i];
    if (slot.PageNo == -1) return std::nullopt;
    if (slot.PageNo == pageNo && slot.EntryNo == entryNo) return slot.At;
  }
}

}  // namespace vod
