/*
 * Reads MemAvailable from /proc/meminfo, where it is given in KiB, and otherwise falls back to
 * sysinfo's free RAM times its unit size, or 0 when both fail.
 */
#include "platform/memory_status.h"

#include <sys/sysinfo.h>

#include <fstream>
#include <string>

namespace platform {

uint64_t available_physical_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) return static_cast<uint64_t>(info.freeram) * info.mem_unit;
  return 0;
}

}  // namespace platform
