// The records a cursor's restricted view shows (a filter, a range, DISTINCT): one bit per record
// address, bit number = page number x MaxRecordsOnPage + item number. The bitmap remembers the
// table state it was built for; any later change of the table makes it outdated.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/storage/page_item_id.h"
#include "engine/table/btree_record_index.h"

namespace vod {

class TVODRecordBitmap : public TVODRecordVisibility {
 public:
  // Every bit cleared, for a table with that many record slots per page; the bitmap is then
  // outdated until MarkBuilt.
  void Clear(int32_t recordsOnPage);
  // The bitmap now describes the view at this table state.
  void MarkBuilt(int32_t tableState) { FTableState = tableState; }
  // Forces a rebuild at the next use (the view or the table changed).
  void Invalidate() { FTableState = -1; }
  bool Outdated(int32_t tableState) const { return FTableState < 0 || FTableState != tableState; }
  int32_t TableState() const { return FTableState; }

  // Whether the bitmap stands for the cursor's view (a restriction is set).
  bool Active() const { return FActive; }
  void SetActive(bool active) {
    FActive = active;
    Invalidate();
  }

  void Mark(const TVODPageItemID& id, bool visible);
  bool IsMarked(const TVODPageItemID& id) const;
  int64_t Count() const { return FCount; }

  // The first marked record after id (from the start without one) / the last one before id
  // (from the end without one).
  std::optional<TVODPageItemID> NextMarked(const TVODPageItemID* after) const;
  std::optional<TVODPageItemID> PriorMarked(const TVODPageItemID* before) const;
  // The marked record with that 0-based number in physical order.
  std::optional<TVODPageItemID> NthMarked(int64_t n) const;
  // Marked records before id in physical order.
  int64_t MarkedBefore(const TVODPageItemID& id) const;

  // The view as DISTINCT sees it; index positions are not needed, addresses name the records.
  bool IsVisible(const TVODPageItemID& id, int64_t /*indexPosition*/) override {
    return IsMarked(id);
  }
  void Hide(const TVODPageItemID& id, int64_t /*indexPosition*/) override { Mark(id, false); }

 private:
  int64_t BitOf(const TVODPageItemID& id) const;
  TVODPageItemID IdOf(int64_t bit) const;

  std::vector<uint64_t> FBitmap;
  int32_t FRecordsOnPage = 1;
  int32_t FTableState = -1;
  bool FActive = false;
  int64_t FCount = 0;
};

}  // namespace vod
