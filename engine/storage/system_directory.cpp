#include "engine/storage/system_directory.h"

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {

TVODSystemDirectory::TVODSystemDirectory(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptFileSystemDirectory) {}

void TVODSystemDirectory::CreateDirectory(int32_t sessionID) {
  FFileList.clear();
  FHandle.CloseFile();
  FHandle.CreateFile(sessionID);
  if (FHandle.StartPageNo() != kSystemDirectoryPageNo)
    RaiseVOD(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
             FHandle.StartPageNo(), kSystemDirectoryPageNo);
}

void TVODSystemDirectory::LoadDirectory(int32_t sessionID) {
  FHandle.OpenFile(kSystemDirectoryPageNo);
  const std::vector<uint8_t> content = FHandle.ReadContent(sessionID);
  FFileList.clear();
  for (std::size_t at = 0; at + TVODSystemDirectoryListItem::kStoredSize <= content.size();
       at += TVODSystemDirectoryListItem::kStoredSize)
    FFileList.push_back(
        {static_cast<TVODDBFileType>(get_u8(&content[at])), get_i32(&content[at + 1])});
}

void TVODSystemDirectory::SaveDirectory(int32_t sessionID) {
  std::vector<uint8_t> content(FFileList.size() * TVODSystemDirectoryListItem::kStoredSize);
  for (std::size_t i = 0; i < FFileList.size(); ++i) {
    uint8_t* at = &content[i * TVODSystemDirectoryListItem::kStoredSize];
    put_u8(at, FFileList[i].FileID);
    put_i32(at + 1, FFileList[i].FirstPageNo);
  }
  FHandle.WriteFile(sessionID, content.data(), 0, TVODCompressionAlgorithm::acaNone,
                    static_cast<int32_t>(content.size()));
}

void TVODSystemDirectory::CreateFile(TVODDBFileType fileType, int32_t firstPageNo) {
  FFileList.push_back({fileType, firstPageNo});
}

int32_t TVODSystemDirectory::GetFileFirstPageNo(TVODDBFileType fileType) const {
  for (const auto& item : FFileList)
    if (item.FileID == fileType) return item.FirstPageNo;
  return -1;
}

}  // namespace vod
