/*
 * Holds a bit per record address in 64-bit words that grow only when a bit is set. A running count
 * of set bits is kept in step by Mark. BitOf and IdOf convert between addresses and bit numbers
 * using the slots-per-page value given to Clear. Next, prior, nth and count-before queries scan
 * whole words with bit operations from the standard bit header. The stored table state decides
 * when the owner must rebuild the bitmap.
 */
#include "engine/table/record_bitmap.h"

#include <bit>
#include <stdexcept>

namespace vod {
namespace {

constexpr int64_t kWordBits = 64;

}  // namespace

void TVODRecordBitmap::Clear(int32_t recordsOnPage) {
  // The slots-per-page value is a divisor in IdOf, so it must be at least 1.
  if (recordsOnPage < 1) throw std::invalid_argument("A record bitmap needs record slots");
  FRecordsOnPage = recordsOnPage;
  FBitmap.clear();
  FCount = 0;
  // A state of -1 makes Outdated true for every table state until MarkBuilt is called.
  FTableState = -1;
}

int64_t TVODRecordBitmap::BitOf(const TVODPageItemID& id) const {
  // Item numbers are unsigned, so only page numbers below zero or item numbers past the page's
  // slots are rejected.
  if (id.PageNo < 0 || id.PageItemNo >= FRecordsOnPage)
    throw std::out_of_range("Record address outside the record bitmap");
  return int64_t{id.PageNo} * FRecordsOnPage + id.PageItemNo;
}

TVODPageItemID TVODRecordBitmap::IdOf(int64_t bit) const {
  // For example, with 10 slots per page, bit 57 is page 5, item 7.
  return {static_cast<int32_t>(bit / FRecordsOnPage), static_cast<uint16_t>(bit % FRecordsOnPage)};
}

void TVODRecordBitmap::Mark(const TVODPageItemID& id, bool visible) {
  const int64_t bit = BitOf(id);
  const auto word = static_cast<size_t>(bit / kWordBits);
  const uint64_t mask = uint64_t{1} << (bit % kWordBits);
  if (word >= FBitmap.size()) {
    // A bit beyond the stored words is already clear, so clearing it needs no growth.
    if (!visible) return;
    FBitmap.resize(word + 1, 0);
  }
  const bool was = (FBitmap[word] & mask) != 0;
  if (was == visible) return;
  // The bit is toggled only when its state changes, which keeps FCount equal to the number of set
  // bits.
  FBitmap[word] ^= mask;
  FCount += visible ? 1 : -1;
}

bool TVODRecordBitmap::IsMarked(const TVODPageItemID& id) const {
  const int64_t bit = BitOf(id);
  const auto word = static_cast<size_t>(bit / kWordBits);
  return word < FBitmap.size() && (FBitmap[word] >> (bit % kWordBits) & 1u) != 0;
}

std::optional<TVODPageItemID> TVODRecordBitmap::NextMarked(const TVODPageItemID* after) const {
  int64_t bit = after ? BitOf(*after) + 1 : 0;
  for (auto word = static_cast<size_t>(bit / kWordBits); word < FBitmap.size(); ++word) {
    uint64_t bits = FBitmap[word];
    // Only the starting word is masked to bits at or above the start. For example, after bit 69
    // the scan starts at bit 70, which is word 1 with bits 6 and up kept.
    if (static_cast<int64_t>(word) == bit / kWordBits) bits &= ~uint64_t{0} << (bit % kWordBits);
    if (bits != 0) return IdOf(static_cast<int64_t>(word) * kWordBits + std::countr_zero(bits));
  }
  return std::nullopt;
}

std::optional<TVODPageItemID> TVODRecordBitmap::PriorMarked(const TVODPageItemID* before) const {
  // Without an id the scan starts at the last bit of the last word. With no words that is -1,
  // which returns nothing.
  int64_t bit = before ? BitOf(*before) - 1 : static_cast<int64_t>(FBitmap.size()) * kWordBits - 1;
  if (bit < 0) return std::nullopt;
  auto word = static_cast<int64_t>(bit / kWordBits);
  // A start beyond the stored words is moved back to the last bit of the last word, since every
  // later bit is clear.
  if (word >= static_cast<int64_t>(FBitmap.size())) {
    word = static_cast<int64_t>(FBitmap.size()) - 1;
    bit = (word + 1) * kWordBits - 1;
  }
  for (; word >= 0; --word) {
    uint64_t bits = FBitmap[static_cast<size_t>(word)];
    // Bit 63 keeps the whole word; masking it would need a shift by 64, which is undefined.
    if (word == bit / kWordBits && bit % kWordBits != kWordBits - 1)
      bits &= (uint64_t{1} << (bit % kWordBits + 1)) - 1;
    if (bits != 0) return IdOf(word * kWordBits + (kWordBits - 1 - std::countl_zero(bits)));
  }
  return std::nullopt;
}

std::optional<TVODPageItemID> TVODRecordBitmap::NthMarked(int64_t n) const {
  // n is compared with FCount, so a number past the marked records fails without a scan.
  if (n < 0 || n >= FCount) return std::nullopt;
  for (size_t word = 0; word < FBitmap.size(); ++word) {
    uint64_t bits = FBitmap[word];
    const int count = std::popcount(bits);
    // Whole words are skipped by their popcount. For example, n = 5 with 3 marks in word 0 goes on
    // with n = 2 in word 1.
    if (n >= count) {
      n -= count;
      continue;
    }
    for (; n > 0; --n) bits &= bits - 1;  // drop the lowest marks
    return IdOf(static_cast<int64_t>(word) * kWordBits + std::countr_zero(bits));
  }
  return std::nullopt;
}

int64_t TVODRecordBitmap::MarkedBefore(const TVODPageItemID& id) const {
  const int64_t bit = BitOf(id);
  int64_t count = 0;
  const auto last = static_cast<size_t>(bit / kWordBits);
  for (size_t word = 0; word < FBitmap.size() && word <= last; ++word) {
    uint64_t bits = FBitmap[word];
    // Bits of the last word at or above the id's bit are cut off, so the id itself is not counted.
    if (word == last) bits &= (uint64_t{1} << (bit % kWordBits)) - 1;
    count += std::popcount(bits);
  }
  return count;
}

}  // namespace vod
