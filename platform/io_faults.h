// Fault injection for tests, process-wide. While an IoFaultScope lives, the file operations of
// this layer are counted by kind (reads and writes of File handles, syncs of files and folders,
// truncations, renames) and the chosen ones fail with the chosen error before reaching the OS.
// A whole conversion is walked this way: a clean run counts the points, then each point is made
// to fail in turn. Without a scope an operation costs one atomic load.
//
// Handles take part when they were opened while a scope was armed and their path lies within
// its reach; path operations (renames, folder syncs) are judged by their paths when they happen.
#pragma once

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

enum class IoKind { read, write, sync, truncate, rename };
inline constexpr int kIoKindCount = 5;

struct IoFaultPlan {
  IoKind kind = IoKind::write;
  // Index, from 0, of the first operation of `kind` that fails; below 0 nothing fails (the scope
  // only counts).
  long first = -1;
  // How many fail from there on; below 0 every later one, as on a full or dead disk.
  long count = 1;
  int error = EIO;
  // When not empty, only operations on this file, or on anything inside this folder, are seen.
  std::filesystem::path reach;
};

class IoFaultScope {
 public:
  // Arms the plan; a second scope while one lives is a logic error (std::logic_error).
  explicit IoFaultScope(IoFaultPlan plan);
  ~IoFaultScope();
  IoFaultScope(const IoFaultScope&) = delete;
  IoFaultScope& operator=(const IoFaultScope&) = delete;

  // Operations of that kind seen so far within reach, the failed ones included.
  long Counted(IoKind kind) const;
  long Failed() const;
};

namespace io_faults {

// Whether a handle opened now on `path` takes part (it keeps the answer).
bool watches(const std::filesystem::path& path) noexcept;
// Counts one operation of a handle that takes part; answers the error it must fail with.
std::error_code next(IoKind kind) noexcept;
// Counts one operation on a path when it lies within reach; answers the error it must fail with.
std::error_code next(IoKind kind, const std::filesystem::path& path) noexcept;

}  // namespace io_faults

}  // namespace platform
