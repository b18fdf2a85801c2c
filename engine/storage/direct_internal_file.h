// A fixed-size file inside the database whose bytes are read and written straight to the
// file, past the page cache and any transaction. Its bytes mainly serve as operating-system
// lock targets (connection slots, table and record locks). The first page's data starts with
// the 10-byte internal file header: its length (10), then the content size; bytes 5 to 9 stay
// zero.
#pragma once

#include <cstdint>
#include <vector>

namespace vod {

class TVODDiskPageManager;

class TVODInternalDBDirectAccessFile {
 public:
  TVODInternalDBDirectAccessFile(TVODDiskPageManager& pageManager, uint16_t pageTypeID);

  int32_t StartPageNo() const { return FStartPageNo; }
  bool IsOpen() const { return FStartPageNo != -1; }
  // The content size as read at open (a one-page file reaches to the end of its page).
  int32_t FileSize() const { return FFileSize; }
  const std::vector<int32_t>& FilePages() const { return FFilePages; }

  // Adds every page of a file of size bytes for session -2, unencrypted; they reach the file
  // with that session's next commit. The file is then open on them. Answers the first page.
  int32_t CreateFile(int32_t size);
  // Reads the size and collects the chain's pages from the file.
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  // Schedules every page of the file for removal; the file is closed afterwards.
  void DeleteFile(int32_t sessionID);

  // The content size as the file holds it now.
  int32_t GetSize();
  void ReadBuffer(void* buffer, int32_t count, int32_t position);
  void WriteBuffer(const void* buffer, int32_t count, int32_t position);

  // Operating-system locks, tried once: the file lock is the first header byte of the first
  // page; a byte lock stands on content byte b.
  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t byteNo);
  bool UnlockByte(int32_t byteNo);
  bool IsByteLocked(int32_t byteNo);
  bool IsRegionLocked(int32_t firstByte, int32_t count);

 private:
  void CheckOpen(const char* operation) const;
  // Page number and offset in that page of content byte b.
  struct BytePlace {
    int32_t PageNo;
    uint32_t Offset;
  };
  BytePlace PlaceOf(int64_t byteNo) const;
  // The page's stored type must be the file's.
  void CheckPageType(int32_t pageNo);
  // Calls io(place, bytes done, length) for each page's part of count content bytes from
  // position on.
  template <typename IO>
  void Transfer(int32_t count, int32_t position, IO&& io);

  TVODDiskPageManager& LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
  int32_t FFileSize = 0;
  std::vector<int32_t> FFilePages;
};

}  // namespace vod
