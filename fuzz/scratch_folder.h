// A private folder of one fuzz process for the files its inputs become: in memory (/dev/shm)
// where there is one, so that writing a dossier for every input costs no disk I/O. Emptied
// between inputs, removed at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_support {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Writes bytes to a file of that name in the folder; answers its path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string path_of(const std::string& name) const { return (folder_ / name).string(); }
  // Removes whatever the last input left (backups of repairs, temporary files).
  void clear() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace fuzz_support
