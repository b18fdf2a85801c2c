// The stream under an open blob: kept in memory while small, moved to a temporary file once
// a write would take it past 1 MiB (unless temporary files are disabled).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/storage/vod_stream.h"

namespace vod {

class TVODTemporaryStream : public TVODStream {
 public:
  static constexpr int64_t kMemoryLimit = 1048576;

  explicit TVODTemporaryStream(bool disable_temp_files = false);
  ~TVODTemporaryStream() override;
  TVODTemporaryStream(const TVODTemporaryStream&) = delete;
  TVODTemporaryStream& operator=(const TVODTemporaryStream&) = delete;

  // Moving the content to the file throws std::system_error when no temporary file can be
  // made or filled; the stream then stays as it was.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t new_size) override;

  bool InFile() const { return FFile.Handle >= 0; }
  // The temporary file ("VOD" prefix, in the user's temporary folder); empty while in memory.
  const std::filesystem::path& FileName() const { return FFile.Path; }

 private:
  // Owns the temporary file: closed and deleted on every path.
  struct TemporaryFile {
    int Handle = -1;
    std::filesystem::path Path;
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();
    void Release() noexcept;
  };

  // Grows the memory content or moves it into a file, for a stream about to reach new_size.
  void Reserve(int64_t new_size);
  void MoveToFile();

  bool FDisableTempFiles;
  std::vector<uint8_t> FMemory;
  TemporaryFile FFile;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

}  // namespace vod
