/*
 * Keeps the table list in memory as a vector of entries and moves it to and from the transacted
 * internal file as a whole. Load decodes every complete 272-byte record of the content, and Save
 * encodes the vector and rewrites the content uncompressed. AddTable, RemoveTable and RenameTable
 * change only the vector, so their effect reaches the file only through a later Save. Lookups go
 * through Find, a linear scan that compares names with ASCII letters folded to upper case.
 * GetTablesList reloads before listing.
 */
#include "engine/storage/table_list_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// Only a to z are folded; every other byte, 8-bit characters included, must match exactly, so the
// result does not depend on a locale.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void CheckNameLength(std::string_view tableName) {
  // The name length is stored in one byte, so a name of 256 characters or more is refused rather
  // than cut.
  if (tableName.size() > TVODTableListItem::kMaxNameLength)
    RaiseVOD(30395, "Cannot create table. Table name '%s' is longer than %d characters",
             std::string(tableName), static_cast<int>(TVODTableListItem::kMaxNameLength));
}

}  // namespace

void TVODTableListItem::Encode(uint8_t* out) const {
  // Zeroes the length byte and the whole 255-byte name field, so the bytes after a shorter name
  // are zero in the file; a 5-character name leaves bytes 6 to 255 zero.
  std::memset(out, 0, kTableIDOffset);
  // Clamping to 255 keeps the length within its byte and the copy within the name field.
  const std::size_t length = std::min(TableName.size(), kMaxNameLength);
  put_u8(out + kNameLengthOffset, static_cast<uint8_t>(length));
  std::memcpy(out + kNameOffset, TableName.data(), length);
  put_i32(out + kTableIDOffset, TableID);
  put_i32(out + kMetaDataFilePageNoOffset, MetaDataFilePageNo);
  put_i32(out + kMostUpdatedFilePageNoOffset, MostUpdatedFilePageNo);
  put_i32(out + kLocksFilePageNoOffset, LocksFilePageNo);
}

TVODTableListItem TVODTableListItem::Decode(const uint8_t* in) {
  TVODTableListItem item;
  // The length byte alone tells how many name bytes to take; the zero fill after the name is never
  // read.
  item.TableName.assign(reinterpret_cast<const char*>(in + kNameOffset),
                        get_u8(in + kNameLengthOffset));
  item.TableID = get_i32(in + kTableIDOffset);
  item.MetaDataFilePageNo = get_i32(in + kMetaDataFilePageNoOffset);
  item.MostUpdatedFilePageNo = get_i32(in + kMostUpdatedFilePageNoOffset);
  item.LocksFilePageNo = get_i32(in + kLocksFilePageNoOffset);
  return item;
}

bool SameTableName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

TVODTableListFile::TVODTableListFile(TVODDiskPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptTableList) {}

int32_t TVODTableListFile::CreateFile(int32_t sessionID) {
  FHandle.CreateFile(sessionID);
  FTableList.clear();
  return FHandle.StartPageNo();
}

void TVODTableListFile::OpenFile(int32_t startPageNo) {
  if (FHandle.IsOpen()) RaiseVOD(30393, "Table list file already opened.");
  FHandle.OpenFile(startPageNo);
}

void TVODTableListFile::CloseFile() {
  FHandle.CloseFile();
  FTableList.clear();
}

void TVODTableListFile::Load(int32_t sessionID) {
  const std::vector<uint8_t> content = FHandle.ReadContent(sessionID);
  std::vector<TVODTableListItem> list;
  // A trailing piece shorter than a whole entry is skipped: a 600-byte content gives two entries
  // and leaves 56 bytes unread.
  for (std::size_t at = 0; at + TVODTableListItem::kStoredSize <= content.size();
       at += TVODTableListItem::kStoredSize)
    list.push_back(TVODTableListItem::Decode(&content[at]));
  // The list is replaced only after every entry is decoded, so a read that raises leaves the
  // previous list in place.
  FTableList = std::move(list);
}

void TVODTableListFile::Save(int32_t sessionID) {
  std::vector<uint8_t> content(FTableList.size() * TVODTableListItem::kStoredSize);
  for (std::size_t i = 0; i < FTableList.size(); ++i)
    FTableList[i].Encode(&content[i * TVODTableListItem::kStoredSize]);
  // Always written uncompressed; an empty list writes an empty content.
  FHandle.WriteFile(sessionID, content.data(), 0, TVODCompressionAlgorithm::acaNone,
                    static_cast<int32_t>(content.size()));
}

int TVODTableListFile::Find(std::string_view tableName) const {
  for (std::size_t i = 0; i < FTableList.size(); ++i)
    if (SameTableName(FTableList[i].TableName, tableName)) return static_cast<int>(i);
  return -1;
}

void TVODTableListFile::AddTable(int32_t tableID, std::string_view tableName,
                                 int32_t locksFilePageNo, int32_t mostUpdatedFilePageNo,
                                 int32_t metaDataFilePageNo) {
  // The duplicate test is case-insensitive, so "Orders" is refused while "ORDERS" is listed; it
  // runs before the length check.
  if (Find(tableName) >= 0)
    RaiseVOD(30395, "Cannot create table. Table '%s' already exists", std::string(tableName));
  CheckNameLength(tableName);
  // The aggregate order is name, ID, metadata, most-updated, locks, the reverse of the parameters'
  // page-number order.
  FTableList.push_back({std::string(tableName), tableID, metaDataFilePageNo, mostUpdatedFilePageNo,
                        locksFilePageNo});
}

const TVODTableListItem& TVODTableListFile::OpenTable(std::string_view tableName) const {
  const int i = Find(tableName);
  if (i < 0) RaiseVOD(30396, "Table '%s' not exists.", std::string(tableName));
  // The reference points into the vector; any later add, remove or load may invalidate it.
  return FTableList[static_cast<std::size_t>(i)];
}

void TVODTableListFile::RemoveTable(std::string_view tableName) {
  const int i = Find(tableName);
  if (i < 0) RaiseVOD(30405, "Table '%s' not exists.", std::string(tableName));
  // The entries after it move up one place, so creation order is kept.
  FTableList.erase(FTableList.begin() + i);
}

void TVODTableListFile::RenameTable(std::string_view oldName, std::string_view newName) {
  const int i = Find(oldName);
  if (i < 0) RaiseVOD(30397, "Table '%s' not exists.", std::string(oldName));
  CheckNameLength(newName);
  FTableList[static_cast<std::size_t>(i)].TableName = std::string(newName);
}

bool TVODTableListFile::TableExists(std::string_view tableName) const {
  return Find(tableName) >= 0;
}

std::vector<std::string> TVODTableListFile::GetTablesList(int32_t sessionID) {
  // Load replaces the vector, so entries added, removed or renamed but not yet saved are dropped
  // here.
  Load(sessionID);
  std::vector<std::string> names;
  names.reserve(FTableList.size());
  for (const auto& item : FTableList) names.push_back(item.TableName);
  return names;
}

}  // namespace vod
