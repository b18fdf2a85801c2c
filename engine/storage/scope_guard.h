// Cleanup tied to the end of a scope, for work that has no object of its own to undo it.
// ScopeExit runs its cleanup however the scope ends; ScopeFailure only when the scope is left
// by an exception (undoing half-done work), and Dismiss cancels either. While an exception is
// already on its way, a failing cleanup is absorbed: the first error tells the cause, and a
// second one thrown from a destructor would end the program. On a normal exit, a failure of a
// ScopeExit cleanup propagates like any other error.
#pragma once

#include <exception>
#include <utility>

namespace vod {

template <typename Cleanup>
class ScopeExit {
 public:
  explicit ScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  ~ScopeExit() noexcept(false) {
    if (!active_) return;
    if (std::uncaught_exceptions() == exceptions_) {
      cleanup_();
      return;
    }
    try {
      cleanup_();
    } catch (...) {
      // The exception already on its way is the one that tells what went wrong.
    }
  }

  void Dismiss() noexcept { active_ = false; }

 private:
  Cleanup cleanup_;
  int exceptions_ = std::uncaught_exceptions();
  bool active_ = true;
};

template <typename Cleanup>
class ScopeFailure {
 public:
  explicit ScopeFailure(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ScopeFailure(const ScopeFailure&) = delete;
  ScopeFailure& operator=(const ScopeFailure&) = delete;

  ~ScopeFailure() {
    if (!active_ || std::uncaught_exceptions() == exceptions_) return;
    try {
      cleanup_();
    } catch (...) {
      // The exception already on its way is the one that tells what went wrong.
    }
  }

  void Dismiss() noexcept { active_ = false; }

 private:
  Cleanup cleanup_;
  int exceptions_ = std::uncaught_exceptions();
  bool active_ = true;
};

}  // namespace vod
