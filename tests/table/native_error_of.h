// The native error code a call raises, 0 when it raises none.
#pragma once

#include <functional>

#include "engine/storage/vod_exception.h"

namespace vod {

inline int native_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVODException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace vod
