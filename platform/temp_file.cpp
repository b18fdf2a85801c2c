#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/random.h"

namespace platform {

std::filesystem::path temp_folder() {
  if (const char* dir = std::getenv("TMPDIR"); dir && *dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return "/tmp";
}

namespace {

// Creates the first name of `name_for(unique)` that no file has, exclusively; `where` names the
// folder in the error when none can be made.
template <typename NameFor>
std::filesystem::path create_unique(const NameFor& name_for, const std::filesystem::path& where) {
  // Start at a random number so that concurrent programs rarely collide; O_EXCL settles it.
  uint32_t unique = random_below(0xFFFF) + 1;
  for (int attempt = 0; attempt < 0x10000; ++attempt, unique = unique % 0xFFFFF + 1) {
    std::filesystem::path path = name_for(unique);
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), path.string());
  }
  throw std::system_error(EEXIST, std::generic_category(), where.string());
}

}  // namespace

std::filesystem::path create_temp_file(std::string_view prefix, const std::filesystem::path& folder) {
  const std::string head(prefix.substr(0, 3));
  return create_unique(
      [&](uint32_t unique) { return folder / fmt::format("{}{:X}.tmp", head, unique); }, folder);
}

std::filesystem::path create_file_beside(const std::filesystem::path& file, std::string_view tag) {
  return create_unique(
      [&](uint32_t unique) {
        return std::filesystem::path(fmt::format("{}.{}-{:X}", file.string(), tag, unique));
      },
      file.parent_path());
}

File create_nameless_temp_file(const std::filesystem::path& folder, std::error_code& ec) {
  File file = File::create_unnamed(folder, ec);
  if (ec != unnamed_unsupported()) return file;
  std::filesystem::path name;
  try {
    name = create_temp_file("VOD", folder);
  } catch (const std::system_error& e) {
    ec = e.code();
    return {};
  }
  file = File::open(name, FileAccess::read_write, FileShare::exclusive, ec);
  // The name goes whether the open worked or not: nothing is left behind either way.
  if (::unlink(name.c_str()) != 0 && !ec) ec = {errno, std::generic_category()};
  if (ec) return {};
  return file;
}

}  // namespace platform
