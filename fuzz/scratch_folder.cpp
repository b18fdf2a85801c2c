/*
 * Gives each fuzz process its own scratch folder, named by the prefix and the process id, under
 * /dev/shm when that exists and the system temporary folder otherwise. The destructor removes the
 * folder with all its contents, and clear empties it but keeps the folder.
 */
#include "fuzz/scratch_folder.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace fuzz_support {

namespace {

std::filesystem::path base_folder() {
  // The error code turns a failing check into the fallback instead of an exception.
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix)
    : folder_(base_folder() / (prefix + "_" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(folder_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = path_of(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the scratch file " + path);
  return path;
}

void ScratchFolder::clear() const {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace fuzz_support
