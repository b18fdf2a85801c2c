// A request to move to and read a record, as the cursor hands it to an index (index order) or
// to the record manager (physical order).
#pragma once

#include <cstdint>

#include "engine/storage/page_item_id.h"

namespace vod {

enum TVODGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };

enum TVODGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };

struct TVODNavigationInfo {
  TVODGetRecordMode GetRecordMode = grmCurrent;
  // The current record on entry, the record read on success.
  TVODPageItemID RecordID{};
  // Memory record buffer: the current record's values on entry, the record read on success.
  uint8_t* RecordBuffer = nullptr;
  // The cursor stands before the first / after the last record.
  bool FirstPosition = false;
  bool LastPosition = false;
  TVODGetRecordResult GetRecordResult = grrOK;
  int32_t IndexID = -1;
};

}  // namespace vod
