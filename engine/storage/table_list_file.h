// The table list: a transacted internal file of 272-byte entries in creation order, each naming
// a table and the first pages of its metadata, most-updated and locks files. Tables are found
// by name with ASCII letters compared without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/transacted_internal_file.h"

namespace vod {

class TVODDiskPageManager;

// One entry of the table list file, little-endian and packed:
//
//   offset  size  field                  meaning
//        0     1  name length            up to kMaxNameLength
//        1   255  TableName              8-bit characters, zero-filled after the name
//      256     4  TableID
//      260     4  MetaDataFilePageNo     first page of the table's metadata file
//      264     4  MostUpdatedFilePageNo  first page of its counters file
//      268     4  LocksFilePageNo        first page of its locks file
//      272        end
struct TVODTableListItem {
  static constexpr std::size_t kMaxNameLength = 255;
  static constexpr int kNameLengthOffset = 0;
  static constexpr int kNameOffset = kNameLengthOffset + 1;
  static constexpr int kTableIDOffset = kNameOffset + static_cast<int>(kMaxNameLength);
  static constexpr int kMetaDataFilePageNoOffset = kTableIDOffset + 4;
  static constexpr int kMostUpdatedFilePageNoOffset = kMetaDataFilePageNoOffset + 4;
  static constexpr int kLocksFilePageNoOffset = kMostUpdatedFilePageNoOffset + 4;
  static constexpr int kStoredSize = kLocksFilePageNoOffset + 4;
  static_assert(kStoredSize == 272);

  std::string TableName;
  int32_t TableID = -1;
  int32_t MetaDataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;

  void Encode(uint8_t* out) const;
  static TVODTableListItem Decode(const uint8_t* in);
};

// Equal when equal after upper-casing the letters a to z only.
bool SameTableName(std::string_view a, std::string_view b);

class TVODTableListFile {
 public:
  explicit TVODTableListFile(TVODDiskPageManager& pageManager);

  // Creates the empty list file (its pages reach the file with the session's commit); answers
  // its first page.
  int32_t CreateFile(int32_t sessionID);
  // Refuses a list that is already open.
  void OpenFile(int32_t startPageNo);
  void CloseFile();
  bool IsOpen() const { return FHandle.IsOpen(); }
  int32_t StartPageNo() const { return FHandle.StartPageNo(); }

  // Reads every entry / writes the whole list.
  void Load(int32_t sessionID);
  void Save(int32_t sessionID);

  // Appends an entry; a name already listed is refused.
  void AddTable(int32_t tableID, std::string_view tableName, int32_t locksFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t metaDataFilePageNo);
  // The entry of that name.
  const TVODTableListItem& OpenTable(std::string_view tableName) const;
  // Removes the entry; the following ones move up.
  void RemoveTable(std::string_view tableName);
  void RenameTable(std::string_view oldName, std::string_view newName);
  bool TableExists(std::string_view tableName) const;
  // The names after reloading the list from the file.
  std::vector<std::string> GetTablesList(int32_t sessionID);

  const std::vector<TVODTableListItem>& TableList() const { return FTableList; }

 private:
  // Position of the first entry of that name, -1 when none.
  int Find(std::string_view tableName) const;

  TVODDiskPageManager& LPageManager;
  TVODInternalDBTransactedAccessFile FHandle;
  std::vector<TVODTableListItem> FTableList;
};

}  // namespace vod
