// The table layer's name for the engine's little-endian field helpers.
#pragma once

#include "engine/storage/byte_io.h"

namespace vod::le {

using vod::get_f32;
using vod::get_f64;
using vod::get_i16;
using vod::get_i32;
using vod::get_i64;
using vod::get_i8;
using vod::get_u16;
using vod::get_u32;
using vod::get_u64;
using vod::put_f32;
using vod::put_f64;
using vod::put_i16;
using vod::put_i32;
using vod::put_i64;
using vod::put_u16;
using vod::put_u32;
using vod::put_u64;

}  // namespace vod::le
