#include "engine/api/database_rebuild.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/api/database_error.h"
#include "engine/storage/database_file.h"
#include "engine/storage/scope_guard.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/base_session.h"
#include "engine/table/local_cursor.h"
#include "platform/file.h"
#include "platform/temp_file.h"

namespace vod {

namespace fs = std::filesystem;

namespace {

constexpr int kCommitEvery = 500;

// A new empty file beside the file, under a name nothing used: "<file>.<tag>-<hex>".
std::string CreateSiblingFile(const std::string& fileName, std::string_view tag) {
  try {
    return platform::create_file_beside(fileName, tag).string();
  } catch (const std::system_error& e) {
    RaiseVOD(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
             fileName + "." + std::string(tag), e.code().value(), e.code().message());
  }
}

void SyncFile(const std::string& fileName) {
  TVODDatabaseFile file;
  file.OpenFile(fileName, amReadOnly, smShareDenyNone);
  file.FlushFileBuffers();
  file.CloseFile();
}

[[noreturn]] void RaiseRename(const std::string& from, const std::string& to,
                              const std::error_code& ec) {
  RaiseVOD(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s", from, to,
           ec.value(), ec.message());
}

[[noreturn]] void RaiseFolderSync(const fs::path& folder, const std::error_code& ec) {
  RaiseVOD(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
           folder.string(), ec.value(), ec.message());
}

// A connection of the rebuild to one file, closed on every path.
class RebuildConnection {
 public:
  RebuildConnection(const TVODDatabaseDataSettings& settings, const std::string& fileName,
                    bool readOnly)
      : FData(fileName, readOnly, settings.MaxSessionCount, settings.Password, settings.PageSize,
              settings.PageCountInExtent) {
    FSession.FSessionID = FData.ConnectSession(false, true).SessionID;
    FConnected = true;
    // A file someone else has open must not be replaced under them.
    if (!FData.SingleUserConnected()) RaiseVOD(20230, "Database is locked");
  }
  ~RebuildConnection() { Close(); }
  void Close() noexcept {
    if (!FConnected) return;
    FConnected = false;
    try {
      FData.DisconnectSession(FSession.FSessionID);
    } catch (...) {
      // Only reached on the way of an error: the rebuilt file is then thrown away.
    }
  }
  // The rebuilt file cut to its last used page and written to the disk.
  void Finish() {
    FData.TruncateDatabase();
    FData.FlushBuffers();
    FConnected = false;
    FData.DisconnectSession(FSession.FSessionID);
  }
  // Blobs are read and written whole in memory here, so their streams need no temporary file.
  std::unique_ptr<TVODLocalCursor> Cursor(const std::string& tableName) {
    auto cursor = std::make_unique<TVODLocalCursor>(FData, FSession);
    cursor->Options().TableName = tableName;
    cursor->Options().DisableTempFiles = true;
    return cursor;
  }
  TVODDiskDatabaseData& Data() { return FData; }
  // Whether the OS refused an operation on the file: an error then tells of the disk, not of a
  // damaged row, and the rebuild fails rather than leave the row out.
  bool DiskFailed() { return FData.PageManager().DatabaseFile().DiskFailures() > 0; }

 private:
  TVODDiskDatabaseData FData;
  TVODBaseSession FSession;
  bool FConnected = false;
};

std::vector<uint8_t> ReadBlob(TVODLocalCursor& cursor, uint8_t* record, int fieldNo) {
  TVODStream& stream = cursor.InternalCreateBlobStream(record, fieldNo, bomRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  const int64_t read = stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  cursor.InternalCloseBLOB(fieldNo);
  if (read != static_cast<int64_t>(bytes.size())) RaiseVOD(20303, "Cannot read a BLOB value");
  return bytes;
}

void WriteBlob(TVODLocalCursor& cursor, uint8_t* record, int fieldNo,
               const std::vector<uint8_t>& bytes) {
  TVODStream& stream = cursor.InternalCreateBlobStream(record, fieldNo, bomWrite);
  const int64_t written = stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  cursor.InternalCloseBLOB(fieldNo);
  if (written != static_cast<int64_t>(bytes.size())) RaiseVOD(20303, "Cannot write a BLOB value");
}

void CopyRow(TVODLocalCursor& from, uint8_t* source, TVODLocalCursor& to, uint8_t* target) {
  to.InternalInitRecord(target, false);
  for (int i = 0; i < from.FieldDefs().GetCount(); ++i) {
    if (IsBlobType(from.FieldDefs().GetFieldDef(i)->BaseFieldType())) {
      if (from.GetFieldData(i, nullptr, source)) WriteBlob(to, target, i, ReadBlob(from, source, i));
    } else {
      to.SetFieldValue(i, from.GetFieldValue(i, source), target);
    }
  }
  to.InternalInsert();
  to.InternalPost(target, true, nullptr);
  if (to.ErrorCode() == ceNone) return;
  if (const EVODException* cause = to.ErrorCause()) throw *cause;
  throw EVODException(to.ErrorCode(), CursorErrorText(to.ErrorCode(), {}));
}

// Copies one table's definitions and every row that can be read; problems with single rows go
// to the log and the copy goes on. An error after which a disk failed is no damaged row: it
// raises (the caller does the same for whole tables).
void CopyTable(RebuildConnection& source, RebuildConnection& target, const std::string& name,
               std::string& log) {
  const auto from = source.Cursor(name);
  from->Options().IsRepairing = true;
  from->OpenTableByFieldDefs();
  const auto to = target.Cursor(name);
  to->CreateTable(from->FieldDefs(), from->IndexDefs(), from->ConstraintDefs());
  to->OpenTableByFieldDefs();
  std::vector<uint8_t> record = from->AllocateRecordBuffer();
  std::vector<uint8_t> copy = to->AllocateRecordBuffer();
  from->InternalFirst();
  to->BeginBatchUpdate();
  int64_t rowNo = 0;
  for (;;) {
    const TVODGetRecordResult got = from->GetRecordBuffer(record.data(), grmNext);
    if (got == grrEOF || got == grrBOF) break;
    ++rowNo;
    if (got != grrOK) {
      log += "Table '" + name + "': row " + std::to_string(rowNo) + " cannot be read\n";
      break;
    }
    try {
      CopyRow(*from, record.data(), *to, copy.data());
    } catch (const EVODException& e) {
      if (source.DiskFailed() || target.DiskFailed()) throw;
      log += "Table '" + name + "': row " + std::to_string(rowNo) + ": " + e.what() + "\n";
    }
    if (rowNo % kCommitEvery == 0) {
      to->EndBatchUpdate();
      to->BeginBatchUpdate();
    }
  }
  to->EndBatchUpdate();
}

// Where the old file is while the rebuilt one takes its name.
enum class OldFile { InPlace, UnderNewName, Replaced };

// Gives the rebuilt file the old file's name, in one step and for good (the folder synced).
// Where names can be swapped, the old file waits under newName until the sync has gone through,
// so that a failed sync puts it back. `old` follows where the old file is, also when it raises.
void PutInPlace(const std::string& newName, const std::string& fileName, const fs::path& folder,
                OldFile& old) {
  std::error_code ec = platform::exchange_files(newName, fileName);
  if (ec == platform::exchange_unsupported()) {
    if ((ec = platform::replace_file(newName, fileName))) RaiseRename(newName, fileName, ec);
    old = OldFile::Replaced;  // no way back: the rebuilt file is whole and synced by now
    if ((ec = platform::sync_folder(folder))) RaiseFolderSync(folder, ec);
    return;
  }
  if (ec) RaiseRename(newName, fileName, ec);
  old = OldFile::UnderNewName;
  if ((ec = platform::sync_folder(folder))) {
    if (const std::error_code undo = platform::exchange_files(newName, fileName))
      RaiseVOD(30378,
               "Cannot put back the original file '%s' (it is kept as '%s') ErrorCode:%d. "
               "ErrorMessage: %s",
               fileName, newName, undo.value(), undo.message());
    old = OldFile::InPlace;
    RaiseFolderSync(folder, ec);
  }
}

}  // namespace

TVODRebuildResult RebuildDatabase(const TVODDatabaseDataSettings& settings) {
  const std::string& fileName = settings.FileName;
  std::error_code ec;
  const auto fileSize = fs::file_size(fileName, ec);
  if (ec) RaiseVOD(20303, "Database file '%s' does not exist", fileName);
  const fs::path folder = fs::absolute(fileName).parent_path();
  const fs::space_info space = fs::space(folder, ec);
  if (ec || space.available < fileSize)
    RaiseVOD(20303,
             "There is not enough free space on drive to perform required operation with the "
             "database file.");

  TVODRebuildResult result;
  OldFile old = OldFile::InPlace;
  bool done = false;
  const std::string newName = CreateSiblingFile(fileName, "rebuild");
  // newName holds the rebuilt file until it has the old one's name, then the old file: removed
  // in both cases, unless a failed swap could not put the old file back.
  ScopeExit removeNew([&] {
    if (done || old != OldFile::UnderNewName) (void)platform::delete_file(newName);
  });
  {
    TVODDiskDatabaseData(newName, false, settings.MaxSessionCount, settings.Password,
                         settings.PageSize, settings.PageCountInExtent)
        .CreateDatabase();
    // The old file is only read: a failed rebuild must leave it as it was.
    RebuildConnection source(settings, fileName, true);
    RebuildConnection target(settings, newName, false);
    for (const std::string& table : source.Data().GetTablesList(0)) {
      try {
        CopyTable(source, target, table, result.Log);
      } catch (const EVODException& e) {
        if (source.DiskFailed() || target.DiskFailed()) throw;
        result.Log += "Table '" + table + "': " + e.what() + "\n";
      }
    }
    // The page cache takes a page it cannot read for a freed one and may carry on without a
    // word: a rebuild that met a failing disk has failed, whatever it made of the page.
    if (source.DiskFailed() || target.DiskFailed())
      RaiseVOD(20299, "Cannot rebuild '%s': the disk failed to read or write part of it",
               fileName);
    target.Finish();
  }
  // From now on it is the user's file: whoever could not read the old one cannot read this one.
  fs::permissions(newName, fs::status(fileName).permissions(), ec);
  if (ec)
    RaiseVOD(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", newName,
             ec.value(), ec.message());

  // A backup is the rebuild's own until the rebuild is done, or the only copy of the old file.
  ScopeExit removeBackup([&] {
    if (!done && old != OldFile::Replaced && !result.BackupFileName.empty())
      (void)platform::delete_file(result.BackupFileName);
  });
  if (!result.Log.empty()) {
    result.BackupFileName = CreateSiblingFile(fileName, "backup");
    if (const std::error_code copied = platform::copy_file(fileName, result.BackupFileName))
      RaiseVOD(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
               result.BackupFileName, copied.value(), copied.message());
    SyncFile(result.BackupFileName);
  }
  PutInPlace(newName, fileName, folder, old);
  done = true;
  return result;
}

}  // namespace vod
