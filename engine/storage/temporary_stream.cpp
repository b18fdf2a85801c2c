/*
 * Holds the stream content in FMemory until Reserve sees a size past kMemoryLimit; MoveToFile then
 * copies it into a nameless temporary file, and every later transfer goes to the file. FSize and
 * FPosition belong to the stream and are kept apart from the file's own size. FStaleTail records
 * that a failed file write may have left bytes past FSize, and DropStaleTail cuts the file back to
 * FSize before a write or growth could expose them.
 */
#include "engine/storage/temporary_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/storage/database_file.h"
#include "engine/storage/vod_exception.h"
#include "platform/temp_file.h"

namespace vod {

namespace {

// The file's transfers take 32-bit counts.
constexpr int64_t kChunk = int64_t{1} << 30;

}  // namespace

TVODTemporaryStream::TVODTemporaryStream(bool disable_temp_files)
    : FDisableTempFiles(disable_temp_files) {}

TVODTemporaryStream::~TVODTemporaryStream() = default;

void TVODTemporaryStream::MoveToFile() {
  auto file = std::make_unique<TVODDatabaseFile>();
  file->CreateTemporaryFile(platform::temp_folder().string());
  // FFile is set before the copy because WriteFile writes through it.
  FFile = std::move(file);
  try {
    WriteFile(FMemory.data(), static_cast<int64_t>(FMemory.size()), 0);
  } catch (...) {
    FFile.reset();  // the content stays in memory; the nameless file goes with its handle
    // The file, with any bytes a failed copy left, is gone, so no stale tail remains.
    FStaleTail = false;
    throw;
  }
  // Swapping with an empty vector also frees the capacity, which clear would keep.
  std::vector<uint8_t>().swap(FMemory);
}

void TVODTemporaryStream::Reserve(int64_t new_size) {
  if (InFile() || new_size <= static_cast<int64_t>(FMemory.size())) return;
  // A write that takes the size to 1048577 moves the content; with temporary files disabled memory
  // grows without limit.
  if (new_size > kMemoryLimit && !FDisableTempFiles) {
    // No resize follows: the file grows as the write reaches it.
    MoveToFile();
    return;
  }
  FMemory.resize(static_cast<std::size_t>(new_size));
}

void TVODTemporaryStream::ReadFile(void* buffer, int64_t count, int64_t position) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    // Transfers go in pieces of at most 1 GiB, so a 3 GiB read takes three calls.
    const auto n = static_cast<uint32_t>(std::min(count - done, kChunk));
    const uint32_t got = FFile->ReadBuffer(out + done, kReadError, position + done, n);
    // The file holds at least FSize bytes; less means it lost some.
    if (got != n)
      RaiseVOD(kReadError,
               "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes "
               "Read = %d",
               position + done, FSize, int64_t{n}, int64_t{got});
    done += n;
  }
}

void TVODTemporaryStream::WriteFile(const void* buffer, int64_t count, int64_t position) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  try {
    for (int64_t done = 0; done < count;) {
      const auto n = static_cast<uint32_t>(std::min(count - done, kChunk));
      FFile->WriteBuffer(in + done, kWriteError, position + done, n);
      done += n;
    }
  } catch (...) {
    // Part of the data may now be in the file, possibly past FSize; the callers change FSize and
    // FPosition only after a successful transfer.
    FStaleTail = true;
    throw;
  }
}

void TVODTemporaryStream::DropStaleTail() {
  if (!FStaleTail) return;
  FFile->SetSize(FSize);
  FStaleTail = false;
}

int64_t TVODTemporaryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  if (InFile())
    ReadFile(buffer, n, FPosition);
  else
    std::memcpy(buffer, FMemory.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TVODTemporaryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Reserve(FPosition + count);
  if (InFile()) {
    // A write starting past the end leaves a gap, for example from FSize 10 to position 20, that
    // must not show bytes a failed write left there.
    if (FPosition > FSize) DropStaleTail();
    WriteFile(buffer, count, FPosition);
  } else {
    std::memcpy(FMemory.data() + FPosition, buffer, static_cast<std::size_t>(count));
  }
  FPosition += count;
  // Only a write that ends past the old end grows FSize.
  FSize = std::max(FSize, FPosition);
  return count;
}

int64_t TVODTemporaryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = seek_target(offset, origin, FPosition, FSize);
  // A negative target leaves the position unchanged and is returned as it is.
  if (target >= 0) FPosition = target;
  return target;
}

void TVODTemporaryStream::SetSize(int64_t new_size) {
  if (new_size < 0) return;
  Reserve(new_size);
  if (InFile()) {
    // Only growth can expose the bytes past FSize; a cut to a smaller size removes them anyway.
    if (new_size > FSize) DropStaleTail();
    FFile->SetSize(new_size);
  } else {
    FMemory.resize(static_cast<std::size_t>(new_size));
  }
  FSize = new_size;
  // A position past the new end is brought back to it.
  FPosition = std::min(FPosition, FSize);
}

}  // namespace vod
