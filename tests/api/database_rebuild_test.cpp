// Opening a file that needs a repair: the question and its answers, the old-format conversion,
// and the rebuild's promise that the user's file is never put at risk.
#include "engine/api/database_rebuild.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/api/repair_dialogs.h"
#include "engine/storage/database_header.h"
#include "platform/io_faults.h"
#include "tests/api/api_test_support.h"

namespace {

using namespace vod;
using api_test::ApiTest;
using api_test::NativeErrorOf;
using storage_test::ReadAll;
using storage_test::WriteAll;

// Answers from a table and remembers what was shown.
class ScriptedDialogs : public TVODRepairDialogs {
 public:
  void Inform(std::string_view message) override { Informed.emplace_back(message); }
  bool AskYesNo(std::string_view question) override {
    Asked.emplace_back(question);
    return Answer;
  }
  void Warn(std::string_view message) override { Warned.emplace_back(message); }

  bool Answer = false;
  std::vector<std::string> Informed, Asked, Warned;
};

class DatabaseRebuildTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    auto table = OpsTable();
    table->Open();
    for (int code = 1; code <= 40; ++code) {
      table->Insert();
      table->FieldByName("Code").SetAsInteger(code);
      table->FieldByName("Libelle").SetAsString("Ligne é" + std::to_string(code));
      table->FieldByName("Montant").SetAsFloat(code * 1.25);
      if (code % 3 == 0) table->FieldByName("Note").SetAsString(std::string(200, 'a' + code % 26));
      table->Post();
    }
    FOriginal = Rows();
    FDatabase->Close();
    SetRepairDialogs(&FDialogs);
  }
  void TearDown() override {
    SetRepairDialogs(nullptr);
    ApiTest::TearDown();
  }

  // The file's header as a crash or an older engine would have left it.
  void MarkHeader(uint8_t writeChangesState, double version) {
    auto bytes = ReadAll(FPath);
    TVODDBHeader header = TVODDBHeader::Decode(bytes.data());
    header.WriteChangesState = writeChangesState;
    header.Version = version;
    header.Encode(bytes.data());
    WriteAll(FPath, bytes);
  }
  // The record page holding Ops' 17th row loses its page header: a repair then loses rows.
  void DamageARecordPage() {
    auto bytes = ReadAll(FPath);
    // The row's bytes are in the index's keys first, then in the record page.
    const std::string text = "Ligne \xE9" "17";
    const std::vector<uint8_t> marker(text.begin(), text.end());
    const auto at = std::find_end(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    constexpr size_t kPrologue = 380, kPage = 4096;
    const size_t page =
        kPrologue + (static_cast<size_t>(at - bytes.begin()) - kPrologue) / kPage * kPage;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page), 40, uint8_t{0xEE});
    WriteAll(FPath, bytes);
  }
  TVODDBHeader Header() { return TVODDBHeader::Decode(ReadAll(FPath).data()); }

  // Every row as text, in key order.
  std::vector<std::string> Rows() {
    auto table = OpsTable();
    table->Open();
    std::vector<std::string> rows;
    for (; !table->Eof(); table->Next())
      rows.push_back(table->FieldByName("Code").AsString() + "|" +
                     table->FieldByName("Libelle").AsString() + "|" +
                     table->FieldByName("Montant").AsString() + "|" +
                     table->FieldByName("Note").AsString());
    return rows;
  }
  std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(FPath).parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScriptedDialogs FDialogs;
  std::vector<std::string> FOriginal;
};

TEST_F(DatabaseRebuildTest, AFileNotClosedCleanlyIsRepairedOnlyWhenTheAnswerIsYes) {
  struct Case {
    bool silent;
    bool answer;
    bool viaEvent;
    size_t questions;
    bool repaired;
  } cases[] = {
      {true, true, false, 0, false},   // silent: no question, opened as it is
      {false, false, false, 1, false},  // No
      {false, true, false, 1, true},    // Yes
      {false, true, true, 0, true},     // the component's own handler answers instead
  };
  for (const Case& c : cases) {
    MarkHeader(1, kDatabaseVersion);
    const auto before = ReadAll(FPath);
    FDialogs = ScriptedDialogs();
    FDialogs.Answer = c.answer;
    FDatabase->SetSilentMode(c.silent);
    int events = 0;
    FDatabase->OnNeedRepair = nullptr;
    if (c.viaEvent)
      FDatabase->OnNeedRepair = [&](TVODDatabase&) { return ++events > 0; };
    FDatabase->Open();
    EXPECT_EQ(FDialogs.Asked.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(FDialogs.Asked[0],
                "Database file was not correctly closed last time. Do you want to repair it?");
    }
    EXPECT_EQ(events, c.viaEvent ? 1 : 0);
    EXPECT_EQ(Rows(), FOriginal);
    FDatabase->Close();
    if (c.repaired) {
      EXPECT_EQ(Header().WriteChangesState, kChangesWritten);
      EXPECT_TRUE(FDialogs.Warned.empty()) << "a clean rebuild has no log to show";
      EXPECT_EQ(FDatabase->RepairBackupFileName(), "");
    } else {
      EXPECT_EQ(ReadAll(FPath), before);
    }
  }
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"test.tvd"});
}

TEST_F(DatabaseRebuildTest, WithoutAnyHandlerTheAnswerIsNo) {
  SetRepairDialogs(nullptr);
  MarkHeader(1, kDatabaseVersion);
  const auto before = ReadAll(FPath);
  FDatabase->Open();
  FDatabase->Close();
  EXPECT_EQ(ReadAll(FPath), before);
}

TEST_F(DatabaseRebuildTest, AnOldFormatIsAnnouncedAndRebuiltInPlace) {
  MarkHeader(kChangesWritten, 2.5);
  FDatabase->Open();
  ASSERT_EQ(FDialogs.Informed.size(), 1u);
  EXPECT_EQ(FDialogs.Informed[0],
            "Database file you are opening is of old format. It will be converted to the current "
            "Zirezadu Database format now. It is recommended to make a backup of the database "
            "before continuing.");
  EXPECT_TRUE(FDialogs.Asked.empty());
  EXPECT_EQ(Rows(), FOriginal);
  FDatabase->Close();
  EXPECT_EQ(Header().Version, kDatabaseVersion);
}

TEST_F(DatabaseRebuildTest, AFailedRebuildLeavesTheFileUntouchedAndTheComponentClosed) {
  MarkHeader(1, kDatabaseVersion);
  // Another user of the file keeps the rebuild from opening it alone.
  TVODDiskDatabaseData other(FPath);
  const int32_t otherSession = other.ConnectSession(false, false).SessionID;
  const auto before = ReadAll(FPath);
  FDialogs.Answer = true;
  EXPECT_NE(NativeErrorOf([&] { FDatabase->Open(); }), 0);
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(ReadAll(FPath), before);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"test.tvd"});
  other.DisconnectSession(otherSession);
  // Once the file is free the repair goes through.
  FDatabase->Open();
  EXPECT_EQ(Rows(), FOriginal);
}

TEST_F(DatabaseRebuildTest, ARebuildThatLostRowsKeepsTheOriginalAndNamesItsBackup) {
  {
    FDatabase->Open();
    TVODTable other;
    other.SetDatabaseName("dbnTest");
    other.SetTableName("Autre");
    std::vector<TVODDatasetFieldDef> fields(1);
    fields[0].Name = "Texte";
    fields[0].DataType = aftString;
    fields[0].Size = 20;
    other.CreateTable(fields, {});
    other.Open();
    other.Insert();
    other.FieldByName("Texte").SetAsString("intact");
    other.Post();
    FDatabase->Close();
  }
  DamageARecordPage();
  MarkHeader(1, kDatabaseVersion);
  const auto damaged = ReadAll(FPath);

  FDialogs.Answer = true;
  FDatabase->Open();
  const std::string backup = FDatabase->RepairBackupFileName();
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(ReadAll(backup), damaged);
  ASSERT_EQ(FDialogs.Warned.size(), 1u);
  EXPECT_NE(FDialogs.Warned[0].find("Table 'Ops'"), std::string::npos) << FDialogs.Warned[0];
  EXPECT_NE(FDialogs.Warned[0].find(backup), std::string::npos) << FDialogs.Warned[0];
  TVODTable other;
  other.SetDatabaseName("dbnTest");
  other.SetTableName("Autre");
  other.Open();
  EXPECT_EQ(other.FieldByName("Texte").AsString(), "intact");
}

// Each write, sync, truncation and rename of a rebuild fails in turn, from there on, with a full
// and with a dead disk, and each read of the old file fails once (with the engine's retries), for
// a rebuild without problems and for one that keeps a backup: the rebuild raises (a read the disk
// refused is no damaged row), the file is byte for byte what it was, and the folder holds nothing
// new.
TEST_F(DatabaseRebuildTest, EveryFailingOperationOfARebuildLeavesTheFileAsItWas) {
  TVODDatabaseDataSettings settings;
  settings.FileName = FPath;
  const std::filesystem::path folder = std::filesystem::path(FPath).parent_path();
  struct Walk {
    platform::IoKind kind;
    std::filesystem::path reach;
    long count;  // failures from the point on; below 0 all of them
  } walks[] = {
      {platform::IoKind::read, FPath, 3},
      {platform::IoKind::write, folder, -1},
      {platform::IoKind::sync, folder, -1},
      {platform::IoKind::truncate, folder, -1},
      {platform::IoKind::rename, folder, -1},
  };
  const auto clean = ReadAll(FPath);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "with a backup" : "without problems");
    WriteAll(FPath, clean);
    if (damaged) DamageARecordPage();
    MarkHeader(1, kDatabaseVersion);
    const auto before = ReadAll(FPath);
    for (const Walk& walk : walks) {
      long points = 0;
      {
        const platform::IoFaultScope count({walk.kind, -1, 1, EIO, walk.reach});
        EXPECT_EQ(RebuildDatabase(settings).Log.empty(), !damaged);
        points = count.Counted(walk.kind);
      }
      for (const auto& name : FilesInFolder())
        if (name != "test.tvd") std::filesystem::remove(folder / name);
      WriteAll(FPath, before);
      ASSERT_GT(points, 0) << static_cast<int>(walk.kind);
      for (const int error : {ENOSPC, EIO}) {
        for (long point = 0; point < points; ++point) {
          SCOPED_TRACE(std::to_string(static_cast<int>(walk.kind)) + " #" +
                       std::to_string(point) + " " + std::strerror(error));
          std::string text;
          {
            const platform::IoFaultScope failing({walk.kind, point, walk.count, error, walk.reach});
            EXPECT_NE(NativeErrorOf([&] { RebuildDatabase(settings); }, &text), 0);
            EXPECT_GE(failing.Failed(), 1);
          }
          // The page cache takes a page it cannot read for a freed one: the error then names
          // the page rather than the OS's.
          if (walk.kind != platform::IoKind::read) {
            EXPECT_NE(text.find(std::strerror(error)), std::string::npos) << text;
          }
          EXPECT_EQ(ReadAll(FPath), before);
          EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"test.tvd"});
          if (HasFailure()) return;  // one point's story is enough to read
        }
      }
    }
  }
}

// The rebuilt file takes the place of the user's file and keeps who may read it, also on a disk
// that cannot swap two names (the plain replacement then).
TEST_F(DatabaseRebuildTest, TheRebuiltFileKeepsThePermissionsOfTheOldOne) {
  namespace fs = std::filesystem;
  TVODDatabaseDataSettings settings;
  settings.FileName = FPath;
  for (const bool swaps : {true, false}) {
    SCOPED_TRACE(swaps ? "swapping" : "replacing");
    MarkHeader(1, kDatabaseVersion);
    fs::permissions(FPath, fs::perms::owner_read | fs::perms::owner_write);
    {
      const platform::IoFaultScope no_swap(
          {platform::IoKind::rename, swaps ? -1 : 0, 1, EOPNOTSUPP, fs::path(FPath).parent_path()});
      EXPECT_EQ(RebuildDatabase(settings).Log, "");
      EXPECT_EQ(no_swap.Failed(), swaps ? 0 : 1);
    }
    EXPECT_EQ(Header().WriteChangesState, kChangesWritten);
    EXPECT_EQ(fs::status(FPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"test.tvd"});
    EXPECT_EQ(Rows(), FOriginal);
    FDatabase->Close();
  }
}

}  // namespace
