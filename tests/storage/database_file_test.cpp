/*
 * Tests TVODDatabaseFile, mostly through NativeErrorOf, which runs an operation and gives back the
 * code and message of the error it raises. The cases cover the open-state checks on every
 * operation and OS failures carrying the caller's code and the system text. Names that are not
 * regular files are neither opened nor replaced. Fault settings injected through a shared
 * FileFaults, which the test can change while the file is open, force chunked transfers and failed
 * writes. Two handles on one file test byte locks. The remaining tests cover the header signature
 * search, which must leave the position unchanged, and rename and delete.
 */
#include "engine/storage/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/storage/byte_io.h"
#include "storage_test_util.h"

using namespace vod;
using storage_test::NativeErrorOf;

namespace {

// Every file a test makes lives in dir_, a fresh temporary directory.
class DatabaseFileTest : public ::testing::Test {
 protected:
  // A file of filler bytes with a header signature (and the given header size) at each offset.
  std::string FileWithSignatures(std::size_t size,
                                 const std::vector<std::pair<std::size_t, int16_t>>& at) {
    // The 'x' filler cannot form a signature, so only the records placed by the caller are found.
    std::vector<uint8_t> bytes(size, 'x');
    for (const auto& [offset, headerSize] : at) {
      std::memcpy(bytes.data() + offset, "ZIREZADUDATABASE", 16);
      // Each record is the 16-byte signature followed by a 16-bit header size, 18 bytes in all, so
      // each offset must leave 18 bytes before size.
      put_i16(bytes.data() + offset + 16, headerSize);
    }
    // The same name is used on every call, so each call overwrites the file from the previous one.
    const std::string path = dir_.File("sig.bin");
    storage_test::WriteAll(path, bytes);
    return path;
  }

  storage_test::TempDir dir_;
};

TEST_F(DatabaseFileTest, OperationsNeedTheRightOpenState) {
  TVODDatabaseFile file;
  const std::pair<const char*, std::function<void()>> closedOps[] = {
      {"ReadBuffer",
       [&] {
         uint8_t b;
         file.ReadBuffer(&b, 1, 0, 1);
       }},
      {"WriteBuffer",
       [&] {
         uint8_t b = 0;
         file.WriteBuffer(&b, 1, 0, 1);
       }},
      {"GetSize", [&] { file.GetSize(); }},
      {"SetSize", [&] { file.SetSize(0); }},
      {"GetPosition", [&] { file.GetPosition(); }},
      {"SetPosition", [&] { file.SetPosition(0); }},
      {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
      {"LockByte", [&] { file.LockByte(1, 0); }},
      {"UnlockByte", [&] { file.UnlockByte(1, 0); }},
      {"IsRegionLocked", [&] { file.IsByteLocked(0); }},
      {"CloseFile", [&] { file.CloseFile(); }},
  };
  for (const auto& [name, op] : closedOps) {
    std::string message;
    // Every operation on a closed file raises the same code, with the operation's name in the
    // message.
    EXPECT_EQ(NativeErrorOf(op, &message), 30376) << name;
    EXPECT_EQ(message,
              std::string("Cannot perform this operation (") + name + ") on a closed file");
  }

  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { file.CreateAndOpenFile(""); }, &message), 30374);
  EXPECT_EQ(message, "Cannot create file with blank FileName");

  // Once the file is open, opening, creating and even deleting through the same object are refused
  // with another code.
  file.CreateAndOpenFile(dir_.File("a.db"));
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(dir_.File("a.db"), amReadOnly, smShareDenyNone); },
                          &message),
            30377);
  EXPECT_EQ(message, "Cannot perform this operation (OpenFile) on a opened file");
  EXPECT_EQ(NativeErrorOf([&] { file.CreateAndOpenFile(dir_.File("b.db")); }), 30377);
  EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(dir_.File("a.db")); }), 30377);
  file.CloseFile();
  EXPECT_FALSE(file.IsOpened());

  // Access mode 7 and share mode 9 lie outside the enumerations; each raises its own code and
  // quotes the bad value.
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(dir_.File("a.db"), TVODAccessMode(7), smExclusive); },
                          &message),
            30366);
  EXPECT_EQ(message, "Unknown Access mode: '7'");
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(dir_.File("a.db"), amReadOnly, TVODShareMode(9)); },
                          &message),
            30367);
  EXPECT_EQ(message, "Unknown Share mode: '9'");
}

TEST_F(DatabaseFileTest, OsFailuresCarryCodeAndText) {
  TVODDatabaseFile file;
  const std::string missing = dir_.File("missing.db");
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(missing, amReadWrite, smShareDenyNone); }, &message),
            30364);
  // Error code 2 is the errno for no such file, and its system text is appended to the message.
  EXPECT_EQ(message, "Cannot open file:'" + missing + "' Error code: 2. ErrorMessage: " +
                         std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(missing); }), 30362);

  // An exclusive file cannot be opened a second time.
  TVODDatabaseFile first;
  first.CreateAndOpenFile(dir_.File("x.db"));
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(dir_.File("x.db"), amReadOnly, smShareDenyNone); }),
            30364);

  // A read-only handle cannot write: the caller's code and the OS text.
  first.CloseFile();
  file.OpenFile(dir_.File("x.db"), amReadOnly, smShareDenyNone);
  uint8_t b = 1;
  // A failed transfer raises the code the caller passed, 4242 here, and reports the position,
  // count, file position and size.
  EXPECT_EQ(NativeErrorOf([&] { file.WriteBuffer(&b, 4242, 10, 1); }, &message), 4242);
  EXPECT_NE(message.find("Cannot Write to file: '" + dir_.File("x.db") +
                         "' Position = 10, Count = 1, FilePosition = 0, FileSize = 0, ErrorCode:"),
            std::string::npos)
      << message;
  // A negative position fails at the seek, before any read, with the caller's code of 77.
  EXPECT_EQ(NativeErrorOf([&] { file.ReadBuffer(&b, 77, -1, 1); }, &message), 77);
  EXPECT_EQ(message, "Cannot Set File Position to -1. FileName='" + dir_.File("x.db") +
                         "'. FilePosition = 0, FileSize = 0");
}

// A name that is no regular file is neither opened (a FIFO would wait for a writer) nor
// replaced by a new file.
TEST_F(DatabaseFileTest, OnlyRegularFilesAreOpenedOrReplaced) {
  // If an open blocked on the FIFO waiting for a writer, SIGALRM would end the process after 30
  // seconds, so a hang becomes a failure; alarm(0) cancels it.
  alarm(30);
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  TVODDatabaseFile file;
  const struct {
    std::string path;
    const char* what;
  } cases[] = {{fifo, "is not a regular file"}, {folder, "is a directory"}};
  for (const auto& c : cases) {
    const std::string& path = c.path;
    const std::string what = c.what;
    std::string message;
    for (TVODAccessMode access : {amReadOnly, amReadWrite}) {
      EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(path, access, smShareDenyNone); }, &message),
                30364);
      EXPECT_EQ(message, "'" + path + "' " + what);
    }
    // Creation is refused with its own code, and the FIFO is still in place afterwards.
    EXPECT_EQ(NativeErrorOf([&] { file.CreateAndOpenFile(path); }, &message), 30361);
    EXPECT_EQ(message, "'" + path + "' " + what);
    EXPECT_FALSE(file.IsOpened());
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  alarm(0);
}

TEST_F(DatabaseFileTest, TransfersMoveWholeCountsAndReportTheEnd) {
  TVODDatabaseFile file;
  auto faults = std::make_shared<platform::FileFaults>();
  // Each OS transfer moves at most 5 bytes, so the 300 bytes take 60 calls and WriteBuffer and
  // ReadBuffer must loop until the full count is done.
  faults->max_chunk = 5;
  file.SetFaults(faults);
  file.CreateAndOpenFile(dir_.File("t.db"));
  std::vector<uint8_t> out(300);
  // i * 7 cut to a byte gives a pattern in which a shifted or dropped chunk shows.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  // Writing at offset 100 of an empty file leaves 100 unwritten bytes before the data, so the size
  // becomes 400.
  file.WriteBuffer(out.data(), 1, 100, 300);
  EXPECT_EQ(file.GetSize(), 400);
  EXPECT_EQ(file.GetPosition(), 400);
  std::vector<uint8_t> in(300, 0xEE);
  EXPECT_EQ(file.ReadBuffer(in.data(), 1, 100, 300), 300u);
  EXPECT_EQ(in, out);
  // Past the end: only what exists, the rest of the buffer untouched.
  std::fill(in.begin(), in.end(), 0xEE);
  // From 390 only 10 of the 20 bytes exist, so the count returned is 10.
  EXPECT_EQ(file.ReadBuffer(in.data(), 1, 390, 20), 10u);
  EXPECT_EQ(in[9], out[299]);
  EXPECT_EQ(in[10], 0xEE);
  file.SetSize(50);
  EXPECT_EQ(file.GetSize(), 50);
}

TEST_F(DatabaseFileTest, AFailedWriteIsTriedOnceMore) {
  TVODDatabaseFile file;
  auto faults = std::make_shared<platform::FileFaults>();
  file.SetFaults(faults);
  file.CreateAndOpenFile(dir_.File("w.db"));
  // The next write fails once, and WriteBuffer's single retry then succeeds.
  faults->fail_writes_after = 0;
  faults->failing_writes = 1;
  const uint8_t b = 5;
  file.WriteBuffer(&b, 1, 0, 1);  // first attempt fails, the retry succeeds
  EXPECT_EQ(faults->writes_failed, 1);
  EXPECT_EQ(file.GetSize(), 1);
  // Three failures outlast the retry, so the write raises the caller's code along with errno 5,
  // the I/O error, and its text.
  faults->failing_writes = 3;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { file.WriteBuffer(&b, 10469, 0, 1); }, &message), 10469);
  EXPECT_NE(message.find("ErrorCode:5. ErrorMessage: " +
                         std::make_error_code(std::errc::io_error).message()),
            std::string::npos)
      << message;
}

TEST_F(DatabaseFileTest, LocksAndProbes) {
  TVODDatabaseFile a;
  TVODDatabaseFile b;
  const std::string path = FileWithSignatures(10, {});
  a.OpenFile(path, amReadWrite, smShareDenyNone);
  b.OpenFile(path, amReadOnly, smShareDenyNone);
  // Byte 360 is locked on handle a; handle b cannot take it.
  EXPECT_TRUE(a.LockByte(1, 360));
  EXPECT_FALSE(b.LockByte(1, 360));
  EXPECT_TRUE(b.IsByteLocked(360));
  EXPECT_TRUE(a.IsByteLocked(360));  // a trial lock fails on the owner's handle too
  // Ten bytes from 355 reach 364 and include 360, while four bytes from 356 stop at 359.
  EXPECT_TRUE(b.IsRegionLocked(10, 355));
  EXPECT_FALSE(b.IsRegionLocked(4, 356));
  // Handle b cannot release a lock held by a; once a releases it, b can take it.
  EXPECT_FALSE(b.UnlockByte(1, 360));
  EXPECT_TRUE(a.UnlockByte(1, 360));
  EXPECT_TRUE(b.LockByte(1, 360));
  // Refused locks do not count as critical errors.
  EXPECT_FALSE(a.WasCriticalError());
}

TEST_F(DatabaseFileTest, FindsTheHeaderWhereverItIs) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::size_t, int16_t>> signatures;
    int64_t expected;
  } cases[] = {
      {500, {{0, 76}}, 0},
      {20000, {{10100, 76}}, 10100},
      // Straddling the first window's end, header size bytes included.
      {20000, {{9983, 76}}, 9983},
      {20000, {{9990, 76}}, 9990},
      {30000, {{19968, 76}}, 19968},
      // A signature followed by another header size is no header; the scan goes on.
      {20000, {{0, 75}, {12000, 76}}, 12000},
      {20000, {{300, 77}}, 0},
      {20000, {{5000, 76}, {15000, 76}}, 5000},
      {17, {}, 0},
      {0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string path = FileWithSignatures(c.size, c.signatures);
    TVODDatabaseFile file;
    file.OpenFile(path, amReadOnly, smShareDenyNone);
    // A position other than 0 shows that FindSignature puts the position back after its scan.
    file.SetPosition(123);
    EXPECT_EQ(file.FindSignature(), c.expected);
    EXPECT_EQ(file.GetPosition(), 123);
  }
}

TEST_F(DatabaseFileTest, RenameAndDelete) {
  TVODDatabaseFile file;
  const std::string from = FileWithSignatures(10, {});
  file.RenameFile(from, dir_.File("renamed.bin"));
  EXPECT_EQ(storage_test::ReadAll(dir_.File("renamed.bin")).size(), 10u);
  storage_test::WriteAll(dir_.File("other.bin"), {1});
  std::string message;
  // Renaming onto an existing file is refused rather than overwriting it.
  EXPECT_EQ(
      NativeErrorOf([&] { file.RenameFile(dir_.File("renamed.bin"), dir_.File("other.bin")); },
                    &message),
      30378);
  // rfind with a start of 0 checks only that the message begins with this prefix.
  EXPECT_EQ(message.rfind("Cannot rename file '" + dir_.File("renamed.bin") + "' to '", 0), 0u);
  file.DeleteFile(dir_.File("renamed.bin"));
  EXPECT_FALSE(platform::file_exists(dir_.File("renamed.bin")));
}

}  // namespace
