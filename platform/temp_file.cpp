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

std::filesystem::path create_temp_file(std::string_view prefix, const std::filesystem::path& folder) {
  const std::string head(prefix.substr(0, 3));
  // Start at a random number so that concurrent programs rarely collide; O_EXCL settles it.
  uint32_t unique = random_below(0xFFFF) + 1;
  for (int attempt = 0; attempt < 0x10000; ++attempt, unique = unique % 0xFFFFF + 1) {
    auto path = folder / fmt::format("{}{:X}.tmp", head, unique);
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), path.string());
  }
  throw std::system_error(EEXIST, std::generic_category(), folder.string());
}

std::error_code forget_temp_file_name(const std::filesystem::path& path) noexcept {
  if (::unlink(path.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace platform
