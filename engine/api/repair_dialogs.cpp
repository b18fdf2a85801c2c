/*
 * Holds the process-wide repair dialogs in an atomic pointer, so setting and reading may happen on
 * different threads.
 */
#include "engine/api/repair_dialogs.h"

#include <atomic>

namespace vod {

namespace {
std::atomic<TVODRepairDialogs*> gRepairDialogs{nullptr};
}  // namespace

void SetRepairDialogs(TVODRepairDialogs* dialogs) {
  gRepairDialogs.store(dialogs);
}

TVODRepairDialogs* GetRepairDialogs() {
  return gRepairDialogs.load();
}

}  // namespace vod
