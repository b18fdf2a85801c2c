/*
 * Tests the disk page manager end to end on real files. It covers the 380-byte prologue of a new
 * database, pinned pages committed through ApplyChanges, the header fields each commit advances,
 * and a database embedded after other bytes. Damaged, read-only, non-regular and locked files are
 * checked for their error code and message, and for being left unchanged. Further tests cover
 * object id allocation, page-state wrapping, commits under injected write faults, cache eviction
 * order, uncached reads guarded by a store generation, pin rules per session, cancel and removal,
 * direct page regions, and byte locks between openings.
 */
#include "engine/storage/disk_page_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/storage/byte_io.h"
#include "engine/storage/free_space_manager.h"
#include "platform/file.h"
#include "storage_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;
using storage_test::ReadAll;
using storage_test::WriteAll;

namespace {

// A small retry policy, used for both policies of every opening the fixture makes, so that a
// refused lock is given up after a few tries.
constexpr TVODRetryPolicy kShortRetry{3, 1};

class DiskPageManagerTest : public ::testing::Test {
 protected:
  void Create(uint16_t pageSize = 4096, uint16_t pageCountInExtent = 8) {
    TVODDiskPageManager pm;
    // The database is created with an empty password and closed at once, so each test opens it
    // afresh.
    pm.CreateAndOpenDatabase(path_, "", pageCountInExtent, pageSize);
    pm.CloseDatabase();
  }

  std::unique_ptr<TVODDiskPageManager> Open(const std::string& path, bool* repairNeeded = nullptr,
                                            bool* readOnly = nullptr, bool exclusive = false) {
    auto pm = std::make_unique<TVODDiskPageManager>();
    pm->SetRetryPolicies(kShortRetry, kShortRetry);
    // multiUser goes in as true and must come back false, since OpenDatabase reports the mode it
    // chose through the reference.
    bool multiUser = true;
    bool repair = false;
    // readOnly works both ways: the caller's wish goes in and the granted mode comes back.
    bool ro = readOnly ? *readOnly : false;
    pm->OpenDatabase(path, "", multiUser, exclusive, repair, ro);
    EXPECT_FALSE(multiUser);
    if (repairNeeded) *repairNeeded = repair;
    if (readOnly) *readOnly = ro;
    return pm;
  }
  std::unique_ptr<TVODDiskPageManager> Open() { return Open(path_); }

  // Adds a page whose data starts with the given text.
  static int32_t AddText(TVODDiskPageManager& pm, const std::string& text,
                         uint16_t type = ptTableRecord, int32_t session = 0) {
    // The pin is released on return, and the page keeps the text as an uncommitted change of the
    // session.
    PagePin page = pm.PinNewPage(session, type);
    std::memcpy(page->Data(), text.data(), text.size());
    return page->PageNo();
  }
  static std::string TextOf(TVODDiskPageManager& pm, int32_t pageNo, std::size_t size,
                            int32_t session = 0) {
    PagePin page = pm.PinPage(session, pageNo, kAnyPageType);
    return std::string(reinterpret_cast<const char*>(page->Data()), size);
  }
  static void SetText(TVODDiskPageManager& pm, int32_t pageNo, const std::string& text,
                      int32_t session = 0) {
    PagePin page = pm.PinPage(session, pageNo, kAnyPageType);
    std::memcpy(page->Data(), text.data(), text.size());
    // Marking the page dirty is what makes the edit part of the session's changes; TextOf only
    // reads.
    page->MarkDirty();
  }
  TVODDBHeader HeaderOnDisk(std::size_t at = 0) {
    // The header is read from the file itself, not from the manager's copy in memory.
    const auto bytes = ReadAll(path_);
    return TVODDBHeader::Decode(bytes.data() + at);
  }

  storage_test::TempDir dir_;
  std::string path_ = dir_.File("db.tvd");
};

TEST_F(DiskPageManagerTest, ANewDatabaseIsItsPrologue) {
  Create();
  const auto bytes = ReadAll(path_);
  // The 76-byte header, the 280-byte crypto header, 20 locked bytes and a 4-byte last object id
  // make 380 bytes, with no pages yet.
  ASSERT_EQ(bytes.size(), 380u);
  const TVODDBHeader h = TVODDBHeader::Decode(bytes.data());
  EXPECT_TRUE(h.HasSignature());
  EXPECT_EQ(h.HeaderSize, 76);
  EXPECT_EQ(h.Version, 7.3);
  EXPECT_EQ(h.PageSize, 4096);
  EXPECT_EQ(h.PageCountInExtent, 8);
  EXPECT_EQ(h.TotalPageCount, 0);
  EXPECT_EQ(h.LastUsedPageNo, -1);
  EXPECT_EQ(h.State, 0);
  EXPECT_EQ(h.WriteChangesState, 2);
  EXPECT_FALSE(h.Encrypted);
  EXPECT_EQ(get_i16(bytes.data() + 76), 280);
  // Past its 16-bit size, the crypto header is all zeros for an unencrypted file.
  for (int i = 78; i < 356; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(get_i16(bytes.data() + 356), 20);
  // The last object id sits at 376, just after the locked bytes at 356..375.
  EXPECT_EQ(get_i32(bytes.data() + 376), 0);

  auto pm = Open();
  EXPECT_EQ(pm->OffsetToFirstPage(), 380);
  // 4096 minus the 40-byte page header leaves 4056 data bytes.
  EXPECT_EQ(pm->PageDataSize(), 4056);
  EXPECT_EQ(pm->PageCount(), 0);
  EXPECT_EQ(pm->GetNextObjectID(), 1);
  EXPECT_EQ(pm->GetNextObjectID(), 2);
  pm.reset();
  // Handing out ids 1 and 2 left 2 at offset 376 once the manager closed, so the next opening
  // continues at 3.
  EXPECT_EQ(get_i32(ReadAll(path_).data() + 376), 2);
  EXPECT_EQ(Open()->GetNextObjectID(), 3);

  std::string message;
  TVODDiskPageManager other;
  EXPECT_EQ(
      NativeErrorOf([&] { other.CreateAndOpenDatabase(dir_.File("p.db"), "secret", 8, 4096); },
                    &message),
      30445);
  // A password makes creation fail with 30445, and no file is left behind.
  EXPECT_FALSE(platform::file_exists(dir_.File("p.db")));
}

TEST_F(DiskPageManagerTest, CommittedPagesSurviveAReopen) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "alpha");
  const int32_t b = AddText(*pm, "bravo", ptTableBlob);
  // Pages 0 and 1 are system pages, so the first added pages are 2 and 3.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  pm->ApplyChanges(0);
  TVODDBHeader h = HeaderOnDisk();
  // Each commit that writes pages raises State by one: 1 after the first commit, 2 after the
  // second.
  EXPECT_EQ(h.State, 1);
  EXPECT_EQ(h.WriteChangesState, 2);
  EXPECT_EQ(h.TotalPageCount, 6);
  EXPECT_EQ(h.LastUsedPageNo, 3);

  SetText(*pm, a, "ALPHA");
  pm->ApplyChanges(0);
  EXPECT_EQ(HeaderOnDisk().State, 2);
  pm.reset();

  bool repair = true;
  pm = Open(path_, &repair);
  EXPECT_FALSE(repair);
  EXPECT_EQ(TextOf(*pm, a, 5), "ALPHA");
  PagePin page = pm->PinPage(0, b, ptTableBlob);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->Data()), 5), "bravo");
  EXPECT_EQ(page->NextPageNo(), -1);
  EXPECT_EQ(page->ObjectID(), -1);
  EXPECT_GE(page->State(), 1);
  EXPECT_LE(page->State(), 0x3FFFFFFF);
}

TEST_F(DiskPageManagerTest, AHeaderInsideALargerFileAddressesItsPagesFromThere) {
  Create();
  {
    auto pm = Open();
    AddText(*pm, "inner page");
    pm->ApplyChanges(0);
  }
  // 10100 filler bytes of 0x5A go in front of the copied database.
  std::vector<uint8_t> bytes(10100, 0x5A);
  const auto db = ReadAll(path_);
  bytes.insert(bytes.end(), db.begin(), db.end());
  const std::string embedded = dir_.File("embedded.bin");
  WriteAll(embedded, bytes);

  auto pm = Open(embedded);
  // The header is found at 10100 and pages start 380 bytes later, at 10480. Page n's data then
  // lies at 10480 + n × 4096 + 40.
  EXPECT_EQ(pm->OffsetToDBHeader(), 10100);
  EXPECT_EQ(pm->OffsetToFirstPage(), 10480);
  EXPECT_EQ(TextOf(*pm, 2, 10), "inner page");
  SetText(*pm, 2, "INNER");
  const int32_t added = AddText(*pm, "added");
  pm->ApplyChanges(0);
  pm.reset();

  const auto after = ReadAll(embedded);
  // The commit leaves the bytes before the header untouched.
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 10100),
            std::vector<uint8_t>(10100, 0x5A));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[10480 + 2 * 4096 + 40]), 5), "INNER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[10480 + added * 4096 + 40]), 5),
            "added");
  EXPECT_EQ(TVODDBHeader::Decode(&after[10100]).State, 2);
}

TEST_F(DiskPageManagerTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
  Create();
  {
    auto pm = Open();
    AddText(*pm, "x");
    pm->ApplyChanges(0);
  }
  const auto good = ReadAll(path_);
  // Each case re-encodes a decoded copy of a sound header with one field changed.
  auto withHeader = [&](const std::function<void(TVODDBHeader&)>& change) {
    auto bytes = good;
    TVODDBHeader h = TVODDBHeader::Decode(bytes.data());
    change(h);
    h.Encode(bytes.data());
    return bytes;
  };
  std::vector<uint8_t> garbage(5000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 31 + 7);
  std::memcpy(garbage.data(), "This is not a database", 22);
  auto badLockedSize = good;
  put_i16(badLockedSize.data() + 356, -300);
  std::vector<uint8_t> archive(200);
  std::memcpy(archive.data(), "PK\x03\x04\x14\\\x00\x08", 8);

  // Signature errors quote at most 16 bytes of what was found: nothing for an empty file, ten
  // bytes for a ten-byte file. Non-text bytes appear as \xNN, and the text ends at the first NUL.
  auto format = [](const std::string& found) {
    return "Invalid file format. Found signature: '" + found + "', expected: 'ZIREZADUDATABASE'";
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int error;
    std::string message;
  } cases[] = {
      {"empty", {}, 10470, format("")},
      {"garbage", garbage, 10470, format("This is not a da")},
      {"ten bytes", {good.begin(), good.begin() + 10}, 10470, format("ZIREZADUDA")},
      {"binary signature", archive, 10470, format("PK\\x03\\x04\\x14\\x5C")},
      {"header size 75", withHeader([](TVODDBHeader& h) { h.HeaderSize = 75; }), 10470,
       "Invalid file format. Found header size: 75, expected: 76"},
      {"half a header", {good.begin(), good.begin() + 50}, 20237, "Invalid database format"},
      {"no locked bytes", {good.begin(), good.begin() + 90}, 20237, "Invalid database format"},
      {"locked size", badLockedSize, 20237, "Invalid database format"},
      {"page size", withHeader([](TVODDBHeader& h) { h.PageSize = 0; }), 20237,
       "Invalid database format"},
      {"extent size", withHeader([](TVODDBHeader& h) { h.PageCountInExtent = 0; }), 20237,
       "Invalid database format"},
      {"last used page", withHeader([](TVODDBHeader& h) { h.LastUsedPageNo = h.TotalPageCount; }),
       20237, "Invalid database format"},
      {"page count", withHeader([](TVODDBHeader& h) { h.TotalPageCount = -4; }), 20237,
       "Invalid database format"},
      {"version NaN", withHeader([](TVODDBHeader& h) { h.Version = std::nan(""); }), 20237,
       "Invalid database format"},
      {"version infinite", withHeader([](TVODDBHeader& h) { h.Version = -HUGE_VAL; }), 20237,
       "Invalid database format"},
      {"encrypted", withHeader([](TVODDBHeader& h) { h.Encrypted = true; }), 30445,
       "Cannot open database - password-protected databases are not supported"},
  };
  // One manager is reused for every case, so each failed open must leave it closed and able to
  // open again.
  TVODDiskPageManager pm;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("damaged.bin");
    WriteAll(path, c.bytes);
    bool multiUser = false, repair = false, readOnly = false;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { pm.OpenDatabase(path, "", multiUser, false, repair, readOnly); },
                            &message),
              c.error);
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(pm.IsOpened());
    // A refused file is never written to.
    EXPECT_EQ(ReadAll(path), c.bytes);
  }
  // The same manager opens a sound file afterwards.
  bool multiUser = false, repair = false, readOnly = false;
  pm.OpenDatabase(path_, "", multiUser, false, repair, readOnly);
  EXPECT_EQ(TextOf(pm, 2, 1), "x");
}

TEST_F(DiskPageManagerTest, RepairIsReportedForAnUnfinishedCommitOrAnOldFormat) {
  Create();
  const auto good = ReadAll(path_);
  struct Case {
    uint8_t writeChangesState;
    double version;
    bool repair;
  } cases[] = {{2, 7.3, false}, {1, 7.3, true}, {2, 2.5, true}, {2, 2.99, false}};
  for (const auto& c : cases) {
    auto bytes = good;
    TVODDBHeader h = TVODDBHeader::Decode(bytes.data());
    h.WriteChangesState = c.writeChangesState;
    h.Version = c.version;
    h.Encode(bytes.data());
    WriteAll(path_, bytes);
    // repair starts as the opposite of the expected answer, so the check proves that OpenDatabase
    // set it.
    bool repair = !c.repair;
    Open(path_, &repair);
    EXPECT_EQ(repair, c.repair) << c.version;
    EXPECT_EQ(ReadAll(path_), bytes);  // opening never writes the content
  }
}

TEST_F(DiskPageManagerTest, AReadOnlyFileOpensReadOnlyAndStaysUnchanged) {
  Create();
  {
    auto pm = Open();
    AddText(*pm, "kept");
    pm->GetNextObjectID();
    pm->ApplyChanges(0);
  }
  ASSERT_FALSE(platform::set_read_only(path_, true));
  const auto before = ReadAll(path_);
  bool readOnly = false;
  // Asking for read-write on a read-only file still opens it, but readOnly comes back true, with
  // read-only access and shared use.
  auto pm = Open(path_, nullptr, &readOnly);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(pm->ReadOnly());
  EXPECT_EQ(pm->DatabaseFile().AccessMode(), amReadOnly);
  EXPECT_EQ(pm->DatabaseFile().ShareMode(), smShareDenyNone);
  EXPECT_EQ(TextOf(*pm, 2, 4), "kept");
  // The stored last id is 1. A read-only opening hands out ids without storing them, each from 2
  // up to but not including 10002.
  for (int i = 0; i < 5; ++i) {
    const int32_t id = pm->GetNextObjectID();
    EXPECT_GE(id, 2);
    EXPECT_LT(id, 2 + 10000);
  }
  pm.reset();
  // Nothing was written, the id counter included.
  EXPECT_EQ(ReadAll(path_), before);
}

// Ids are positive and the counter never wraps: at its top, or below 0, no id is handed out
// and nothing is written.
TEST_F(DiskPageManagerTest, ObjectIdsEndCleanlyAtTheTopOfTheirRange) {
  Create();
  const auto fresh = ReadAll(path_);
  const std::string noneLeft = "Cannot get NextObjectID. No object id follows the last one: ";
  const struct {
    int32_t last;
    bool readOnly;
    int32_t next;  // 0: refused
  } cases[] = {
      {INT32_MAX - 1, false, INT32_MAX},
      {INT32_MAX, false, 0},
      {-1, false, 0},
      {INT32_MIN, false, 0},
      {INT32_MAX, true, 0},
      {INT32_MAX - 3, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    auto bytes = fresh;
    // The case's last id is stored at offset 376 before each opening.
    put_i32(bytes.data() + 376, c.last);
    WriteAll(path_, bytes);
    bool readOnly = c.readOnly;
    auto pm = Open(path_, nullptr, &readOnly);
    // A last id with no successor, INT32_MAX or any negative value, is refused with 30400 whether
    // the opening writes or not.
    if (c.next == 0) {
      std::string message;
      EXPECT_EQ(NativeErrorOf([&] { pm->GetNextObjectID(); }, &message), 30400);
      EXPECT_EQ(message, noneLeft + std::to_string(c.last));
    } else if (c.next > 0) {
      // INT32_MAX - 1 is the last id that still has a successor.
      EXPECT_EQ(pm->GetNextObjectID(), c.next);
    } else {
      // A read-only file adds a random offset: it stays within the range.
      for (int i = 0; i < 20; ++i) {
        const int32_t id = pm->GetNextObjectID();
        EXPECT_GT(id, c.last);
      }
    }
    pm.reset();
    // Refused and read-only openings leave the file byte for byte as it was.
    if (c.next <= 0) {
      EXPECT_EQ(ReadAll(path_), bytes);
    }
  }
}

TEST_F(DiskPageManagerTest, OnlyRegularFilesAreOpened) {
  alarm(30);  // a FIFO opened for reading would wait for a writer
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {{fifo, "'" + fifo + "' is not a regular file"},
               {folder, "'" + folder + "' is a directory"},
               {"/dev/null", "'/dev/null' is not a regular file"}};
  // A FIFO, a directory and a device file are each refused with 30364, in both read-write and
  // read-only mode.
  for (const auto& c : cases) {
    const std::string& path = c.path;
    const std::string& message = c.message;
    for (bool readOnly : {false, true}) {
      TVODDiskPageManager pm;
      bool multiUser = false, repair = false, ro = readOnly;
      std::string got;
      EXPECT_EQ(
          NativeErrorOf([&] { pm.OpenDatabase(path, "", multiUser, false, repair, ro); }, &got),
          30364);
      EXPECT_EQ(got, message);
    }
  }
  // Cancelling the alarm keeps it from firing during a later test.
  alarm(0);
}

TEST_F(DiskPageManagerTest, APageBeyondTheEndReadsAsTypeZero) {
  Create();
  auto pm = Open();
  AddText(*pm, "x");
  pm->ApplyChanges(0);
  ASSERT_EQ(pm->PageCount(), 6);
  std::string message;
  // Page 20 lies past the file's 6 pages. Asked for with a set type it fails; asked for with
  // kAnyPageType it comes back as a zeroed page of type 0 with the VODP marker and no next page.
  EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(0, 20, ptTableRecord); }, &message), 20153);
  EXPECT_EQ(message, "Invalid page type. Possible data corruption. Expecting type 10, but found 0");
  PagePin any = pm->PinPage(0, 20, kAnyPageType);
  EXPECT_EQ(any->PageType(), 0);
  EXPECT_EQ(std::memcmp(any->Buffer(), "VODP", 4), 0);
  EXPECT_EQ(any->NextPageNo(), -1);
}

TEST_F(DiskPageManagerTest, PageStatesWrapBeforeTheFreedMark) {
  Create();
  auto pm = Open();
  const int32_t pageNo = AddText(*pm, "s");
  pm->ApplyChanges(0);
  struct Case {
    int32_t before, written;
  } cases[] = {{5, 6},          {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0},
               {0x7FFFFFFD, 0}, {0x7FFFFFFF, 0},          {-3, 0}};
  // A commit writes state + 1, but from 0x7FFFFFFC up, and for negative states, it writes 0. So 5
  // becomes 6 and 0x7FFFFFFB becomes 0x7FFFFFFC, while 0x7FFFFFFC and -3 become 0.
  for (const auto& c : cases) {
    {
      PagePin page = pm->PinPage(0, pageNo, ptTableRecord);
      page->SetState(c.before);
      page->MarkDirty();
    }
    pm->ApplyChanges(0);
    // InternalReadPageState reads the state as the file holds it.
    EXPECT_EQ(pm->InternalReadPageState(pageNo), c.written) << c.before;
  }
}

TEST_F(DiskPageManagerTest, ACommitWithoutChangesLeavesTheFileAlone) {
  Create();
  auto pm = Open();
  AddText(*pm, "x");
  pm->ApplyChanges(0);
  const auto before = ReadAll(path_);
  TextOf(*pm, 2, 1);  // read, not changed
  pm->ApplyChanges(0);
  // A commit with nothing to write, one for an unknown session, and a cancel all leave every byte
  // of the file alone, including State at 1.
  pm->ApplyChanges(7);  // a session never seen
  pm->CancelChanges(0);
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(HeaderOnDisk().State, 1);
}

TEST_F(DiskPageManagerTest, AnInterruptedCommitLeavesTheRepairMark) {
  Create();
  auto pm = Open();
  auto faults = std::make_shared<platform::FileFaults>();
  pm->DatabaseFile().SetFaults(faults);
  const int32_t first = AddText(*pm, "first-");
  AddText(*pm, "apart");  // neighbouring pages would go out in one write
  const int32_t second = AddText(*pm, "second");
  pm->ApplyChanges(0);
  SetText(*pm, first, "FIRST-");
  SetText(*pm, second, "SECOND");
  // The header write that opens the commit and the first page go through; then every write
  // fails, as if the process had died there.
  faults->fail_writes_after = faults->writes_done + 2;
  EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(0); }), 10469);
  // The failed commit leaves WriteChangesState at 1 on disk, and that is the mark a later opening
  // reports as needing repair.
  EXPECT_EQ(HeaderOnDisk().WriteChangesState, 1);
  EXPECT_EQ(HeaderOnDisk().State, 1);
  EXPECT_EQ(TextOf(*pm, first, 6), "FIRST-");  // written, now a clean cached page
  EXPECT_EQ(NativeErrorOf([&] { pm->CloseDatabase(); }), 20097);  // the second never got out

  bool repair = false;
  pm = Open(path_, &repair);
  EXPECT_TRUE(repair);
  EXPECT_EQ(TextOf(*pm, first, 6), "FIRST-");
  // After reopening, the page that got out shows its new text, while the other still shows its
  // committed one.
  EXPECT_EQ(TextOf(*pm, second, 6), "second");
}

// Neighbouring pages of a commit go out in one write; a failure there leaves them all to the
// next commit.
TEST_F(DiskPageManagerTest, NeighbouringPagesAreWrittenTogether) {
  Create();
  auto pm = Open();
  auto faults = std::make_shared<platform::FileFaults>();
  pm->DatabaseFile().SetFaults(faults);
  std::vector<int32_t> pages;
  for (const char* text : {"p0", "p1", "p2"}) pages.push_back(AddText(*pm, text));
  const long before = faults->writes_done;
  pm->ApplyChanges(0);
  EXPECT_EQ(faults->writes_done - before, 3);  // header, the three pages, header

  for (int32_t n : pages) SetText(*pm, n, "zz");
  faults->fail_writes_after = faults->writes_done + 1;
  faults->failing_writes = 2;  // the write and its one retry
  EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(0); }), 10469);
  pm->ApplyChanges(0);  // the pages are still the session's changes
  pm = Open();
  // Reopening shows that the retried commit wrote all three pages.
  for (int32_t n : pages) EXPECT_EQ(TextOf(*pm, n, 2), "zz");
}

// A commit starts from the header as the file holds it, unless no other opening can have
// written it since: then the copy in memory is the file's.
TEST_F(DiskPageManagerTest, OnlyTheSoleWriterCommitsWithoutRereadingTheHeader) {
  Create();
  auto pm = Open();
  const int32_t page = AddText(*pm, "x");
  pm->ApplyChanges(0);
  for (const bool soleWriter : {false, true}) {
    pm->SetSoleWriter(soleWriter);
    const int32_t before = HeaderOnDisk().State;
    uint8_t state[4];
    // Offset 38 is where the header keeps State. Writing it behind the manager's back stands for
    // commits made by another opening.
    vod::put_i32(state, before + 100);  // somebody else's commits
    pm->DatabaseFile().WriteBuffer(state, 0, 38, 4);
    SetText(*pm, page, soleWriter ? "s" : "o");
    pm->ApplyChanges(0);
    // Without the sole-writer flag the commit rereads State and adds one to before + 100. With the
    // flag, the copy in memory gives before + 1.
    EXPECT_EQ(HeaderOnDisk().State, soleWriter ? before + 1 : before + 101) << soleWriter;
  }
}

TEST_F(DiskPageManagerTest, TheCacheKeepsRecentlyReleasedPages) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "a");
  const int32_t b = AddText(*pm, "b");
  const int32_t c = AddText(*pm, "c");
  pm->ApplyChanges(0);
  pm->SetCacheCapacity(2);
  // Lowering the capacity drops unpinned pages down to it.
  EXPECT_LE(pm->CachedPageCount(), 2u);
  TextOf(*pm, a, 1);
  TextOf(*pm, b, 1);
  TextOf(*pm, a, 1);  // a is now the most recent
  TextOf(*pm, c, 1);  // evicts b
  EXPECT_EQ(pm->CachedPageCount(), 2u);
  // Change the file behind the cache: a cached page shows the old bytes, an evicted one the new.
  for (int32_t n : {a, b, c}) pm->WritePageRegion("Z", n, 1, 40);
  EXPECT_EQ(TextOf(*pm, a, 1), "a");
  EXPECT_EQ(TextOf(*pm, c, 1), "c");
  EXPECT_EQ(TextOf(*pm, b, 1), "Z");

  // Pinned pages are never evicted, whatever the capacity.
  pm->SetCacheCapacity(0);
  PagePin pinned = pm->PinPage(0, a, ptTableRecord);
  TextOf(*pm, b, 1);
  // Capacity 0 evicted a, so the pin read it afresh from the file, Z included. b was read and let
  // go at once, which leaves only the pinned page cached.
  EXPECT_EQ(pm->CachedPageCount(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pinned->Data()), 1), "Z");
}

// A full cache makes room for pages just committed (they are the likeliest to be wanted next),
// and a blob page read for its value is the first to leave again.
TEST_F(DiskPageManagerTest, AFullCacheKeepsWrittenPagesAndDropsBlobPagesFirst) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "a");
  const int32_t b = AddText(*pm, "b");
  const int32_t c = AddText(*pm, "c");
  const int32_t blob = AddText(*pm, "v", ptTableBlob);
  pm->ApplyChanges(0);
  pm->SetCacheCapacity(2);
  TextOf(*pm, b, 1);
  TextOf(*pm, c, 1);
  SetText(*pm, a, "A");  // a leaves the cache for the session's changes
  TextOf(*pm, b, 1);     // full again: c, b
  pm->ApplyChanges(0);   // a comes back in place of c
  TextOf(*pm, blob, 1);  // in place of b, and first in line to leave
  TextOf(*pm, c, 1);     // in place of the blob page
  // The cache ends holding a, kept after its commit, and c. Those two keep their old bytes, while
  // b and the blob page are read again from the file.
  for (int32_t n : {a, b, c, blob}) pm->WritePageRegion("Z", n, 1, 40);
  EXPECT_EQ(TextOf(*pm, a, 1), "A");
  EXPECT_EQ(TextOf(*pm, c, 1), "c");
  EXPECT_EQ(TextOf(*pm, b, 1), "Z");
  EXPECT_EQ(TextOf(*pm, blob, 1), "Z");
}

// Bytes of a page come straight from the file only while nothing newer of the page is cached
// for the session and no write reached the file since the caller learnt where to look.
TEST_F(DiskPageManagerTest, PageBytesAreReadPastTheCacheOnlyWhileTheFileIsWhatTheCallerKnows) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "abcdef");
  pm->ApplyChanges(0);
  pm->SetCacheCapacity(0);
  auto read = [&](int32_t session, uint64_t generation, int32_t offset, std::size_t size = 3) {
    std::vector<uint8_t> bytes(size);
    if (!pm->ReadUncachedPageData(session, a, generation, offset, bytes)) return std::string("-");
    return std::string(bytes.begin(), bytes.end());
  };
  // StoreGeneration marks the file as the caller knows it, and any later write to the file makes
  // that mark stale.
  uint64_t generation = pm->StoreGeneration();
  EXPECT_EQ(read(0, generation, 2), "cde");
  // An uncached read leaves nothing in the cache.
  EXPECT_EQ(pm->CachedPageCount(), 0u);
  // Out-of-range reads return false: a negative offset, three bytes starting two before the end,
  // or more than PageDataSize bytes.
  EXPECT_EQ(read(0, generation, -1), "-");
  EXPECT_EQ(read(0, generation, pm->PageDataSize() - 2), "-");
  EXPECT_EQ(read(0, generation, 0, pm->PageDataSize() + 1u), "-");
  {
    PagePin cached = pm->PinPage(0, a, ptTableRecord);
    // A cached copy of the page makes the read refuse.
    EXPECT_EQ(read(0, generation, 0), "-");
  }

  SetText(*pm, a, "XYZ");  // changed for session 0 only
  EXPECT_EQ(read(0, generation, 0), "-");
  // Session 0's pending change blocks the read for session 0 only; session 1 still sees the
  // committed bytes.
  EXPECT_EQ(read(1, generation, 0), "abc");
  pm->ApplyChanges(0);
  // The commit wrote the file, so the old generation no longer matches.
  EXPECT_EQ(read(1, generation, 0), "-");
  generation = pm->StoreGeneration();
  EXPECT_EQ(read(1, generation, 0), "XYZ");

  pm->WritePageRegion("Q", a, 1, TVODDiskPageHeader::kSize);  // a write outside a commit
  // A direct region write also moves the generation on. Offset kSize is the first data byte, so
  // the Q replaces X.
  EXPECT_EQ(read(0, generation, 0), "-");
  EXPECT_EQ(read(0, pm->StoreGeneration(), 0), "QYZ");
}

TEST_F(DiskPageManagerTest, SessionAndPageRules) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "a");
  pm->ApplyChanges(0);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(kNoSessionID, a, kAnyPageType); }, &message), 20186);
  EXPECT_EQ(message, "Invalid Session ID");
  for (int32_t system : {0, 1}) {
    // Pages 0 and 1 can be neither pinned nor removed.
    EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(0, system, kAnyPageType); }, &message), 30434);
    EXPECT_EQ(message, "Cannot delete PFS or EAM page. PageNo=" + std::to_string(system));
    EXPECT_EQ(NativeErrorOf([&] { pm->RemovePage(0, system); }), 30434);
  }
  EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(0, -1, kAnyPageType); }, &message), 10471);
  EXPECT_EQ(message, "Invalid PageNo = -1");

  {
    PagePin held = pm->PinPage(0, a, ptTableRecord);
    // A second session cannot pin a page that the first still holds.
    EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(kSystemSessionID, a, kAnyPageType); }, &message),
              20090);
    EXPECT_EQ(message, "Page is used by other session");
    // The same session may pin a page twice.
    PagePin again = pm->PinPage(0, a, ptTableRecord);
    EXPECT_EQ(again.get(), held.get());
    // Both pins share one page object, whose use count is 2.
    EXPECT_EQ(held->UseCount(), 2);
    // A cached page of another type is refused as well as one read from the file.
    EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(0, a, ptTableIndex); }), 20153);

    // A commit while the session still holds a page is refused before anything is written.
    held->MarkDirty();
    AddText(*pm, "b");
    const auto before = ReadAll(path_);
    EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(0); }, &message), 20152);
    EXPECT_EQ(message, "Some session pages not released");
    EXPECT_EQ(ReadAll(path_), before);
  }
  pm->ApplyChanges(0);
  // Once every pin is released the commit goes through, and WriteChangesState is back at 2.
  EXPECT_EQ(HeaderOnDisk().WriteChangesState, 2);
}

// A commit is held only by pins of its own session, whichever session pinned the page before.
TEST_F(DiskPageManagerTest, ACommitWaitsForItsOwnSessionsPinsOnly) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "a");
  pm->ApplyChanges(0);
  {
    // The system session's pin on a does not hold back session 0's commit.
    PagePin other = pm->PinPage(kSystemSessionID, a, ptTableRecord);
    AddText(*pm, "b");
    pm->ApplyChanges(0);
  }
  // Session 0's own pin does not stop the system session's commit, but it does stop session 0's
  // own.
  PagePin own = pm->PinPage(0, a, ptTableRecord);
  AddText(*pm, "c", ptTableRecord, kSystemSessionID);
  pm->ApplyChanges(kSystemSessionID);
  AddText(*pm, "d");
  EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(0); }), 20152);
  own.Release();
  pm->ApplyChanges(0);
  EXPECT_FALSE(pm->HasChanges(0));
}

TEST_F(DiskPageManagerTest, CancelDropsChangesAndFreesAddedPages) {
  Create();
  auto pm = Open();
  const int32_t kept = AddText(*pm, "kept");
  pm->ApplyChanges(0);
  SetText(*pm, kept, "KEPT");
  const int32_t added = AddText(*pm, "added");
  // The header in memory already counts the added page as the last one used.
  EXPECT_EQ(pm->DBHeader().LastUsedPageNo, added);
  pm->RemovePage(0, kept);
  {
    PagePin held = pm->PinPage(0, added, kAnyPageType);
    // Cancelling while the session still holds a page fails with 20088.
    EXPECT_EQ(NativeErrorOf([&] { pm->CancelChanges(0); }), 20088);
  }
  EXPECT_EQ(TextOf(*pm, added, 5), "added");  // the refused cancel dropped nothing
  pm->CancelChanges(0);
  EXPECT_FALSE(pm->HasChanges(0));
  EXPECT_EQ(TextOf(*pm, kept, 4), "kept");
  // After the cancel, the added page is marked freed in its state and in the PFS, the kept page
  // stays in use, and the file's header still names kept as the last used page.
  EXPECT_EQ(pm->InternalReadPageState(added), kFreedPageState);
  EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(added));
  EXPECT_TRUE(pm->FreeSpaceManager()->GetPageUsageFromPFS(kept));
  EXPECT_EQ(HeaderOnDisk().LastUsedPageNo, kept);
}

TEST_F(DiskPageManagerTest, RemovedPagesAreFreedAtCommit) {
  Create();
  auto pm = Open();
  const int32_t a = AddText(*pm, "a");
  const int32_t b = AddText(*pm, "b");
  pm->ApplyChanges(0);
  TextOf(*pm, a, 1);  // cached
  pm->RemovePage(0, a);
  EXPECT_TRUE(pm->FreeSpaceManager()->GetPageUsageFromPFS(a));  // nothing happens before commit
  pm->ApplyChanges(0);
  EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(a));
  // The commit clears the page's use bit and writes the freed state.
  EXPECT_EQ(pm->InternalReadPageState(a), kFreedPageState);
  // The cached copy went with it: the page reads from the file.
  PagePin page = pm->PinPage(0, a, kAnyPageType);
  EXPECT_EQ(page->State(), kFreedPageState);
  page.Release();
  // A freed number is handed out again.
  EXPECT_EQ(AddText(*pm, "again"), a);
  pm->ApplyChanges(0);
  EXPECT_EQ(TextOf(*pm, b, 1), "b");
}

TEST_F(DiskPageManagerTest, ClosingWithUncommittedPagesIsReportedAndStillCloses) {
  Create();
  auto pm = Open();
  AddText(*pm, "lost");
  std::string message;
  // Closing with a page never committed reports 20097 but still closes, and later pins fail with
  // 30399.
  EXPECT_EQ(NativeErrorOf([&] { pm->CloseDatabase(); }, &message), 20097);
  EXPECT_EQ(message, "Cannot free non-commited pages");
  EXPECT_FALSE(pm->IsOpened());
  EXPECT_EQ(NativeErrorOf([&] { pm->PinPage(0, 2, kAnyPageType); }), 30399);
}

TEST_F(DiskPageManagerTest, DirectPageRegions) {
  Create();
  auto pm = Open();
  const int32_t pageNo = AddText(*pm, "0123456789");
  pm->ApplyChanges(0);
  char buf[6] = {};
  // Page data starts at offset 40, so page offset 42 is data byte 2.
  pm->ReadPageRegion(buf, pageNo, 6, 42);
  EXPECT_EQ(std::string(buf, 6), "234567");
  // Two bytes at offset 4094 end exactly at the page size.
  pm->WritePageRegion("xy", pageNo, 2, 4094);
  pm->ReadPageRegion(buf, pageNo, 2, 4094);
  EXPECT_EQ(std::string(buf, 2), "xy");
  std::memset(buf, 'q', sizeof buf);
  pm->ReadPageRegion(buf, 500, 6, 0);  // beyond the end of the file
  EXPECT_EQ(std::string(buf, 6), std::string(6, '\0'));
  pm->InternalWritePageState(pageNo, 1234);
  EXPECT_EQ(pm->InternalReadPageState(pageNo), 1234);
  // A page number beyond the end of the file reads back as freed.
  EXPECT_EQ(pm->InternalReadPageState(900), kFreedPageState);

  std::string message;
  // The message gives where the region would end, 4095 + 2 = 4097, against the page size of 4096.
  EXPECT_EQ(NativeErrorOf([&] { pm->ReadPageRegion(buf, pageNo, 2, 4095); }, &message), 10476);
  EXPECT_EQ(message, "Error - invalid page offset = 4097, page size = 4096");
  // A 5000-byte write is longer than a whole page.
  EXPECT_EQ(NativeErrorOf([&] { pm->WritePageRegion(buf, pageNo, 5000, 0); }), 10477);
}

TEST_F(DiskPageManagerTest, ByteLocksCoordinateTwoOpenings) {
  Create();
  auto a = Open();
  bool readOnly = false;
  auto b = Open(path_, nullptr, &readOnly);
  EXPECT_TRUE(readOnly);  // the first opening writes: the second cannot

  ASSERT_TRUE(a->LockDBHeader());
  ASSERT_TRUE(a->LockDBHeader());  // re-entrant
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { b->PageCount(); }, &message), 20236);
  EXPECT_EQ(message, "Database is locked");
  {
    TVODDiskPageManager c;
    c.SetRetryPolicies(kShortRetry, kShortRetry);
    bool multiUser = false, repair = false, ro = true;
    // A new opening fails with 20230 while the header is locked.
    EXPECT_EQ(NativeErrorOf([&] { c.OpenDatabase(path_, "", multiUser, false, repair, ro); }),
              20230);
  }
  a->UnlockDBHeader();
  // Header locks are counted: after one of the two unlocks, b is still kept out.
  EXPECT_EQ(NativeErrorOf([&] { b->PageCount(); }), 20236);
  a->UnlockDBHeader();
  EXPECT_EQ(b->PageCount(), 0);

  a->LockTables();
  // LockTables raises 20210 while another opening holds the table lock.
  EXPECT_EQ(NativeErrorOf([&] { b->LockTables(); }, &message), 20210);
  EXPECT_EQ(message, "Database tables are locked");
  a->UnlockTables();
  b->LockTables();
  b->UnlockTables();

  ASSERT_TRUE(b->LockLastObjectID());
  // While b holds the last-object-id lock, a cannot get an id. Once it is unlocked, a gets 1.
  EXPECT_EQ(NativeErrorOf([&] { a->GetNextObjectID(); }, &message), 30401);
  EXPECT_EQ(message, "Cannot get NextObjectID. File area is Locked.");
  b->UnlockLastObjectID();
  EXPECT_EQ(a->GetNextObjectID(), 1);

  EXPECT_TRUE(a->LockFreeSpaceManager());
  // LockFreeSpaceManager returns false, and raises no error, when another opening holds it.
  EXPECT_FALSE(b->LockFreeSpaceManager());
  a->UnlockFreeSpaceManager();

  AddText(*a, "p");
  a->ApplyChanges(0);
  EXPECT_TRUE(a->LockPageByte(2, 40));
  EXPECT_TRUE(b->IsPageByteLocked(2, 40));
  // The region 30..49 covers byte 40, but the region 41..60 does not.
  EXPECT_TRUE(b->IsPageRegionLocked(2, 30, 20));
  EXPECT_FALSE(b->IsPageRegionLocked(2, 41, 20));
  EXPECT_FALSE(b->LockPageByte(2, 40));
  EXPECT_TRUE(a->UnlockPageByte(2, 40));
  EXPECT_TRUE(b->LockPageByte(2, 40));

  // Asking for exclusive use of a file another opening writes ends in read-only shared use.
  bool ro = false;
  auto d = Open(path_, nullptr, &ro, /*exclusive=*/true);
  EXPECT_TRUE(ro);
  EXPECT_FALSE(d->Exclusive());
}

TEST_F(DiskPageManagerTest, AnExclusiveOpeningKeepsOthersOut) {
  Create();
  bool readOnly = false;
  auto a = Open(path_, nullptr, &readOnly, /*exclusive=*/true);
  EXPECT_FALSE(readOnly);
  EXPECT_TRUE(a->Exclusive());
  // An exclusive opening holds the file in exclusive share mode, and any other opening fails with
  // 30364.
  EXPECT_EQ(a->DatabaseFile().ShareMode(), smExclusive);
  TVODDiskPageManager b;
  bool multiUser = false, repair = false, ro = true;
  EXPECT_EQ(NativeErrorOf([&] { b.OpenDatabase(path_, "", multiUser, false, repair, ro); }), 30364);
}

}  // namespace
