// The stream under an open blob: kept in memory while small, moved to a temporary file once
// a write would take it past 1 MiB (unless temporary files are disabled).
//
// The file (in the user's temporary folder) has no name, so nothing of it outlives the stream,
// not even a killed process. It goes through the engine's
// database file (and so through the platform layer): an I/O failure raises EVODException with
// the OS error, never a short count that a caller could take for the end of the value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/vod_stream.h"

namespace vod {

class TVODDatabaseFile;

class TVODTemporaryStream : public TVODStream {
 public:
  static constexpr int64_t kMemoryLimit = 1048576;
  // Native codes of transfers of the temporary file. Making the file fails with 30361 ("Cannot
  // create file"), opening it with 30364, cutting or growing it with 30370.
  static constexpr int kReadError = 30368;
  static constexpr int kWriteError = 30369;

  explicit TVODTemporaryStream(bool disable_temp_files = false);
  ~TVODTemporaryStream() override;
  TVODTemporaryStream(const TVODTemporaryStream&) = delete;
  TVODTemporaryStream& operator=(const TVODTemporaryStream&) = delete;

  // A transfer that fails raises and leaves the size and the position as they were (the bytes
  // a failed write was to cover may hold part of it). When moving to the file fails, the
  // content stays in memory.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t new_size) override;

  bool InFile() const { return FFile != nullptr; }

 private:
  // Grows the memory content or moves it into a file, for a stream about to reach new_size.
  void Reserve(int64_t new_size);
  void MoveToFile();
  void ReadFile(void* buffer, int64_t count, int64_t position);
  void WriteFile(const void* buffer, int64_t count, int64_t position);
  // Before the file grows past FSize: bytes a failed write left there must read as zeros.
  void DropStaleTail();

  bool FDisableTempFiles;
  std::vector<uint8_t> FMemory;
  std::unique_ptr<TVODDatabaseFile> FFile;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  // A failed write may have left bytes past FSize.
  bool FStaleTail = false;
};

}  // namespace vod
