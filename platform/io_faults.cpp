#include "platform/io_faults.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The armed plan and its counters: the hook's only state, guarded by its mutex; `armed` lets
// the unarmed road skip the lock.
struct Hook {
  std::atomic<bool> armed{false};
  std::mutex mutex;
  IoFaultPlan plan;
  fs::path reach;  // the plan's reach, absolute and normal
  std::array<long, kIoKindCount> counted{};
  long failed = 0;
};

Hook& hook() {
  static Hook h;
  return h;
}

fs::path normal_absolute(const fs::path& path, std::error_code& ec) {
  return fs::absolute(path, ec).lexically_normal();
}

// Whether `path` is the reach or lies inside it; called with the mutex held.
bool within(const Hook& h, const fs::path& path) noexcept {
  if (h.reach.empty()) return true;
  try {
    std::error_code ec;
    const fs::path p = normal_absolute(path, ec);
    if (ec) return false;
    auto r = h.reach.begin();
    for (auto it = p.begin(); r != h.reach.end(); ++it, ++r) {
      if (it == p.end() || *it != *r) return r->empty();  // "dir/" ends in an empty element
    }
    return true;
  } catch (...) {
    return false;  // a path that cannot even be compared is none of the plan's
  }
}

std::error_code count(Hook& h, IoKind kind) {
  const long index = h.counted[static_cast<std::size_t>(kind)]++;
  const IoFaultPlan& p = h.plan;
  if (kind != p.kind || p.first < 0 || index < p.first) return {};
  if (p.count >= 0 && index >= p.first + p.count) return {};
  ++h.failed;
  return {p.error, std::generic_category()};
}

}  // namespace

IoFaultScope::IoFaultScope(IoFaultPlan plan) {
  Hook& h = hook();
  std::lock_guard lock(h.mutex);
  if (h.armed.load()) throw std::logic_error("an I/O fault plan is already armed");
  fs::path reach;
  if (!plan.reach.empty()) {
    std::error_code ec;
    reach = normal_absolute(plan.reach, ec);
    if (ec) throw std::system_error(ec, plan.reach.string());
  }
  h.plan = std::move(plan);
  h.reach = std::move(reach);
  h.counted = {};
  h.failed = 0;
  h.armed.store(true);
}

IoFaultScope::~IoFaultScope() {
  Hook& h = hook();
  std::lock_guard lock(h.mutex);
  h.armed.store(false);
}

long IoFaultScope::Counted(IoKind kind) const {
  Hook& h = hook();
  std::lock_guard lock(h.mutex);
  return h.counted[static_cast<std::size_t>(kind)];
}

long IoFaultScope::Failed() const {
  Hook& h = hook();
  std::lock_guard lock(h.mutex);
  return h.failed;
}

namespace io_faults {

bool watches(const fs::path& path) noexcept {
  Hook& h = hook();
  if (!h.armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(h.mutex);
  return h.armed.load() && within(h, path);
}

std::error_code next(IoKind kind) noexcept {
  Hook& h = hook();
  if (!h.armed.load(std::memory_order_relaxed)) return {};
  std::lock_guard lock(h.mutex);
  if (!h.armed.load()) return {};
  return count(h, kind);
}

std::error_code next(IoKind kind, const fs::path& path) noexcept {
  Hook& h = hook();
  if (!h.armed.load(std::memory_order_relaxed)) return {};
  std::lock_guard lock(h.mutex);
  if (!h.armed.load() || !within(h, path)) return {};
  return count(h, kind);
}

}  // namespace io_faults

}  // namespace platform
