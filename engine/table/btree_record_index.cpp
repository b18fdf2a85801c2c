/*
 * Maintains a B-tree index over a table's records, in which each entry holds a record's short key
 * and its encoded TVODPageItemID. When two short keys cannot decide the order, both records are
 * read through LRecords and compared by full key; equal keys fall back to the record reference, so
 * no two entries compare equal. Comparisons run as callbacks without a session argument, so every
 * public method calls Begin first, and ReadFullKey uses the session it stores. OpenIndex sets the
 * tree layout and the scratch buffers and must run before anything else. Navigation, conditional
 * scans, record numbers, range estimates and distinct filtering all work on TVODKeyPath positions
 * in the tree.
 */
#include "engine/table/btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/storage/vod_exception.h"
#include "engine/table/field_def.h"
#include "engine/table/record_buffer.h"

namespace vod {
namespace {

// Turns any comparison result into -1, 0 or 1, so callers can compare against those values
// directly.
int SignOf(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Characters of a string value in a record, up to its end mark.
int32_t StringLength(const TVODKeyPart& part, const uint8_t* data) {
  // Wide strings are counted in two-byte units up to the first unit whose bytes are both zero,
  // without reading past DataSize. For example, DataSize 6 holding 'a',0,'b',0,0,0 gives 2.
  if (IsWideStringType(part.BaseType)) {
    int32_t n = 0;
    while (2 * n + 1 < part.DataSize && (data[2 * n] != 0 || data[2 * n + 1] != 0)) ++n;
    return n;
  }
  // Narrow strings end at the first zero byte; a value with no zero byte counts as DataSize
  // characters.
  const void* end = std::memchr(data, 0, static_cast<size_t>(part.DataSize));
  return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - data) : part.DataSize;
}

}  // namespace

// The tree starts with an empty layout; OpenIndex supplies the real one.
TVODBTreeRecordIndex::TVODBTreeRecordIndex(TVODPageManager& pageManager,
                                           const TVODFieldDefs& fields,
                                           TVODIndexRecordSource& records)
    : LFields(fields), LRecords(records), FTree(pageManager, {}) {}

// FKeyRef is built from the definition and the field list. The tree layout follows from it: short
// key size, stored reference size and page data size.
void TVODBTreeRecordIndex::OpenIndex(const TVODIndexDef& indexDef) {
  FIndexDef->Assign(indexDef);
  FKeyRef.Assign(indexDef, LFields);
  FTree.SetLayout({static_cast<uint16_t>(FKeyRef.ShortSize()), TVODPageItemID::kStoredSize,
                   FTree.PageManager().PageDataSize()});
  FTree.SetRootPageNo(indexDef.FRootPageNo);
  // One memory record buffer for ReadFullKey, plus two full-key buffers so that two keys can be
  // built side by side.
  FRecordScratch.assign(static_cast<size_t>(LFields.GetMemoryRecordBufferSize()), 0);
  FFullScratchA.assign(static_cast<size_t>(FKeyRef.FullSize()), 0);
  FFullScratchB.assign(static_cast<size_t>(FKeyRef.FullSize()), 0);
}

// Stores the session for the comparison callbacks, which reach records through ReadFullKey and get
// no session of their own.
void TVODBTreeRecordIndex::Begin(int32_t sessionID) { FSessionID = sessionID; }

void TVODBTreeRecordIndex::ReadFullKey(const uint8_t* leafReference, uint8_t* fullKey) {
  const TVODPageItemID id = TVODPageItemID::Decode(leafReference);
  // Raises 20170 when the entry's record cannot be read. A comparison in progress then fails
  // instead of guessing an order.
  if (!LRecords.ReadRecord(FSessionID, id, FRecordScratch.data()))
    RaiseVOD(20170, "Cannot retrieve record for index");
  FKeyRef.MakeFullKey(FRecordScratch.data(), fullKey);
}

int TVODBTreeRecordIndex::CompareKeys(const uint8_t* a, const uint8_t* b) {
  return FKeyRef.CompareShortKeys(a, b, FKeyRef.WholeKey());
}

int TVODBTreeRecordIndex::CompareEntries(const uint8_t* keyA, const uint8_t* refA,
                                         const uint8_t* keyB, const uint8_t* refB) {
  const TVODKeyCompareScope whole = FKeyRef.WholeKey();
  int c = FKeyRef.CompareShortKeys(keyA, keyB, whole);
  if (c == TVODBTreeProbe::kUnresolved) {
    ReadFullKey(refA, FFullScratchA.data());
    ReadFullKey(refB, FFullScratchB.data());
    c = FKeyRef.CompareFullKeys(FFullScratchA.data(), FFullScratchB.data(), whole);
  }
  // Entries whose keys are equal are ordered by record reference, so each record has exactly one
  // place in the tree.
  return c != 0 ? c : CompareRecordReferences(refA, refB);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TVODBTreeRecordIndex::CreateIndex(int32_t sessionID, bool fillFromRecords) {
  Begin(sessionID);
  // The new root page number is written back into the index definition.
  FIndexDef->FRootPageNo = FTree.Create(sessionID);
  if (!fillFromRecords) return;
  // Filling inserts each record the source yields, one at a time, through the normal insert path.
  LRecords.ForEachRecord(sessionID, [&](const TVODPageItemID& id, const uint8_t* record) {
    InsertRecord(sessionID, record, id);
  });
}

void TVODBTreeRecordIndex::DropIndex(int32_t sessionID) {
  Begin(sessionID);
  FTree.Drop(sessionID);
  // -1 marks the definition as having no tree; RebuildTemporaryIndex tests for a negative root.
  FIndexDef->FRootPageNo = -1;
}

void TVODBTreeRecordIndex::EmptyIndex(int32_t sessionID) {
  Begin(sessionID);
  FTree.Empty(sessionID);
}

void TVODBTreeRecordIndex::RebuildTemporaryIndex(int32_t sessionID) {
  Begin(sessionID);
  // An existing tree is dropped first, so the rebuild never adds to old entries.
  if (FTree.RootPageNo() >= 0) DropIndex(sessionID);
  CreateIndex(sessionID, true);
}

int32_t TVODBTreeRecordIndex::GetMaxEntriesPerPage() const {
  // For example, a page data size of 4096 and a short key of 28 bytes give 4096 / 32 = 128
  // entries.
  return FTree.PageManager().PageDataSize() / (FKeyRef.ShortSize() + 4);
}

// ---------------------------------------------------------------------------------------------
// Changes

void TVODBTreeRecordIndex::InsertRecord(int32_t sessionID, const uint8_t* record,
                                        const TVODPageItemID& id) {
  Begin(sessionID);
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(record);
  probe.SetReference(id);
  // The probe carries both the record and its address. The tree can therefore place the entry
  // among equal keys by reference.
  FTree.Insert(sessionID, probe, probe.ShortKey(), probe.ReferenceBytes());
}

void TVODBTreeRecordIndex::DeleteRecord(int32_t sessionID, const uint8_t* record,
                                        const TVODPageItemID& id) {
  Begin(sessionID);
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(record);
  probe.SetReference(id);
  // Missing entries raise 20027 rather than being ignored.
  if (!FTree.Remove(sessionID, probe))
    RaiseVOD(20027, "Index error: cannot delete entry. Entry not found");
}

void TVODBTreeRecordIndex::UpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                        const uint8_t* newRecord, const TVODPageItemID& id,
                                        bool beforeStore) {
  Begin(sessionID);
  // When no index field changes, the record keeps its entry and both calls do nothing.
  if (CompareRecordBuffersByIndex(oldRecord, newRecord, FKeyRef.PartCount()) == 0) return;
  // A changed key takes two calls. With beforeStore true the old entry is removed; with false the
  // new one is inserted.
  if (!beforeStore) {
    InsertRecord(sessionID, newRecord, id);
    return;
  }
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(oldRecord);
  probe.SetReference(id);
  // Uses 20250, not the 20027 that DeleteRecord raises, when the old entry is missing.
  if (!FTree.Remove(sessionID, probe))
    RaiseVOD(20250, "Index error: cannot delete entry. Entry not found");
}

bool TVODBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* record) {
  // Only unique or primary indexes can refuse a record.
  if (!FIndexDef->FUnique && !FIndexDef->FPrimary) return true;
  Begin(sessionID);
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(record);
  TVODKeyPath path;
  // The probe holds the record but no address. The key counts as taken if the first entry at or
  // after it compares equal to the probe.
  return !(FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path) &&
           FTree.CompareAt(sessionID, probe, path) == 0);
}

bool TVODBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                           const uint8_t* newRecord) {
  // An unchanged key would otherwise find the record's own entry and be refused.
  if (CompareRecordBuffersByIndex(oldRecord, newRecord, FKeyRef.PartCount()) == 0) return true;
  return CanInsertRecord(sessionID, newRecord);
}

// ---------------------------------------------------------------------------------------------
// Positions and reading in index order

bool TVODBTreeRecordIndex::GetIndexPosition(int32_t sessionID, const TVODPageItemID& id,
                                            TVODKeyPath& path, const uint8_t* record) {
  Begin(sessionID);
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(record);
  probe.SetReference(id);
  // Seeking the lower bound of key plus address lands on the record's own entry if it exists.
  // Anything else compares unequal.
  return FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path) &&
         FTree.CompareAt(sessionID, probe, path) == 0;
}

TVODPageItemID TVODBTreeRecordIndex::RecordIDAt(int32_t sessionID, const TVODKeyPath& path) {
  uint8_t reference[TVODPageItemID::kStoredSize];
  // A null key pointer reads only the stored reference.
  FTree.ReadEntry(sessionID, path, nullptr, reference);
  return TVODPageItemID::Decode(reference);
}

TVODPageItemID TVODBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t sessionID,
                                                                const TVODKeyPath& path) {
  Begin(sessionID);
  return RecordIDAt(sessionID, path);
}

void TVODBTreeRecordIndex::ReadCurrent(int32_t sessionID, TVODKeyPath& path,
                                       TVODNavigationInfo& info, int32_t tableState,
                                       TVODIndexPositionCache& cache) {
  const TVODPageItemID id = RecordIDAt(sessionID, path);
  if (!LRecords.ReadRecord(sessionID, id, info.RecordBuffer)) {
    info.GetRecordResult = grrError;
    cache.Invalidate();  // it may already have moved past its record
    return;
  }
  info.RecordID = id;
  info.GetRecordResult = grrOK;
  info.FirstPosition = false;
  info.LastPosition = false;
  info.IndexID = FIndexDef->FObjectID;
  path.IndexState = tableState;
  // Skips the copy when the path is already the cache's own position, as happens when
  // GetRecordBuffer steps from the cache.
  if (&cache.Position != &path) cache.Position = path;
  // The cache records which index, record and table state the position belongs to; GetRecordBuffer
  // checks all three before reusing it.
  cache.IndexID = FIndexDef->FObjectID;
  cache.RecordID = id;
  cache.TableState = tableState;
}

namespace {

void SetEnd(TVODNavigationInfo& info, bool next) {
  // Running off the end in either direction leaves the matching boundary flag set. The next call
  // in the opposite direction then restarts from First or Last.
  info.GetRecordResult = next ? grrEOF : grrBOF;
  info.LastPosition = next;
  info.FirstPosition = !next;
}

}  // namespace

void TVODBTreeRecordIndex::GetRecordBuffer(int32_t sessionID, TVODNavigationInfo& info,
                                           int32_t tableState, TVODIndexPositionCache& cache) {
  Begin(sessionID);
  // grmCurrent is refused with 20053; only grmNext and grmPrior are handled.
  if (info.GetRecordMode == grmCurrent)
    RaiseVOD(20053, "Invalid 'get record' mode for index: grmCurrent");
  const bool next = info.GetRecordMode == grmNext;
  // Stepping from the cached position works on the cache itself: no search, no copy.
  TVODKeyPath local;
  TVODKeyPath* path = &local;
  bool moved = false;
  // From a boundary, only the opposite direction moves: FirstPosition with next starts at First,
  // LastPosition with prior at Last. The other pairings leave moved false and report the end
  // again.
  if (info.FirstPosition || info.LastPosition) {
    if (info.FirstPosition && next)
      moved = FTree.First(sessionID, local);
    else if (info.LastPosition && !next)
      moved = FTree.Last(sessionID, local);
  } else {
    // The cached path is reused only for the same index, the same record and the same table state,
    // and only when it is not empty.
    const bool cached = cache.IndexID == FIndexDef->FObjectID && cache.RecordID == info.RecordID &&
                        cache.TableState == tableState && cache.Position.Count > 0;
    if (cached) {
      path = &cache.Position;
    } else if (!GetIndexPosition(sessionID, info.RecordID, local, info.RecordBuffer)) {
      info.GetRecordResult = grrError;
      return;
    }
    // Steps the path in place. When that path is the cache's position, the cache advances with it.
    moved = next ? FTree.Next(sessionID, *path) : FTree.Prior(sessionID, *path);
  }
  if (!moved) {
    SetEnd(info, next);
    return;
  }
  ReadCurrent(sessionID, *path, info, tableState, cache);
}

// The vanished record's key and address still say where it stood, so the neighbours are the
// entries just above and just below that pair; records with an equal key are not skipped.
void TVODBTreeRecordIndex::GetClosestRecordBuffer(int32_t sessionID, TVODNavigationInfo& info,
                                                  int32_t tableState,
                                                  TVODIndexPositionCache& cache) {
  // Boundary positions and grmCurrent take the ordinary route, so grmCurrent still raises 20053.
  if (info.FirstPosition || info.LastPosition || info.GetRecordMode == grmCurrent) {
    GetRecordBuffer(sessionID, info, tableState, cache);
    return;
  }
  Begin(sessionID);
  const bool next = info.GetRecordMode == grmNext;
  TVODRecordKeyProbe probe(FKeyRef, *this);
  probe.SetRecord(info.RecordBuffer);
  probe.SetReference(info.RecordID);
  TVODKeyPath path;
  bool found;
  if (next) {
    // The upper bound of the vanished entry is the first entry ordered after it.
    found = FTree.Seek(sessionID, probe, TVODSeekBound::Upper, path);
  } else {
    // Moving back takes the entry before the lower bound. When no lower bound exists, every entry
    // lies before the old position, so Last is the neighbour.
    found = FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path) ? FTree.Prior(sessionID, path)
                                                                     : FTree.Last(sessionID, path);
  }
  if (!found) {
    SetEnd(info, next);
    return;
  }
  ReadCurrent(sessionID, path, info, tableState, cache);
}

int TVODBTreeRecordIndex::CompareRecordPositionsInIndex(const uint8_t* recordA,
                                                        const TVODPageItemID& idA,
                                                        const uint8_t* recordB,
                                                        const TVODPageItemID& idB) {
  const int c = CompareRecordBuffersByIndex(recordA, recordB, FKeyRef.PartCount());
  if (c != 0) return c;
  // Equal keys are ordered by record ID, in the same spirit as CompareEntries.
  return idA < idB ? -1 : (idB < idA ? 1 : 0);
}

int TVODBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b,
                                                      int fieldCount) {
  // Uses the same two scratch buffers as CompareEntries, so it must not run while a tree
  // comparison is in progress.
  FKeyRef.MakeFullKey(a, FFullScratchA.data());
  FKeyRef.MakeFullKey(b, FFullScratchB.data());
  // A scope with no lengths compares the first fieldCount parts in full.
  return SignOf(FKeyRef.CompareFullKeys(FFullScratchA.data(), FFullScratchB.data(),
                                        {fieldCount, {}}));
}

// ---------------------------------------------------------------------------------------------
// Record numbers

int64_t TVODBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, const TVODPageItemID& id,
                                                 const uint8_t* record) {
  TVODKeyPath path;
  // -1 when the record has no entry. Otherwise the count of entries before it plus one gives a
  // 1-based number.
  if (!GetIndexPosition(sessionID, id, path, record)) return -1;
  return FTree.EntriesBefore(sessionID, path) + 1;
}

TVODPageItemID TVODBTreeRecordIndex::GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) {
  Begin(sessionID);
  TVODKeyPath path;
  // Raises 20074 for an empty tree before it checks the number.
  if (!FTree.First(sessionID, path)) RaiseVOD(20074, "Cannot retrieve record from empty index");
  // Record numbers are 1-based and SeekNumber is zero-based: recNo 1 seeks entry 0. Numbers below
  // 1 or past the end raise 20075.
  if (recNo < 1 || !FTree.SeekNumber(sessionID, recNo - 1, path))
    RaiseVOD(20075, "Cannot set RecNo greater than RecordCount");
  return RecordIDAt(sessionID, path);
}

// ---------------------------------------------------------------------------------------------
// Conditions, scans and estimates

void TVODBTreeRecordIndex::SetProbe(TVODRecordKeyProbe& probe,
                                    const TVODScanCondition& condition) const {
  // Without a key record the probe is left as it is; FindByCondition then treats the condition as
  // scNone.
  if (condition.KeyRecord == nullptr) return;
  probe.SetRecord(condition.KeyRecord);
  TVODKeyCompareScope scope;
  // A positive KeyFieldCount is capped at the index's part count; zero or less means all parts.
  scope.FieldCount = condition.KeyFieldCount > 0
                         ? std::min(condition.KeyFieldCount, FKeyRef.PartCount())
                         : FKeyRef.PartCount();
  // For a partial condition, each non-null string part gets its value's length from the condition
  // record; every other part keeps -1.
  if (condition.Partial) {
    scope.Lengths.assign(static_cast<size_t>(scope.FieldCount), -1);
    for (int i = 0; i < scope.FieldCount; ++i) {
      const TVODKeyPart& part = FKeyRef.Part(i);
      if (!IsStringType(part.BaseType) || IsFieldNull(condition.KeyRecord, part.FieldNo)) continue;
      scope.Lengths[static_cast<size_t>(i)] =
          StringLength(part, condition.KeyRecord + part.MemoryOffset);
    }
  }
  probe.SetScope(std::move(scope));
}

// Whether "entry <condition> probe" holds for the entry the path stands on.
bool TVODBTreeRecordIndex::Satisfies(int32_t sessionID, const TVODRecordKeyProbe& probe,
                                     TVODSearchCondition condition, const TVODKeyPath& path) {
  if (condition == scNone) return true;
  // c is probe against entry, so c > 0 means the entry is below the probe. For example, an entry
  // of 5 with a probe of 7 gives c > 0, and scLower holds.
  const int c = FTree.CompareAt(sessionID, probe, path);  // probe against entry
  switch (condition) {
    case scEqual: return c == 0;
    case scLower: return c > 0;
    case scGreater: return c < 0;
    case scLowerEqual: return c >= 0;
    case scGreaterEqual: return c <= 0;
    default: return true;
  }
}

bool TVODBTreeRecordIndex::FindByCondition(int32_t sessionID, const TVODScanCondition& condition,
                                           bool first, TVODKeyPath& path) {
  Begin(sessionID);
  TVODRecordKeyProbe probe(FKeyRef, *this);
  SetProbe(probe, condition);
  const TVODSearchCondition c = condition.KeyRecord ? condition.Condition : scNone;
  // The entry just before a bound: the last one when the bound lies past the end.
  const auto before = [&](TVODSeekBound bound) {
    // A failed Seek means the bound lies past every entry, so the last entry is taken instead.
    return FTree.Seek(sessionID, probe, bound, path) ? FTree.Prior(sessionID, path)
                                                     : FTree.Last(sessionID, path);
  };
  // With first true the method finds the first entry of the range; with false, the last.
  if (first) {
    switch (c) {
      case scEqual:
        // The lower bound is the first candidate. It counts only if it matches the probe, because
        // Seek may stop at a larger key.
        return FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path) &&
               Satisfies(sessionID, probe, c, path);
      case scGreater: return FTree.Seek(sessionID, probe, TVODSeekBound::Upper, path);
      case scGreaterEqual: return FTree.Seek(sessionID, probe, TVODSeekBound::Lower, path);
      case scLower:
      // Every entry satisfying a "lower" condition starts at the index's beginning, so only the
      // first entry needs checking.
      case scLowerEqual: return FTree.First(sessionID, path) && Satisfies(sessionID, probe, c, path);
      default: return FTree.First(sessionID, path);
    }
  }
  switch (c) {
    // The entry just before the upper bound is the last one not above the probe. It must still
    // match to count.
    case scEqual: return before(TVODSeekBound::Upper) && Satisfies(sessionID, probe, c, path);
    case scLower: return before(TVODSeekBound::Lower);
    case scLowerEqual: return before(TVODSeekBound::Upper);
    case scGreater:
    case scGreaterEqual: return FTree.Last(sessionID, path) && Satisfies(sessionID, probe, c, path);
    default: return FTree.Last(sessionID, path);
  }
}

bool TVODBTreeRecordIndex::FindRecord(int32_t sessionID, bool restart, TVODIndexSearchInfo& info,
                                      TVODPageItemID& id, const TVODScanCondition& endCondition,
                                      const TVODScanCondition& startCondition, bool forward) {
  Begin(sessionID);
  if (restart) {
    // Restarting a search that is still running raises 20078.
    if (info.Started && !info.Finished) RaiseVOD(20078, "Index error: invalid params");
    info = TVODIndexSearchInfo();
    info.Started = true;
    // Current takes the range's first entry in the direction of travel and End its last, so
    // backward scans swap which end each condition selects.
    const bool haveStart = FindByCondition(sessionID, startCondition, forward, info.Current);
    const bool haveEnd = FindByCondition(sessionID, endCondition, !forward, info.End);
    bool empty = !haveStart || !haveEnd;
    if (!empty) {
      // A start beyond the end leaves nothing between them.
      uint8_t refA[TVODPageItemID::kStoredSize], refB[TVODPageItemID::kStoredSize];
      std::vector<uint8_t> keyA(static_cast<size_t>(FKeyRef.ShortSize()));
      std::vector<uint8_t> keyB(keyA.size());
      FTree.ReadEntry(sessionID, info.Current, keyA.data(), refA);
      FTree.ReadEntry(sessionID, info.End, keyB.data(), refB);
      // Compares the two stored entries, reading full records if their short keys cannot decide.
      const int c = CompareEntries(keyA.data(), refA, keyB.data(), refB);
      empty = forward ? c > 0 : c < 0;
    }
    if (empty) {
      info.Finished = true;
      return false;
    }
  } else {
    if (!info.Started || info.Finished) return false;
    // The search ends on End itself, detected by identical leaf page and entry numbers, or when
    // the tree runs out.
    const bool atEnd = info.Current.Leaf().PageNo == info.End.Leaf().PageNo &&
                       info.Current.Leaf().EntryNo == info.End.Leaf().EntryNo;
    if (atEnd || !(forward ? FTree.Next(sessionID, info.Current)
                           : FTree.Prior(sessionID, info.Current))) {
      info.Finished = true;
      return false;
    }
  }
  id = RecordIDAt(sessionID, info.Current);
  return true;
}

int TVODBTreeRecordIndex::CompareConditions(const TVODScanCondition& a,
                                            const TVODScanCondition& b) {
  // "Greater" conditions rank before "lower" ones. For example, a scGreater against a scLower
  // gives -1 - 1 = -2, returned as -1.
  const auto rank = [](TVODSearchCondition c) {
    if (c == scGreater || c == scGreaterEqual) return -1;
    if (c == scLower || c == scLowerEqual) return 1;
    return 0;
  };
  return SignOf(rank(a.Condition) - rank(b.Condition));
}

double TVODBTreeRecordIndex::PathFraction(const TVODKeyPath& path) {
  // Reads the path as a fraction of the tree, with path[0] weighing most. For example, entry 1 of
  // 4 at level 0 and entry 2 of 10 at level 1 give (2 + 1*10) / 40 = 0.3.
  double numerator = 0, below = 1;
  for (int level = path.Count - 1; level >= 0; --level) {
    // A level with no entries gives 0, not a division by zero.
    if (path[level].EntryCount <= 0) return 0;
    numerator += path[level].EntryNo * below;
    below *= path[level].EntryCount;
  }
  return numerator / below;
}

int64_t TVODBTreeRecordIndex::GetApproxRangeRecordCount(int32_t sessionID,
                                                        const TVODScanCondition& start,
                                                        const TVODScanCondition& end,
                                                        int64_t totalCount) {
  TVODKeyPath from, to;
  // When either end of the range finds no entry, the estimate is 0.
  if (!FindByCondition(sessionID, start, true, from) || !FindByCondition(sessionID, end, false, to))
    return 0;
  // For example, fractions 0.3 and 0.8 with 1000 records give 500. Any result outside
  // 0..totalCount is clamped.
  const double estimate = std::round((PathFraction(to) - PathFraction(from)) * double(totalCount));
  return std::clamp<int64_t>(static_cast<int64_t>(estimate), 0, totalCount);
}

int64_t TVODBTreeRecordIndex::IndexPositionNumber(const TVODKeyPath& path) const {
  // Encodes the path as a number in base max-entries-plus-one, each digit being EntryNo + 1. For
  // example, with base 129, entries 1 and 2 on two levels give 2*129 + 3 = 261.
  const int64_t base = int64_t{GetMaxEntriesPerPage()} + 1;
  int64_t number = 0, weight = 1;
  for (int level = path.Count - 1; level >= 0; --level) {
    number += (int64_t{path[level].EntryNo} + 1) * weight;
    weight *= base;
  }
  return number;
}

void TVODBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t sessionID,
                                                       TVODRecordVisibility& bitmap,
                                                       int fieldCount) {
  Begin(sessionID);
  TVODRecordKeyProbe previous(FKeyRef, *this);
  // Only the first fieldCount parts, clamped to 0..PartCount, decide whether two entries are
  // duplicates.
  previous.SetScope({std::clamp(fieldCount, 0, FKeyRef.PartCount()), {}});
  bool havePrevious = false;
  std::vector<uint8_t> key(static_cast<size_t>(FKeyRef.ShortSize()));
  uint8_t reference[TVODPageItemID::kStoredSize];
  TVODKeyPath path;
  // Walks every entry in index order, so records with equal keys sit next to each other.
  for (bool on = FTree.First(sessionID, path); on; on = FTree.Next(sessionID, path)) {
    FTree.ReadEntry(sessionID, path, key.data(), reference);
    const TVODPageItemID id = TVODPageItemID::Decode(reference);
    const int64_t position = IndexPositionNumber(path);
    // Hidden entries are skipped entirely and never become the entry that later ones are compared
    // against.
    if (!bitmap.IsVisible(id, position)) continue;
    // The first visible entry of each run of equal keys stays; every later one in the run is
    // hidden.
    if (havePrevious && previous.CompareKey(key.data(), reference) == 0) {
      bitmap.Hide(id, position);
      continue;
    }
    previous.SetEntry(key.data(), reference);
    havePrevious = true;
  }
}

void TVODBTreeRecordIndex::CheckIntegrity(int32_t sessionID) {
  Begin(sessionID);
  // The tree uses this object's key order to check its entries; full-key reads use the session
  // just set.
  FTree.CheckIntegrity(sessionID, *this);
}

}  // namespace vod
