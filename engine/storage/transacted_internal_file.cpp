/*
 * Reads and writes an internal file's content by walking its page chain through the page manager
 * with the caller's session. WalkChain is the shared loop: it starts after the 10-byte header on
 * the first page and follows each page's next-page link. WriteFile compresses when asked, calls
 * SetFileSize to lengthen the chain and record the header values, then copies the stored bytes in;
 * reads go through ReadContentPrefix, which checks the header sizes, reads the stored bytes and
 * decompresses. Only FStartPageNo is kept here; the sizes are read from the first page on each
 * call.
 */
#include "engine/storage/transacted_internal_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/storage/byte_io.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

void WriteFileHeader(uint8_t* data, int32_t storedSize, int32_t contentSize,
                     TVODCompressionAlgorithm algorithm) {
  put_u8(data + kInternalFileHeaderSizeOffset, kInternalFileHeaderSize);
  put_i32(data + kInternalFileStoredSizeOffset, storedSize);
  put_i32(data + kInternalFileContentSizeOffset, contentSize);
  put_u8(data + kInternalFileAlgorithmOffset, static_cast<uint8_t>(algorithm));
}

// The count given is the number of pages reached, used only in the message.
[[noreturn]] void RaiseChainEnded(int linksFollowed) {
  RaiseVOD(20300,
           "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
           linksFollowed);
}

[[noreturn]] void RaiseShortRead(int64_t wanted, int64_t got) {
  RaiseVOD(30388, "Cannot Read internal file. ReadSize=%d. Bytes in file=%d", wanted, got);
}

}  // namespace

TVODInternalDBTransactedAccessFile::TVODInternalDBTransactedAccessFile(
    TVODDiskPageManager& pageManager, uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TVODInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
  if (!IsOpen())
    RaiseVOD(30389, "Cannot perform this operation (%s) on closed internal file", operation);
}

int32_t TVODInternalDBTransactedAccessFile::PagesFor(int64_t storedSize) const {
  const int64_t dataSize = LPageManager.PageDataSize();
  // Negative sizes count as zero and the header is included: with 4000 data bytes per page, 7995
  // stored bytes make 8005, hence 3 pages, and 3990 make exactly 1.
  const int64_t bytes = std::max<int64_t>(storedSize, 0) + kInternalFileHeaderSize;
  // Never below one page, since the header alone needs the first.
  return static_cast<int32_t>(std::max<int64_t>((bytes + dataSize - 1) / dataSize, 1));
}

void TVODInternalDBTransactedAccessFile::CreateFile(int32_t sessionID) {
  if (IsOpen())
    RaiseVOD(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
             FStartPageNo);
  // The page is added under the session, so it is committed or cancelled with the session's other
  // changes.
  PagePin page = LPageManager.PinNewPage(sessionID, FPageTypeID);
  WriteFileHeader(page->Data(), 0, 0, TVODCompressionAlgorithm::acaNone);
  page->MarkDirty();
  FStartPageNo = page->PageNo();
}

void TVODInternalDBTransactedAccessFile::OpenFile(int32_t startPageNo) {
  // Passing -1 keeps the current start page.
  if (startPageNo != -1) FStartPageNo = startPageNo;
}

void TVODInternalDBTransactedAccessFile::DeleteFile(int32_t sessionID, int32_t startPageNo) {
  if (startPageNo == -1) startPageNo = FStartPageNo;
  // A damaged link may lead back into the chain; the walk must end all the same.
  std::unordered_set<int32_t> seen;
  int32_t pageNo = startPageNo;
  while (pageNo != -1) {
    // A repeated page raises, naming the number of distinct pages visited.
    if (!seen.insert(pageNo).second) RaiseChainEnded(static_cast<int>(seen.size()));
    // The next link is read before the page is removed.
    const int32_t next = LPageManager.PinPage(sessionID, pageNo, FPageTypeID)->NextPageNo();
    LPageManager.RemovePage(sessionID, pageNo);
    pageNo = next;
  }
  // The file is closed even when another start page was passed in.
  FStartPageNo = -1;
}

TVODInternalFileSize TVODInternalDBTransactedAccessFile::GetFileSize(int32_t sessionID) {
  CheckOpen("GetSize");
  PagePin page = LPageManager.PinPage(sessionID, FStartPageNo, FPageTypeID);
  const uint8_t* data = page->Data();
  return {get_i32(data + kInternalFileStoredSizeOffset), get_i32(data + kInternalFileContentSizeOffset),
          static_cast<TVODCompressionAlgorithm>(get_u8(data + kInternalFileAlgorithmOffset))};
}

int32_t TVODInternalDBTransactedAccessFile::GetSize(int32_t sessionID) {
  return GetFileSize(sessionID).ContentSize;
}

template <typename Sink>
int64_t TVODInternalDBTransactedAccessFile::WalkChain(int32_t sessionID, int64_t count,
                                                      bool synchronize, bool write, Sink&& sink) {
  const int64_t dataSize = LPageManager.PageDataSize();
  int64_t done = 0;
  // Only the first page's data begins after the header; later pages are used from offset 0.
  int64_t offset = kInternalFileHeaderSize;
  int32_t pageNo = FStartPageNo;
  while (done < count && pageNo != -1) {
    PagePin page = LPageManager.PinPage(sessionID, pageNo, FPageTypeID, synchronize);
    // With 4000 data bytes per page and count 5000, the first page gives 3990 bytes and the second
    // 1010.
    const int64_t n = std::min(dataSize - offset, count - done);
    if (n > 0) {
      if (write) page->MarkDirty();
      // done is the offset in the content, so the sink knows where the piece belongs.
      sink(page->Data() + offset, done, n);
      done += n;
    }
    offset = 0;
    // The walk also stops when the chain ends before count; callers compare the returned total.
    pageNo = page->NextPageNo();
  }
  return done;
}

std::vector<uint8_t> TVODInternalDBTransactedAccessFile::ReadChain(int32_t sessionID, int64_t count,
                                                                   bool synchronize) {
  std::vector<uint8_t> bytes;
  // The buffer grows with each page read, so a damaged stored size does not cause one huge
  // allocation up front.
  WalkChain(sessionID, count, synchronize, false, [&](const uint8_t* data, int64_t, int64_t n) {
    bytes.insert(bytes.end(), data, data + n);
  });
  return bytes;
}

std::vector<uint8_t> TVODInternalDBTransactedAccessFile::ReadContentPrefix(int32_t sessionID,
                                                                           int32_t count,
                                                                           bool synchronize) {
  CheckOpen("ReadFile");
  const TVODInternalFileSize size = GetFileSize(sessionID);
  // A negative count or one past the content size raises before any page beyond the first is read.
  if (count < 0 || count > size.ContentSize)
    RaiseVOD(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", size.ContentSize, count);
  if (size.CompressionAlgorithm == TVODCompressionAlgorithm::acaNone) {
    // Uncompressed content needs only the first count bytes of the chain.
    std::vector<uint8_t> bytes = ReadChain(sessionID, count, synchronize);
    if (static_cast<int64_t>(bytes.size()) < count) RaiseShortRead(count, bytes.size());
    return bytes;
  }
  // Compressed content must be read whole to be decompressed, even for a short prefix.
  const std::vector<uint8_t> stored = ReadChain(sessionID, size.StoredSize, synchronize);
  if (static_cast<int64_t>(stored.size()) < size.StoredSize)
    RaiseShortRead(size.StoredSize, stored.size());
  TVODCodecResult result = DecompressBuffer(size.CompressionAlgorithm, stored, size.ContentSize);
  if (!result.Ok)
    RaiseVOD(20189, "Table file decompression error. Possible table corruption (%s)", result.Error);
  if (static_cast<int64_t>(result.Data.size()) < count) RaiseShortRead(count, result.Data.size());
  // Only the requested prefix of the decompressed data is kept.
  result.Data.resize(static_cast<std::size_t>(count));
  return std::move(result.Data);
}

void TVODInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, bool synchronize,
                                                  int32_t count) {
  const std::vector<uint8_t> bytes = ReadContentPrefix(sessionID, count, synchronize);
  // A count of 0 gives an empty vector and leaves the buffer untouched.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
}

std::vector<uint8_t> TVODInternalDBTransactedAccessFile::ReadContent(int32_t sessionID,
                                                                     bool synchronize) {
  CheckOpen("ReadFile");
  // A negative recorded size reads as an empty content.
  return ReadContentPrefix(sessionID, std::max(GetSize(sessionID), 0), synchronize);
}

void TVODInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer, int level,
                                                   TVODCompressionAlgorithm algorithm,
                                                   int32_t count) {
  CheckOpen("WriteFile");
  if (count < 0) count = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> compressed;
  // Nothing to compress in an empty content: it is stored as it is.
  if (algorithm != TVODCompressionAlgorithm::acaNone && count > 0) {
    TVODCodecResult result =
        CompressBuffer(algorithm, level, std::span<const uint8_t>(bytes, count));
    if (!result.Ok) RaiseVOD(20187, "Table file compression error");
    compressed = std::move(result.Data);
    bytes = compressed.data();
  } else {
    // An empty content is recorded as uncompressed whatever algorithm was asked for.
    algorithm = TVODCompressionAlgorithm::acaNone;
  }
  const int64_t stored = algorithm == TVODCompressionAlgorithm::acaNone
                             ? count
                             : static_cast<int64_t>(compressed.size());
  // The chain is lengthened and the header rewritten before the copy, so the header holds the new
  // sizes even when the copy raises.
  SetFileSize(sessionID, static_cast<int32_t>(stored), algorithm, count);
  const int64_t written =
      WalkChain(sessionID, stored, false, true, [&](uint8_t* data, int64_t at, int64_t n) {
        std::memcpy(data, bytes + at, static_cast<std::size_t>(n));
      });
  // Reports how many pages the chain had when it ended short.
  if (written < stored) RaiseChainEnded(PagesFor(written));
}

void TVODInternalDBTransactedAccessFile::SetFileSize(int32_t sessionID, int32_t storedSize,
                                                     TVODCompressionAlgorithm algorithm,
                                                     int32_t contentSize) {
  CheckOpen("SetSize");
  // The size in the current header decides which pages must already be linked.
  const int32_t recorded = GetFileSize(sessionID).StoredSize;
  // A negative recorded size falls back on the new size.
  const int32_t oldPages = PagesFor(recorded < 0 ? storedSize : recorded);
  const int32_t newPages = PagesFor(storedSize);
  // Pages the chain still holds from an earlier, larger content are taken again before any
  // page is added; only the pages of the recorded size must be there.
  PagePin current = LPageManager.PinPage(sessionID, FStartPageNo, FPageTypeID);
  for (int32_t i = 1; i < newPages; ++i) {
    const int32_t next = current->NextPageNo();
    if (next != -1) {
      current = LPageManager.PinPage(sessionID, next, FPageTypeID);
      continue;
    }
    // A chain that ends inside the old size is damaged; past it, pages are added. With one old
    // page and three new, a chain ending after page one gets two new pages.
    if (i < oldPages) RaiseChainEnded(i);
    PagePin added = LPageManager.PinNewPage(sessionID, FPageTypeID);
    // The link lives in the current page, so that page is marked dirty to keep it.
    current->SetNextPageNo(added->PageNo());
    current->MarkDirty();
    current = std::move(added);
  }
  // The last pin is dropped before the first page is pinned again; with a single page they are the
  // same page.
  current.Release();
  PagePin first = LPageManager.PinPage(sessionID, FStartPageNo, FPageTypeID);
  WriteFileHeader(first->Data(), storedSize, contentSize, algorithm);
  first->MarkDirty();
}

void TVODInternalDBTransactedAccessFile::InitFileHeader(int32_t sessionID) {
  if (!IsOpen()) RaiseVOD(20301, "Invalid page number");
  // Restores the earlier CRC setting on every exit, raised errors included.
  struct IgnoreCRC {
    TVODDiskPageManager& pm;
    bool was;
    ~IgnoreCRC() { pm.SetIgnoreCRCErrors(was); }
  } ignore{LPageManager, LPageManager.IgnoreCRCErrors()};
  LPageManager.SetIgnoreCRCErrors(true);
  PagePin page = LPageManager.PinPage(sessionID, FStartPageNo, FPageTypeID);
  // The page header is rebuilt too, not just the file header, so a damaged page can be read again.
  TVODDiskPageHeader header = TVODDiskPageHeader::Initial();
  header.PageType = FPageTypeID;
  header.Encode(page->Buffer());
  WriteFileHeader(page->Data(), 0, 0, TVODCompressionAlgorithm::acaNone);
  page->MarkDirty();
}

bool TVODInternalDBTransactedAccessFile::LockFile() {
  CheckOpen("LockFile");
  // The lock is taken on byte 0 of the file's first page.
  return LPageManager.LockPageByte(FStartPageNo, 0);
}

bool TVODInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo, 0);
}

}  // namespace vod
