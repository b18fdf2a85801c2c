// Operations that another process may block for a while (its byte locks) are retried with a
// pause in between.
#pragma once

#include <chrono>
#include <thread>

namespace vod {

struct TVODRetryPolicy {
  int Count;    // calls at most
  int PauseMs;  // pause after each failed call
};

// The header, LastObjectID and free-space locks wait up to about 90 seconds.
constexpr TVODRetryPolicy kLongRetry{4500, 20};
// The table-list lock waits about 4 seconds.
constexpr TVODRetryPolicy kTablesRetry{200, 20};

// Calls f until it answers true, at most policy.Count times; answers whether one call succeeded.
template <typename F>
bool RetryCall(F&& f, const TVODRetryPolicy& policy) {
  for (int i = 0; i < policy.Count; ++i) {
    if (f()) return true;
    if (i + 1 < policy.Count)
      std::this_thread::sleep_for(std::chrono::milliseconds(policy.PauseMs));
  }
  return false;
}

}  // namespace vod
