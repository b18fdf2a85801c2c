// The user's cancellation of a run. Once confirmed it stays confirmed: a second request asks
// nothing and no later answer can clear it. Confirm is safe to call from a signal handler.
#pragma once

#include <atomic>

#include "conversion/run/run_view.h"

namespace conversion::run {

class CancelLatch {
 public:
  // Asks the view's question unless cancellation is already confirmed or being asked.
  void Request(RunView& view) {
    if (Confirmed() || asking_) return;
    asking_ = true;
    const bool yes = view.AskCancel();
    asking_ = false;
    if (yes) Confirm();
  }
  void Confirm() noexcept { confirmed_.store(true, std::memory_order_relaxed); }
  bool Confirmed() const noexcept { return confirmed_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> confirmed_{false};
  bool asking_ = false;  // the question is open (the run waits inside ProcessMessages)
};

}  // namespace conversion::run
