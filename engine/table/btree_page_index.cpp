/*
 * Keeps per-page figures in a B-tree keyed by signed int32 page numbers, with a 16-bit figure as
 * the leaf reference. TVODBTreePageIndex wraps the tree with root checks, exact lookup, insertion,
 * ordered iteration and a search for a page whose figure passes a predicate. The record page index
 * treats the figure as the page's record count and derives record numbers by summing counts in
 * page-number order. The blob page index treats the figure as the bytes allocated on the page. An
 * entry is removed when its figure drops to zero.
 */
#include "engine/table/btree_page_index.h"

#include <array>

#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"
#include "engine/table/btree_key.h"

namespace vod {
namespace {

// The key uses the same byte order that TVODPageKeyProbe reads back with get_i32.
std::array<uint8_t, TVODPageKeyRef::kKeySize> PageKey(int32_t pageNo) {
  std::array<uint8_t, TVODPageKeyRef::kKeySize> key{};
  put_i32(key.data(), pageNo);
  return key;
}

std::array<uint8_t, TVODPageKeyRef::kReferenceSize> Figure(uint16_t figure) {
  std::array<uint8_t, TVODPageKeyRef::kReferenceSize> ref{};
  put_u16(ref.data(), figure);
  return ref;
}

}  // namespace

// Every page of this tree has 4-byte keys and 2-byte leaf references.
TVODBTreePageIndex::TVODBTreePageIndex(TVODPageManager& pageManager)
    : FTree(pageManager, {TVODPageKeyRef::kKeySize, TVODPageKeyRef::kReferenceSize,
                          pageManager.PageDataSize()}) {}

// A negative root page number means there is no tree to work on; each caller passes its own error
// number.
void TVODBTreePageIndex::RequireRoot(int nativeError) const {
  if (FTree.RootPageNo() < 0) RaiseVOD(nativeError, "Index error: invalid page number");
}

int32_t TVODBTreePageIndex::CreateIndex(int32_t sessionID) { return FTree.Create(sessionID); }

void TVODBTreePageIndex::DropIndex(int32_t sessionID) {
  RequireRoot(20118);
  FTree.Drop(sessionID);
}

void TVODBTreePageIndex::EmptyIndex(int32_t sessionID) {
  RequireRoot(20118);
  FTree.Empty(sessionID);
}

bool TVODBTreePageIndex::FindPage(int32_t sessionID, int32_t pageNo, TVODKeyPath& path) {
  RequireRoot(20117);
  // The lower-bound seek lands on the first entry not below pageNo, and CompareAt confirms an
  // exact match: with entries 3 and 7, seeking 5 lands on 7 and returns false.
  const TVODPageKeyProbe probe(pageNo);
  return FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path) &&
         FTree.CompareAt(sessionID, probe, path) == 0;
}

uint16_t TVODBTreePageIndex::FigureAt(int32_t sessionID, const TVODKeyPath& path) {
  uint8_t ref[TVODPageKeyRef::kReferenceSize];
  // Passing nullptr for the key reads only the reference.
  FTree.ReadEntry(sessionID, path, nullptr, ref);
  return get_u16(ref);
}

void TVODBTreePageIndex::SetFigure(int32_t sessionID, const TVODKeyPath& path, uint16_t figure) {
  FTree.WriteReference(sessionID, path, Figure(figure).data());
}

void TVODBTreePageIndex::InsertPage(int32_t sessionID, int32_t pageNo, uint16_t figure) {
  RequireRoot(20115);
  FTree.Insert(sessionID, TVODPageKeyProbe(pageNo), PageKey(pageNo).data(), Figure(figure).data());
}

int32_t TVODBTreePageIndex::GetPageReference(int32_t sessionID, int32_t pageNo) {
  TVODKeyPath path;
  // Figures range from 0 to 65535, so -1 can mark an unlisted page.
  return FindPage(sessionID, pageNo, path) ? FigureAt(sessionID, path) : -1;
}

void TVODBTreePageIndex::ForEachPage(
    int32_t sessionID, const std::function<bool(int32_t pageNo, uint16_t figure)>& visit) {
  RequireRoot(20117);
  FTree.ForEachLeaf(sessionID, [&](const TVODBTreePage& leaf) {
    for (int e = 0; e < leaf.EntryCount(); ++e)
      if (!visit(get_i32(leaf.Key(e)), get_u16(leaf.Reference(e)))) return false;
    return true;
  });
}

int64_t TVODBTreePageIndex::EntryCount(int32_t sessionID) {
  RequireRoot(20117);
  return FTree.EntryCount(sessionID);
}

bool TVODBTreePageIndex::FindPageWithRoom(int32_t sessionID,
                                          const std::function<bool(uint16_t)>& accepts,
                                          int32_t& pageNo) {
  RequireRoot(20117);
  TVODKeyPath path;
  // An empty tree has no last entry, so there is no page to offer.
  if (!FTree.Last(sessionID, path)) return false;
  const auto search = [&](int32_t leafNo, bool backwards) {
    const TVODBTreePage leaf = FTree.LoadPage(sessionID, leafNo);
    const int count = leaf.EntryCount();
    for (int i = 0; i < count; ++i) {
      const int e = backwards ? count - 1 - i : i;
      if (accepts(get_u16(leaf.Reference(e)))) {
        pageNo = get_i32(leaf.Key(e));
        return true;
      }
    }
    return false;
  };
  // Only the last leaf, searched from its end, and then the first leaf, searched from its start,
  // are examined. With a single leaf, the same leaf is searched twice.
  if (search(path.Leaf().PageNo, true)) return true;
  FTree.First(sessionID, path);
  return search(path.Leaf().PageNo, false);
}

void TVODBTreePageIndex::CheckIntegrity(int32_t sessionID) {
  RequireRoot(20117);
  FTree.CheckIntegrity(sessionID, *this);
}

int TVODBTreePageIndex::CompareKeys(const uint8_t* a, const uint8_t* b) {
  // Both keys are read as signed int32 page numbers.
  return TVODPageKeyProbe(get_i32(a)).CompareKey(b, nullptr);
}

int TVODBTreePageIndex::CompareEntries(const uint8_t* keyA, const uint8_t*, const uint8_t* keyB,
                                       const uint8_t*) {
  return CompareKeys(keyA, keyB);
}

// ---------------------------------------------------------------------------------------------

void TVODBTreeRecordPageIndex::AddRecord(int32_t sessionID, int32_t pageNo, uint16_t count) {
  // An unlisted page is inserted with count as its figure; a listed one has count added to it.
  RequireRoot(20115);
  TVODKeyPath path;
  if (!FindPage(sessionID, pageNo, path)) {
    InsertPage(sessionID, pageNo, count);
    return;
  }
  const uint16_t old = FigureAt(sessionID, path);
  // The 16-bit figure cannot exceed 65535: an old figure of 65530 plus 10 raises.
  if (old >= FMaxRecordsOnPage || old + count > 0xFFFF)
    RaiseVOD(20106, "Cannot add data item to page. Page is full");
  SetFigure(sessionID, path, static_cast<uint16_t>(old + count));
}

void TVODBTreeRecordPageIndex::DeleteRecord(int32_t sessionID, int32_t pageNo, uint16_t newCount) {
  RequireRoot(20116);
  TVODKeyPath path;
  if (!FindPage(sessionID, pageNo, path))
    RaiseVOD(20027, "Index error: cannot delete entry. Entry not found");
  // A zero count removes the entry, so only pages that hold records stay listed.
  if (newCount == 0)
    FTree.RemoveAt(sessionID, path);
  else
    SetFigure(sessionID, path, newCount);
}

bool TVODBTreeRecordPageIndex::FindPageForNewRecord(int32_t sessionID, int32_t& pageNo) {
  return FindPageWithRoom(sessionID, [this](uint16_t n) { return n < FMaxRecordsOnPage; }, pageNo);
}

bool TVODBTreeRecordPageIndex::GetFirstRecordPage(int32_t sessionID, int32_t& pageNo) {
  RequireRoot(20117);
  TVODKeyPath path;
  // First returns false on an empty tree.
  if (!FTree.First(sessionID, path)) return false;
  uint8_t key[TVODPageKeyRef::kKeySize];
  FTree.ReadEntry(sessionID, path, key, nullptr);
  pageNo = get_i32(key);
  return true;
}

bool TVODBTreeRecordPageIndex::GetLastRecordPage(int32_t sessionID, int32_t& pageNo) {
  RequireRoot(20117);
  TVODKeyPath path;
  if (!FTree.Last(sessionID, path)) return false;
  uint8_t key[TVODPageKeyRef::kKeySize];
  FTree.ReadEntry(sessionID, path, key, nullptr);
  pageNo = get_i32(key);
  return true;
}

bool TVODBTreeRecordPageIndex::GetNextRecordPage(int32_t sessionID, int32_t currentPageNo,
                                                 int32_t& pageNo) {
  TVODKeyPath path;
  // The current page must be listed, or the call raises instead of returning false.
  if (!FindPage(sessionID, currentPageNo, path)) RaiseVOD(20104, "Invalid page number");
  if (!FTree.Next(sessionID, path)) return false;
  uint8_t key[TVODPageKeyRef::kKeySize];
  FTree.ReadEntry(sessionID, path, key, nullptr);
  pageNo = get_i32(key);
  return true;
}

bool TVODBTreeRecordPageIndex::GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo,
                                                  int32_t& pageNo) {
  TVODKeyPath path;
  if (!FindPage(sessionID, currentPageNo, path)) RaiseVOD(20105, "Invalid page number");
  if (!FTree.Prior(sessionID, path)) return false;
  uint8_t key[TVODPageKeyRef::kKeySize];
  FTree.ReadEntry(sessionID, path, key, nullptr);
  pageNo = get_i32(key);
  return true;
}

void TVODBTreeRecordPageIndex::GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo,
                                                int32_t& numberOnPage) {
  int64_t before = 0;
  bool found = false;
  // recNo is 1-based. With page counts 5 and 3, recNo 7 skips the first page (before becomes 5)
  // and lands on the second page at numberOnPage 2. recNo 0 or below never matches and raises.
  if (recNo >= 1) {
    ForEachPage(sessionID, [&](int32_t page, uint16_t count) {
      if (recNo <= before + count) {
        pageNo = page;
        numberOnPage = static_cast<int32_t>(recNo - before);
        found = true;
        return false;
      }
      before += count;
      return true;
    });
  }
  if (!found) RaiseVOD(20113, "Cannot set RecNo greater than RecordCount");
}

int64_t TVODBTreeRecordPageIndex::GetRecNoByRecord(int32_t sessionID, int32_t pageNo,
                                                   int32_t numberOnPage) {
  // This is the inverse walk: the counts of the pages before pageNo, plus numberOnPage; with
  // counts 5 and 3, the second page's record 2 gives 7.
  int64_t before = 0;
  bool found = false;
  ForEachPage(sessionID, [&](int32_t page, uint16_t count) {
    if (page == pageNo) {
      found = true;
      return false;
    }
    before += count;
    return true;
  });
  if (!found) RaiseVOD(20104, "Invalid page number");
  return before + numberOnPage;
}

int64_t TVODBTreeRecordPageIndex::GetRecordCount(int32_t sessionID) {
  int64_t total = 0;
  ForEachPage(sessionID, [&](int32_t, uint16_t count) {
    total += count;
    return true;
  });
  return total;
}

void TVODBTreeRecordPageIndex::Validate(int32_t sessionID, int64_t recordCount) {
  // The sum of the figures must equal the record count the caller supplies.
  const int64_t total = GetRecordCount(sessionID);
  if (total != recordCount)
    RaiseVOD(20292,
             "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
             "MostUpdated.RecordCount=%d",
             total, recordCount);
}

// ---------------------------------------------------------------------------------------------

bool TVODBTreeBlobPageIndex::Fits(uint16_t allocated, uint16_t size) const {
  // With PageDataSize 4096 and 4000 bytes allocated, adding 90 fits (4090 < 4094), but adding 94
  // does not.
  return int{allocated} + size < int{FTree.Layout().PageDataSize} - 2;
}

void TVODBTreeBlobPageIndex::AddBlob(int32_t sessionID, int32_t pageNo, uint16_t size) {
  RequireRoot(20115);
  TVODKeyPath path;
  if (!FindPage(sessionID, pageNo, path)) {
    InsertPage(sessionID, pageNo, size);
    return;
  }
  const uint16_t old = FigureAt(sessionID, path);
  if (!Fits(old, size)) RaiseVOD(20106, "Cannot add data item to page. Page is full");
  SetFigure(sessionID, path, static_cast<uint16_t>(old + size));
}

void TVODBTreeBlobPageIndex::DeleteBlob(int32_t sessionID, int32_t pageNo, uint16_t size) {
  RequireRoot(20116);
  TVODKeyPath path;
  if (!FindPage(sessionID, pageNo, path)) RaiseVOD(20112, "Index error: page is empty");
  const uint16_t old = FigureAt(sessionID, path);
  if (old == 0) RaiseVOD(20112, "Index error: page is empty");
  // A size above the figure clamps to 0, which removes the entry: old 100 and size 150 leave 0.
  const uint16_t left = old > size ? static_cast<uint16_t>(old - size) : 0;
  if (left == 0)
    FTree.RemoveAt(sessionID, path);
  else
    SetFigure(sessionID, path, left);
}

bool TVODBTreeBlobPageIndex::FindPageForNewBlob(int32_t sessionID, uint16_t size, int32_t& pageNo) {
  // size is captured by reference, which holds only because the predicate is used within this
  // call.
  return FindPageWithRoom(sessionID, [&](uint16_t allocated) { return Fits(allocated, size); },
                          pageNo);
}

}  // namespace vod
