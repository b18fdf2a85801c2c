#include "engine/api/database_rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/storage/vod_exception.h"
#include "engine/table/base_session.h"
#include "engine/table/local_cursor.h"
#include "platform/random.h"

namespace vod {

namespace fs = std::filesystem;

namespace {

constexpr int kCommitEvery = 500;

// A new empty file beside the file, under a name nothing used: "<file>.<tag>-<random>".
std::string CreateSiblingFile(const std::string& fileName, std::string_view tag) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fileName + "." + std::string(tag) + "-" +
                       std::to_string(platform::random_below(1000000));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  RaiseVOD(20303, "Cannot create a file beside '%s'", fileName);
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) RaiseVOD(20303, "Cannot open '%s' to flush it", path);
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) RaiseVOD(20303, "Cannot flush '%s'", path);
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
      // The rebuilt file is checked by its own close before it is used (Finish).
    }
  }
  void Finish() {
    FData.TruncateDatabase();
    FConnected = false;
    FData.DisconnectSession(FSession.FSessionID);
  }
  std::unique_ptr<TVODLocalCursor> Cursor(const std::string& tableName) {
    auto cursor = std::make_unique<TVODLocalCursor>(FData, FSession);
    cursor->FTableName = tableName;
    return cursor;
  }
  TVODDiskDatabaseData& Data() { return FData; }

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
  for (int i = 0; i < from.FFieldDefs.GetCount(); ++i) {
    if (IsBlobType(from.FFieldDefs.GetFieldDef(i)->BaseFieldType())) {
      if (from.GetFieldData(i, nullptr, source)) WriteBlob(to, target, i, ReadBlob(from, source, i));
    } else {
      to.SetFieldValue(i, from.GetFieldValue(i, source), target);
    }
  }
  to.InternalInsert();
  to.InternalPost(target, true, nullptr);
  if (to.FErrorCode != ceNone) throw EVODException(to.FErrorCode, to.FErrorMessage);
}

// Copies one table's definitions and every row that can be read; problems with single rows go
// to the log and the copy goes on.
void CopyTable(RebuildConnection& source, RebuildConnection& target, const std::string& name,
               std::string& log) {
  const auto from = source.Cursor(name);
  from->FIsRepairing = true;
  from->OpenTableByFieldDefs();
  const auto to = target.Cursor(name);
  to->CreateTable(from->FFieldDefs, from->FIndexDefs, from->FConstraintDefs);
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
      log += "Table '" + name + "': row " + std::to_string(rowNo) + ": " + e.what() + "\n";
    }
    if (rowNo % kCommitEvery == 0) {
      to->EndBatchUpdate();
      to->BeginBatchUpdate();
    }
  }
  to->EndBatchUpdate();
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
  const std::string newName = CreateSiblingFile(fileName, "rebuild");
  struct RemoveUnlessKept {
    const std::string& Name;
    bool Keep = false;
    ~RemoveUnlessKept() {
      std::error_code ignored;
      if (!Keep) fs::remove(Name, ignored);
    }
  } newFile{newName};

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
        result.Log += "Table '" + table + "': " + e.what() + "\n";
      }
    }
    target.Finish();
  }
  SyncPath(newName, O_RDONLY);

  if (!result.Log.empty()) {
    result.BackupFileName = CreateSiblingFile(fileName, "backup");
    fs::copy_file(fileName, result.BackupFileName, fs::copy_options::overwrite_existing);
    SyncPath(result.BackupFileName, O_RDONLY);
  }
  fs::rename(newName, fileName);
  newFile.Keep = true;
  SyncPath(folder.string(), O_RDONLY | O_DIRECTORY);
  return result;
}

}  // namespace vod
