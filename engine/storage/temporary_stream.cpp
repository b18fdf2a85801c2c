#include "engine/storage/temporary_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/temp_file.h"

namespace vod {

namespace {

// Positioned transfers that loop until done; they answer the bytes moved.
int64_t read_at(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, p + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t write_at(int fd, const void* buffer, int64_t count, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, p + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

TVODTemporaryStream::TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : Handle(std::exchange(other.Handle, -1)), Path(std::exchange(other.Path, {})) {}

TVODTemporaryStream::TemporaryFile& TVODTemporaryStream::TemporaryFile::operator=(
    TemporaryFile&& other) noexcept {
  if (this != &other) {
    Release();
    Handle = std::exchange(other.Handle, -1);
    Path = std::exchange(other.Path, {});
  }
  return *this;
}

TVODTemporaryStream::TemporaryFile::~TemporaryFile() {
  Release();
}

void TVODTemporaryStream::TemporaryFile::Release() noexcept {
  if (Handle >= 0) ::close(Handle);
  Handle = -1;
  if (!Path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(Path, ignored);
    Path.clear();
  }
}

TVODTemporaryStream::TVODTemporaryStream(bool disable_temp_files)
    : FDisableTempFiles(disable_temp_files) {}

TVODTemporaryStream::~TVODTemporaryStream() = default;

void TVODTemporaryStream::MoveToFile() {
  TemporaryFile file;
  file.Path = platform::create_temp_file("VOD");
  file.Handle = ::open(file.Path.c_str(), O_RDWR | O_CLOEXEC);
  if (file.Handle < 0) throw std::system_error(errno, std::generic_category(), file.Path.string());
  const auto size = static_cast<int64_t>(FMemory.size());
  if (write_at(file.Handle, FMemory.data(), size, 0) != size)
    throw std::system_error(errno ? errno : EIO, std::generic_category(), file.Path.string());
  FFile = std::move(file);
  std::vector<uint8_t>().swap(FMemory);
}

void TVODTemporaryStream::Reserve(int64_t new_size) {
  if (InFile() || new_size <= static_cast<int64_t>(FMemory.size())) return;
  if (new_size > kMemoryLimit && !FDisableTempFiles) {
    MoveToFile();
    return;
  }
  FMemory.resize(static_cast<std::size_t>(new_size));
}

int64_t TVODTemporaryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  int64_t done = n;
  if (InFile())
    done = read_at(FFile.Handle, buffer, n, FPosition);
  else
    std::memcpy(buffer, FMemory.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += done;
  return done;
}

int64_t TVODTemporaryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Reserve(FPosition + count);
  int64_t done = count;
  if (InFile())
    done = write_at(FFile.Handle, buffer, count, FPosition);
  else
    std::memcpy(FMemory.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition += done;
  FSize = std::max(FSize, FPosition);
  return done;
}

int64_t TVODTemporaryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = seek_target(offset, origin, FPosition, FSize);
  if (target >= 0) FPosition = target;
  return target;
}

void TVODTemporaryStream::SetSize(int64_t new_size) {
  if (new_size < 0) return;
  Reserve(new_size);
  if (InFile()) {
    if (::ftruncate(FFile.Handle, new_size) != 0) return;
  } else {
    FMemory.resize(static_cast<std::size_t>(new_size));
  }
  FSize = new_size;
  FPosition = std::min(FPosition, FSize);
}

}  // namespace vod
