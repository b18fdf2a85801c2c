// The system directory: a transacted internal file whose first page is always page 2, listing
// the first page of each database-wide internal file (active sessions, table list).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/transacted_internal_file.h"

namespace vod {

class TVODDiskPageManager;

enum TVODDBFileType : uint8_t {
  dbftUnknown = 0,
  dbftTablesList = 1,
  dbftActiveSessionsList = 2,
};

// One entry of the system directory's content, packed:
//
//   offset  size  field        meaning
//        0     1  FileID       TVODDBFileType
//        1     4  FirstPageNo  first page of that file
//        5        end
struct TVODSystemDirectoryListItem {
  static constexpr int kFileIDOffset = 0;
  static constexpr int kFirstPageNoOffset = kFileIDOffset + 1;
  static constexpr int kStoredSize = kFirstPageNoOffset + 4;

  TVODDBFileType FileID = dbftUnknown;
  int32_t FirstPageNo = -1;
};

class TVODSystemDirectory {
 public:
  // Where every database keeps its directory.
  static constexpr int32_t kSystemDirectoryPageNo = 2;

  explicit TVODSystemDirectory(TVODDiskPageManager& pageManager);

  // Creates the (empty) directory file; it must land on page 2.
  void CreateDirectory(int32_t sessionID);
  void LoadDirectory(int32_t sessionID);
  void SaveDirectory(int32_t sessionID);
  // Adds an entry (kept in memory until saved).
  void CreateFile(TVODDBFileType fileType, int32_t firstPageNo);
  // The first page of the file of that type, -1 when the directory has none.
  int32_t GetFileFirstPageNo(TVODDBFileType fileType) const;

  const std::vector<TVODSystemDirectoryListItem>& FileList() const { return FFileList; }

 private:
  TVODDiskPageManager& LPageManager;
  TVODInternalDBTransactedAccessFile FHandle;
  std::vector<TVODSystemDirectoryListItem> FFileList;
};

}  // namespace vod
