/*
 * Keeps the in-memory list of database files, each a file type and its first page. The list is
 * stored as the content of a file that must start at kSystemDirectoryPageNo. LoadDirectory reads
 * the whole content and decodes fixed-size records. SaveDirectory encodes the whole list and
 * writes it uncompressed from offset 0. CreateFile only appends in memory, so a new entry reaches
 * the page only with a later SaveDirectory.
 */
#include "engine/storage/system_directory.h"

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {

namespace {
using Item = TVODSystemDirectoryListItem;
}  // namespace

TVODSystemDirectory::TVODSystemDirectory(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptFileSystemDirectory) {}

void TVODSystemDirectory::CreateDirectory(int32_t sessionID) {
  FFileList.clear();
  FHandle.CloseFile();
  FHandle.CreateFile(sessionID);
  // The directory must land on the fixed page so that LoadDirectory can open it there without any
  // lookup; anywhere else raises 30392.
  if (FHandle.StartPageNo() != kSystemDirectoryPageNo)
    RaiseVOD(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
             FHandle.StartPageNo(), kSystemDirectoryPageNo);
}

void TVODSystemDirectory::LoadDirectory(int32_t sessionID) {
  FHandle.OpenFile(kSystemDirectoryPageNo);
  const std::vector<uint8_t> content = FHandle.ReadContent(sessionID);
  FFileList.clear();
  // A trailing part shorter than one record is ignored.
  for (std::size_t at = 0; at + Item::kStoredSize <= content.size();
       at += Item::kStoredSize)
    FFileList.push_back(
        {static_cast<TVODDBFileType>(get_u8(&content[at + Item::kFileIDOffset])),
         get_i32(&content[at + Item::kFirstPageNoOffset])});
}

void TVODSystemDirectory::SaveDirectory(int32_t sessionID) {
  std::vector<uint8_t> content(FFileList.size() * Item::kStoredSize);
  for (std::size_t i = 0; i < FFileList.size(); ++i) {
    uint8_t* at = &content[i * Item::kStoredSize];
    put_u8(at + Item::kFileIDOffset, FFileList[i].FileID);
    put_i32(at + Item::kFirstPageNoOffset, FFileList[i].FirstPageNo);
  }
  FHandle.WriteFile(sessionID, content.data(), 0, TVODCompressionAlgorithm::acaNone,
                    static_cast<int32_t>(content.size()));
}

void TVODSystemDirectory::CreateFile(TVODDBFileType fileType, int32_t firstPageNo) {
  FFileList.push_back({fileType, firstPageNo});
}

int32_t TVODSystemDirectory::GetFileFirstPageNo(TVODDBFileType fileType) const {
  // On duplicate types the first entry wins; -1 means the type has no file.
  for (const auto& item : FFileList)
    if (item.FileID == fileType) return item.FirstPageNo;
  return -1;
}

}  // namespace vod
