// The address of a record slot or a blob value: a page and an item on it.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/storage/byte_io.h"

namespace vod {

struct TVODPageItemID {
  static constexpr int kStoredSize = 6;

  int32_t PageNo = -1;
  uint16_t PageItemNo = 0;

  // Ids order by page number, then item number.
  friend auto operator<=>(const TVODPageItemID&, const TVODPageItemID&) = default;

  static TVODPageItemID Decode(const uint8_t* p) { return {get_i32(p), get_u16(p + 4)}; }
  void Encode(uint8_t* p) const {
    put_i32(p, PageNo);
    put_u16(p + 4, PageItemNo);
  }
};

}  // namespace vod
