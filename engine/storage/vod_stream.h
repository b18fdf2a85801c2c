// Byte streams with a position: the shape every engine stream takes (memory, temporary,
// blob pages, compressed blobs).
#pragma once

#include <cstdint>
#include <vector>

namespace vod {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TVODStream {
 public:
  virtual ~TVODStream() = default;

  // Reads up to count bytes at the position and moves past them; answers the bytes read
  // (0 at or past the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position and moves past them; answers the bytes taken. A write
  // that starts past the end extends the stream, the gap reading as zeros.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Answers the new position. A target before the start is refused: the position stays and
  // the answer is -1. Positions past the end are allowed.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize() = 0;
  // Grows (zeros) or cuts the stream; a position past the new end moves to the end. A stream
  // that cannot take the size keeps its old one, which callers check with GetSize.
  virtual void SetSize(int64_t new_size) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  int64_t SetPosition(int64_t position) { return Seek(position, TSeekOrigin::soBeginning); }

 protected:
  TVODStream() = default;
  TVODStream(const TVODStream&) = default;
  TVODStream& operator=(const TVODStream&) = default;
};

// Target of a seek from the current position and size; -1 when it lies before the start.
int64_t seek_target(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size);

// The stream's whole content in memory.
class TVODMemoryStream : public TVODStream {
 public:
  TVODMemoryStream() = default;
  explicit TVODMemoryStream(std::vector<uint8_t> bytes) : FMemory(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FMemory.size()); }
  void SetSize(int64_t new_size) override;

  const std::vector<uint8_t>& Memory() const { return FMemory; }

 private:
  std::vector<uint8_t> FMemory;
  int64_t FPosition = 0;
};

}  // namespace vod
