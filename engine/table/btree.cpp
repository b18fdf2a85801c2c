/*
 * Implements the shared B-tree over pinned index pages. A search descends from the root into a
 * TVODKeyPath that records one (page, entry, entry count) item per level, and the stepping,
 * reading and removal methods then work from that path instead of searching again. Insertion
 * writes into the leaf found by an Upper descent; a full page is split and the new separator
 * climbs the path into the parent, while the root splits in place so FRootPageNo never moves.
 * Removal deletes from the leaf and climbs through AfterRemoval, which merges under-half-full
 * pages into a sibling, drops parent entries, repairs fence separators and collapses a one-child
 * root. Pages on each level are chained by left and right page numbers, which the leaf walks, the
 * counting and the integrity check follow.
 */
#include "engine/table/btree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/storage/byte_io.h"
#include "engine/storage/vod_exception.h"

namespace vod {
namespace {

// Raised when a walk goes deeper than TVODKeyPath::kMaxItems levels, takes more steps than there
// are pages, or meets a page twice; none of these can happen in a well-formed tree.
[[noreturn]] void RaiseCircular(int32_t pageNo, int entryNo) {
  RaiseVOD(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo, entryNo);
}

// The caller picks the native error number; an entry number of -1 marks a fault of the whole page.
[[noreturn]] void RaiseOrder(int nativeError, int32_t pageNo, int entryNo) {
  RaiseVOD(nativeError, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, entryNo);
}

// Used by the integrity check for sibling-link mismatches and for leaves at different depths.
[[noreturn]] void RaiseLeafLink(int nativeError, int32_t pageNo, int entryNo) {
  RaiseVOD(nativeError, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo,
           entryNo);
}

// Appends a level and makes it the current item. A path longer than kMaxItems can only come from a
// loop in the child links, so that case is reported as circular before the array is written.
void PushLevel(TVODKeyPath& path, int32_t pageNo, int entryNo, int entryCount) {
  if (path.Count >= TVODKeyPath::kMaxItems) RaiseCircular(pageNo, entryNo);
  path[path.Count] = {pageNo, entryNo, entryCount};
  path.ItemNo = path.Count;
  ++path.Count;
}

// A node entry's reference holds a child page number, written by put_i32 at the start of a
// kNodeReferenceSize buffer that is otherwise zero.
std::vector<uint8_t> NodeReference(int32_t pageNo) {
  std::vector<uint8_t> ref(kNodeReferenceSize);
  put_i32(ref.data(), pageNo);
  return ref;
}

}  // namespace

// Every page of the tree is pinned as ptTableIndex; the returned page keeps the pin and reads its
// entries through FLayout.
TVODBTreePage TVODBTree::LoadPage(int32_t sessionID, int32_t pageNo) {
  return TVODBTreePage(LPageManager.PinPage(sessionID, pageNo, ptTableIndex), FLayout);
}

// The header is written on the raw pinned buffer before the wrapper is built, so the wrapper never
// reads an uninitialised header.
TVODBTreePage TVODBTree::NewPage(int32_t sessionID, bool root, bool leaf) {
  PagePin pin = LPageManager.PinNewPage(sessionID, ptTableIndex);
  TVODBTreePage::InitHeader(*pin, FLayout, root, leaf);
  return TVODBTreePage(std::move(pin), FLayout);
}

// A negative root number means the tree was never created or has been dropped; each public method
// passes its own error number.
void TVODBTree::RequireRoot(int nativeError) const {
  if (FRootPageNo < 0) RaiseVOD(nativeError, "Invalid page number");
}

void TVODBTree::FreePage(int32_t sessionID, int32_t pageNo) {
  LPageManager.RemovePage(sessionID, pageNo);
}

// Both capacities the layout reports must allow two entries per page; otherwise the tree is
// refused before any page is taken.
int32_t TVODBTree::Create(int32_t sessionID) {
  if (FLayout.Capacity(true) < 2 || FLayout.Capacity(false) < 2)
    RaiseVOD(20020, "Internal index error");
  FRootPageNo = NewPage(sessionID, true, true).PageNo();
  return FRootPageNo;
}

// Breadth-first: pages grows while it is scanned by index, so each child is loaded after its
// parent. A child listed twice, through a shared or looping link, raises a circular-link error
// instead of causing an endless walk or a double free.
std::vector<int32_t> TVODBTree::CollectPages(int32_t sessionID) {
  std::vector<int32_t> pages{FRootPageNo};
  std::unordered_set<int32_t> seen{FRootPageNo};
  for (size_t i = 0; i < pages.size(); ++i) {
    const TVODBTreePage page = LoadPage(sessionID, pages[i]);
    if (page.IsLeaf()) continue;
    for (int e = 0; e < page.EntryCount(); ++e) {
      const int32_t child = page.ChildPageNo(e);
      if (!seen.insert(child).second) RaiseCircular(page.PageNo(), e);
      pages.push_back(child);
    }
  }
  return pages;
}

void TVODBTree::Drop(int32_t sessionID) {
  RequireRoot(20119);
  // All page numbers are collected before any page is freed, so the walk never loads a freed page.
  for (const int32_t pageNo : CollectPages(sessionID)) FreePage(sessionID, pageNo);
  FRootPageNo = -1;
}

void TVODBTree::Empty(int32_t sessionID) {
  RequireRoot(20120);
  const std::vector<int32_t> pages = CollectPages(sessionID);
  // Index 0 is the root, which CollectPages always lists first; keeping it keeps the stored root
  // number valid.
  for (size_t i = 1; i < pages.size(); ++i) FreePage(sessionID, pages[i]);
  PagePin root = LPageManager.PinPage(sessionID, FRootPageNo, ptTableIndex);
  // Rewriting the header as a root leaf leaves the page with no entries, as Create does for a new
  // tree.
  TVODBTreePage::InitHeader(*root, FLayout, true, true);
}

// ---------------------------------------------------------------------------------------------
// Searching

int TVODBTree::CompareEntry(const TVODBTreeProbe& probe, const uint8_t* key,
                            const uint8_t* reference) {
  // Keys decide first; the reference is compared only on a key tie and only when the probe has
  // one, so a key-only probe treats every entry with an equal key as equal.
  int c = probe.CompareKey(key, reference);
  if (c == 0 && probe.HasReference()) c = probe.CompareReference(reference);
  return c;
}

void TVODBTree::FirstEntryUnder(int32_t sessionID, int32_t pageNo, std::vector<uint8_t>& key,
                                std::vector<uint8_t>& reference) {
  // Follows child 0 down to a leaf; the depth limit turns a loop in the child links into an error.
  for (int depth = 0;; ++depth) {
    if (depth >= TVODKeyPath::kMaxItems) RaiseCircular(pageNo, 0);
    const TVODBTreePage page = LoadPage(sessionID, pageNo);
    // An empty page on this path leaves no first entry to return.
    if (page.EntryCount() == 0) RaiseOrder(20029, pageNo, 0);
    if (page.IsLeaf()) {
      key.assign(page.Key(0), page.Key(0) + FLayout.KeySize);
      reference.assign(page.Reference(0), page.Reference(0) + FLayout.LeafReferenceSize);
      return;
    }
    pageNo = page.ChildPageNo(0);
  }
}

std::vector<uint8_t> TVODBTree::FirstKeyUnder(int32_t sessionID, int32_t pageNo) {
  std::vector<uint8_t> key, reference;
  FirstEntryUnder(sessionID, pageNo, key, reference);
  return key;
}

// A separator that ties with the probe (a cut part, or an equal key when references decide)
// is replaced by the first entry under its child: that entry is an equally valid separator and
// can be compared in full.
int TVODBTree::CompareSeparator(int32_t sessionID, const TVODBTreePage& node, int i,
                                const TVODBTreeProbe& probe) {
  // A separator is compared without a leaf reference, so the probe may answer kUnresolved.
  int c = probe.CompareKey(node.Key(i), nullptr);
  // With a reference in the probe, an equal separator key cannot show which side the reference
  // falls on, so the leaf entry is fetched and compared in full.
  if (c == TVODBTreeProbe::kUnresolved || (c == 0 && probe.HasReference())) {
    std::vector<uint8_t> key, reference;
    FirstEntryUnder(sessionID, node.ChildPageNo(i), key, reference);
    c = CompareEntry(probe, key.data(), reference.data());
  }
  return c;
}

// Binary search over entries 1 to count - 1; entry 0 has no separator and is the default child.
// Example with separators 10, 20, 30 at entries 1 to 3 and a key-only probe of 20: Lower accepts
// only separators below 20 and returns child 1, while Upper also accepts the equal one and returns
// child 2.
int TVODBTree::NodeChild(int32_t sessionID, const TVODBTreePage& node,
                         const TVODBTreeProbe& probe, TVODSeekBound bound) {
  // The last child whose separator is below (Lower) or not above (Upper) the probe.
  int lo = 1, hi = node.EntryCount() - 1, child = 0;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareSeparator(sessionID, node, mid, probe);
    // c is the probe against the separator, so c > 0 means the separator lies below the probe.
    if (bound == TVODSeekBound::Lower ? c > 0 : c >= 0) {
      child = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return child;
}

// Returns how many leaf entries the bound places before the probe, from 0 to EntryCount. Example
// with keys 5, 7, 7, 9 and a key-only probe of 7: Lower gives 1, Upper gives 3.
int TVODBTree::LeafBound(const TVODBTreePage& leaf, const TVODBTreeProbe& probe,
                         TVODSeekBound bound) {
  int lo = 0, hi = leaf.EntryCount();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareEntry(probe, leaf.Key(mid), leaf.Reference(mid));
    if (bound == TVODSeekBound::Lower ? c > 0 : c >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Records for each level the child taken and the page's entry count, so later steps can climb
// without searching again. An empty leaf is accepted, but an empty node stops the descent with an
// order error.
void TVODBTree::Descend(int32_t sessionID, const TVODBTreeProbe& probe, TVODSeekBound bound,
                        TVODKeyPath& path) {
  path.Clear();
  int32_t pageNo = FRootPageNo;
  for (;;) {
    const TVODBTreePage page = LoadPage(sessionID, pageNo);
    if (page.IsLeaf()) {
      // The entry number is the bound position, which may equal EntryCount; Seek handles that
      // case.
      PushLevel(path, pageNo, LeafBound(page, probe, bound), page.EntryCount());
      path.PositionType = kppOnKey;
      return;
    }
    if (page.EntryCount() == 0) RaiseOrder(20029, pageNo, 0);
    const int child = NodeChild(sessionID, page, probe, bound);
    PushLevel(path, pageNo, child, page.EntryCount());
    pageNo = page.ChildPageNo(child);
  }
}

// Appends to the given path without clearing it, taking entry 0 or the last entry on each level.
// On an empty leaf the last entry number is -1, which First and Last detect through the leaf's
// entry count.
void TVODBTree::DescendEdge(int32_t sessionID, int32_t pageNo, bool last, TVODKeyPath& path) {
  for (;;) {
    const TVODBTreePage page = LoadPage(sessionID, pageNo);
    const int count = page.EntryCount();
    const int entry = last ? count - 1 : 0;
    PushLevel(path, pageNo, entry, count);
    if (page.IsLeaf()) return;
    if (count == 0) RaiseOrder(20029, pageNo, 0);
    pageNo = page.ChildPageNo(entry);
  }
}

bool TVODBTree::First(int32_t sessionID, TVODKeyPath& path) {
  RequireRoot(20121);
  path.Clear();
  DescendEdge(sessionID, FRootPageNo, false, path);
  // An empty leaf at the left edge counts as an empty tree: the path still names that leaf but is
  // marked kppEOF.
  if (path.Leaf().EntryCount > 0) {
    path.PositionType = kppOnKey;
    return true;
  }
  path.PositionType = kppEOF;
  return false;
}

bool TVODBTree::Last(int32_t sessionID, TVODKeyPath& path) {
  RequireRoot(20122);
  path.Clear();
  DescendEdge(sessionID, FRootPageNo, true, path);
  // Mirror of First, marked kppBOF when the rightmost leaf is empty.
  if (path.Leaf().EntryCount > 0) {
    path.PositionType = kppOnKey;
    return true;
  }
  path.PositionType = kppBOF;
  return false;
}

bool TVODBTree::Seek(int32_t sessionID, const TVODBTreeProbe& probe, TVODSeekBound bound,
                     TVODKeyPath& path) {
  RequireRoot(20123);
  Descend(sessionID, probe, bound, path);
  TVODKeyPathItem& leaf = path.Leaf();
  // A bound inside the leaf already stands on the answer.
  if (leaf.EntryNo < leaf.EntryCount) return true;
  // Everything on this leaf lies before the probe: the answer starts the next leaf.
  TVODKeyPath probeEnd = path;
  // Placing the copy on the leaf's last entry makes Next climb to the following leaf; on an empty
  // leaf this is -1, and Next climbs as well.
  probeEnd.Leaf().EntryNo = leaf.EntryCount - 1;
  if (Next(sessionID, probeEnd)) {
    path = probeEnd;
    return true;
  }
  // The caller's path keeps its position one past the leaf's end, now marked kppEOF.
  path.PositionType = kppEOF;
  return false;
}

bool TVODBTree::Next(int32_t sessionID, TVODKeyPath& path) {
  if (path.Count == 0) RaiseVOD(20068, "Index error: invalid position");
  TVODKeyPathItem& leaf = path.Leaf();
  if (leaf.EntryNo >= 0 && leaf.EntryNo + 1 < leaf.EntryCount) {  // the common step: same leaf
    ++leaf.EntryNo;
    path.PositionType = kppOnKey;
    return true;
  }
  // Works on a copy, so the caller's path stays as it was when there is no next entry.
  TVODKeyPath moved = path;
  for (;;) {
    // Finds the deepest level that still has an entry to its right; every level below it is then
    // refilled at its first entry.
    int level = moved.Count - 1;
    while (level >= 0 && moved[level].EntryNo >= moved[level].EntryCount - 1) --level;
    // Every level stands on its last entry, so the path is on the tree's final entry.
    if (level < 0) return false;
    ++moved[level].EntryNo;
    for (int j = level + 1; j < moved.Count; ++j) {
      // Children are read from the parent pages, not from sibling links, so the ancestor items
      // stay right for later climbs.
      const TVODBTreePage parent = LoadPage(sessionID, moved[j - 1].PageNo);
      const int32_t child = parent.ChildPageNo(moved[j - 1].EntryNo);
      const TVODBTreePage page = LoadPage(sessionID, child);
      moved[j] = {child, 0, page.EntryCount()};
    }
    // Only a damaged tree has an empty page below the root; step over it.
    if (moved.Leaf().EntryCount > 0) break;
  }
  moved.PositionType = kppOnKey;
  path = moved;
  return true;
}

bool TVODBTree::Prior(int32_t sessionID, TVODKeyPath& path) {
  if (path.Count == 0) RaiseVOD(20069, "Index error: invalid position");
  TVODKeyPathItem& leaf = path.Leaf();
  // EntryNo equal to EntryCount is accepted, so a position one past the leaf's end, as Seek can
  // leave it, steps back onto the last entry.
  if (leaf.EntryNo > 0 && leaf.EntryNo <= leaf.EntryCount) {  // the common step: same leaf
    --leaf.EntryNo;
    path.PositionType = kppOnKey;
    return true;
  }
  TVODKeyPath moved = path;
  for (;;) {
    // The deepest level that can step left; every level below it is refilled at its last entry.
    int level = moved.Count - 1;
    while (level >= 0 && moved[level].EntryNo <= 0) --level;
    if (level < 0) return false;
    --moved[level].EntryNo;
    for (int j = level + 1; j < moved.Count; ++j) {
      const TVODBTreePage parent = LoadPage(sessionID, moved[j - 1].PageNo);
      const int32_t child = parent.ChildPageNo(moved[j - 1].EntryNo);
      const TVODBTreePage page = LoadPage(sessionID, child);
      moved[j] = {child, page.EntryCount() - 1, page.EntryCount()};
    }
    // Empty pages below the root are stepped over, as in Next.
    if (moved.Leaf().EntryCount > 0) break;
  }
  moved.PositionType = kppOnKey;
  path = moved;
  return true;
}

int TVODBTree::CompareAt(int32_t sessionID, const TVODBTreeProbe& probe, const TVODKeyPath& path) {
  const TVODBTreePage leaf = LoadPage(sessionID, path.Leaf().PageNo);
  const int e = path.Leaf().EntryNo;
  // Unlike ReadEntry, this does not check that the page is a leaf; only the entry range is
  // checked.
  if (e < 0 || e >= leaf.EntryCount()) RaiseVOD(20099, "Index error: invalid position");
  return CompareEntry(probe, leaf.Key(e), leaf.Reference(e));
}

void TVODBTree::ReadEntry(int32_t sessionID, const TVODKeyPath& path, uint8_t* key,
                          uint8_t* reference) {
  if (path.Count == 0) RaiseVOD(20101, "Index error: invalid position");
  const TVODBTreePage leaf = LoadPage(sessionID, path.Leaf().PageNo);
  const int e = path.Leaf().EntryNo;
  if (!leaf.IsLeaf() || e < 0 || e >= leaf.EntryCount())
    RaiseVOD(20101, "Index error: invalid position");
  // Either output may be null to read only the other part.
  if (key) std::memcpy(key, leaf.Key(e), FLayout.KeySize);
  if (reference) std::memcpy(reference, leaf.Reference(e), FLayout.LeafReferenceSize);
}

void TVODBTree::WriteReference(int32_t sessionID, const TVODKeyPath& path,
                               const uint8_t* reference) {
  if (path.Count == 0) RaiseVOD(20107, "Index error: invalid position");
  TVODBTreePage leaf = LoadPage(sessionID, path.Leaf().PageNo);
  const int e = path.Leaf().EntryNo;
  if (!leaf.IsLeaf() || e < 0 || e >= leaf.EntryCount())
    RaiseVOD(20107, "Index error: invalid position");
  // Key and position are left as they are; entries are ordered by reference after key, and the new
  // reference is not re-sorted against its neighbours.
  std::memcpy(leaf.Reference(e), reference, FLayout.LeafReferenceSize);
  leaf.MarkDirty();
}

// ---------------------------------------------------------------------------------------------
// Insertion

void TVODBTree::Insert(int32_t sessionID, const TVODBTreeProbe& probe, const uint8_t* key,
                       const uint8_t* reference) {
  RequireRoot(20124);
  TVODKeyPath path;
  // Upper places the insertion point after every entry not above the probe.
  Descend(sessionID, probe, TVODSeekBound::Upper, path);
  const TVODKeyPathItem& leafItem = path.Leaf();
  if (leafItem.EntryNo > 0) {
    // Upper bound: an equal entry would stand just before the insertion point.
    const TVODBTreePage leaf = LoadPage(sessionID, leafItem.PageNo);
    const int e = leafItem.EntryNo - 1;
    // A tie in key and, when the probe has one, reference refuses the insert.
    if (CompareEntry(probe, leaf.Key(e), leaf.Reference(e)) == 0)
      RaiseVOD(20020, "Internal index error");
  }
  // The leaf is the last level of the path; the whole path is passed so a split can climb into the
  // parents.
  InsertIntoPage(sessionID, path, path.Count - 1, leafItem.EntryNo, key, reference);
}

void TVODBTree::InsertIntoPage(int32_t sessionID, TVODKeyPath& path, int level, int pos,
                               const uint8_t* key, const uint8_t* reference) {
  TVODBTreePage page = LoadPage(sessionID, path[level].PageNo);
  const bool isLeaf = page.IsLeaf();
  // A split climbs to the parent level: only the root, at level 0, has none.
  if (isLeaf != (level == path.Count - 1) || page.IsRoot() != (level == 0))
    RaiseVOD(20020, "Internal index error");
  // With room, the entry is shifted in at pos and the path's count is kept equal to the page's.
  if (!page.IsFull()) {
    page.InsertEntry(pos, key, reference);
    page.MarkDirty();
    ++path[level].EntryCount;
    return;
  }

  // The page would be over-full: lay the entries out with the new one in a scratch area and
  // split them, EntryCount div 2 to the left and the rest to the right.
  const int size = page.EntrySize();
  const int count = page.EntryCount();
  const int total = count + 1;
  // FScratch is reused across splits and grows to hold count + 1 entries of EntrySize bytes.
  FScratch.resize(static_cast<size_t>(total * size));
  uint8_t* all = FScratch.data();
  // Entries before pos, then the new key and reference, then the rest: the scratch holds all total
  // entries in order.
  std::memcpy(all, page.Entry(0), static_cast<size_t>(pos * size));
  std::memcpy(all + pos * size, key, FLayout.KeySize);
  // The reference length comes from the page, so leaf and node references are each copied at their
  // own size.
  std::memcpy(all + pos * size + FLayout.KeySize, reference, page.ReferenceSize());
  std::memcpy(all + (pos + 1) * size, page.Entry(pos), static_cast<size_t>((count - pos) * size));
  // Example: a full page of 4 entries plus the new one gives total 5 and half 2, so 2 entries stay
  // left and 3 go right.
  const int half = total / 2;
  std::vector<uint8_t> upper(all + half * size, all + total * size);
  // The first key of the right half becomes the separator for the parent; no key moved right is
  // lower.
  const std::vector<uint8_t> separator(upper.begin(), upper.begin() + FLayout.KeySize);
  // A node's first entry carries no separator.
  if (!isLeaf) std::fill(upper.begin(), upper.begin() + FLayout.KeySize, 0);

  if (page.IsRoot()) {
    // The root splits in place, so its page number never changes.
    TVODBTreePage left = NewPage(sessionID, false, isLeaf);
    TVODBTreePage right = NewPage(sessionID, false, isLeaf);
    left.AppendEntries(all, half);
    right.AppendEntries(upper.data(), total - half);
    left.SetRightPageNo(right.PageNo());
    right.SetLeftPageNo(left.PageNo());
    // The root's entries now live in the two children; it becomes a node with entry 0 under a zero
    // key leading left and entry 1 under the separator leading right.
    page.SetEntryCount(0);
    page.SetIsLeaf(false);
    const std::vector<uint8_t> zero(FLayout.KeySize, 0);
    page.InsertEntry(0, zero.data(), NodeReference(left.PageNo()).data());
    page.InsertEntry(1, separator.data(), NodeReference(right.PageNo()).data());
    page.MarkDirty();
    return;
  }

  // The left half stays on the original page, so the parent entry that led to it stays valid and
  // only the new right page needs a parent entry.
  TVODBTreePage fresh = NewPage(sessionID, false, isLeaf);
  page.SetEntryCount(0);
  page.AppendEntries(all, half);
  fresh.AppendEntries(upper.data(), total - half);
  // The new page is linked between this page and its former right neighbour, whose left link is
  // repointed below.
  const int32_t oldRight = page.RightPageNo();
  fresh.SetRightPageNo(oldRight);
  fresh.SetLeftPageNo(page.PageNo());
  page.SetRightPageNo(fresh.PageNo());
  page.MarkDirty();
  if (oldRight >= 0) {
    TVODBTreePage right = LoadPage(sessionID, oldRight);
    right.SetLeftPageNo(fresh.PageNo());
    right.MarkDirty();
  }
  const int32_t freshNo = fresh.PageNo();
  // The separator goes right after the parent entry recorded by the descent; a full parent splits
  // in turn, up to the root.
  InsertIntoPage(sessionID, path, level - 1, path[level - 1].EntryNo + 1, separator.data(),
                 NodeReference(freshNo).data());
}

// ---------------------------------------------------------------------------------------------
// Removal

bool TVODBTree::Remove(int32_t sessionID, const TVODBTreeProbe& probe) {
  RequireRoot(20125);
  TVODKeyPath path;
  // With a key-only probe, the entry before the Upper bound is the last one with an equal key.
  Descend(sessionID, probe, TVODSeekBound::Upper, path);
  // Upper bound: the entry, if any, stands just before.
  TVODKeyPathItem& leafItem = path.Leaf();
  // Position 0 means no entry on this leaf lies at or below the probe.
  if (leafItem.EntryNo == 0) return false;
  --leafItem.EntryNo;
  // The entry before the bound may still lie below the probe; only an exact match is removed.
  if (CompareAt(sessionID, probe, path) != 0) return false;
  RemoveAt(sessionID, path);
  return true;
}

void TVODBTree::RemoveAt(int32_t sessionID, TVODKeyPath& path) {
  TVODKeyPathItem& leafItem = path.Leaf();
  {
    TVODBTreePage leaf = LoadPage(sessionID, leafItem.PageNo);
    if (leaf.EntryCount() == 0) RaiseVOD(20025, "Index error: page is empty");
    if (!leaf.IsLeaf()) RaiseVOD(20024, "Internal index error");
    if (leafItem.EntryNo < 0 || leafItem.EntryNo >= leaf.EntryCount())
      RaiseVOD(20103, "Index error: invalid position");
    leaf.RemoveEntry(leafItem.EntryNo);
    leaf.MarkDirty();
    // The path's count follows the page, so AfterRemoval and later climbs see the new size.
    leafItem.EntryCount = leaf.EntryCount();
  }
  AfterRemoval(sessionID, path, path.Count - 1);
}

void TVODBTree::AfterRemoval(int32_t sessionID, TVODKeyPath& path, int level) {
  TVODBTreePage page = LoadPage(sessionID, path[level].PageNo);
  // The root may fall below half full; it is only collapsed when it is a node left with one child.
  if (page.IsRoot()) {
    if (!page.IsLeaf() && page.EntryCount() == 1) {
      // The root's pin is let go before CollapseRoot loads and rewrites the same page.
      page.Release();
      CollapseRoot(sessionID);
    }
    return;
  }
  if (!page.IsUnderHalfFull()) return;
  const int count = page.EntryCount();
  // The left neighbour is tried first, then the right. If neither has room for all entries the
  // page stays under half full; no entries are shifted between siblings.
  if (page.LeftPageNo() >= 0) {
    TVODBTreePage left = LoadPage(sessionID, page.LeftPageNo());
    if (left.EntryCount() + count <= left.Capacity()) {
      MergeIntoLeft(sessionID, path, level, page, left);
      return;
    }
  }
  if (page.RightPageNo() >= 0) {
    TVODBTreePage right = LoadPage(sessionID, page.RightPageNo());
    if (right.EntryCount() + count <= right.Capacity()) {
      MergeIntoRight(sessionID, path, level, page, right);
      return;
    }
  }
}

// Moves every entry of page to the end of its left sibling, unlinks and frees page, then removes
// the parent entry the path used to reach it, so page must be the path's page at level.
void TVODBTree::MergeIntoLeft(int32_t sessionID, TVODKeyPath& path, int level,
                              TVODBTreePage& page, TVODBTreePage& left) {
  const int count = page.EntryCount();
  if (!page.IsLeaf() && count > 0) {
    // Entry 0 moves behind other entries and needs a real separator.
    const std::vector<uint8_t> first = FirstKeyUnder(sessionID, page.ChildPageNo(0));
    std::memcpy(page.Key(0), first.data(), FLayout.KeySize);
  }
  // With count zero nothing is appended, but the page is still unlinked and freed.
  left.AppendEntries(page.Entry(0), count);
  const int32_t right = page.RightPageNo();
  left.SetRightPageNo(right);
  left.MarkDirty();
  if (right >= 0) {
    TVODBTreePage rightPage = LoadPage(sessionID, right);
    rightPage.SetLeftPageNo(left.PageNo());
    rightPage.MarkDirty();
  }
  FreePage(sessionID, page.PageNo());
  page.Release();
  // Both pins end before RemoveFromParent, which may merge and free pages further up.
  left.Release();
  // The left sibling's own separator still bounds the merged content from below, since every moved
  // key is greater.
  RemoveFromParent(sessionID, path, level - 1, path[level - 1].EntryNo);
}

// Moves every entry of page to the front of its right sibling and frees page; the parent entries
// are then repaired depending on whether the sibling has the same parent.
void TVODBTree::MergeIntoRight(int32_t sessionID, TVODKeyPath& path, int level,
                               TVODBTreePage& page, TVODBTreePage& right) {
  const int count = page.EntryCount();
  std::vector<uint8_t> firstMoved;
  if (count > 0) {
    // Taken before the move: the lowest key among the moved entries, which the separator leading
    // to the merged page must not exceed.
    firstMoved = page.IsLeaf() ? std::vector<uint8_t>(page.Key(0), page.Key(0) + FLayout.KeySize)
                               : FirstKeyUnder(sessionID, page.ChildPageNo(0));
    if (!right.IsLeaf()) {
      // The neighbour's entry 0 moves behind the new ones and needs a real separator.
      const std::vector<uint8_t> first = FirstKeyUnder(sessionID, right.ChildPageNo(0));
      std::memcpy(right.Key(0), first.data(), FLayout.KeySize);
    }
    // Prepending keeps order, as every moved entry lies before the neighbour's.
    right.PrependEntries(page.Entry(0), count);
  }
  const int32_t left = page.LeftPageNo();
  right.SetLeftPageNo(left);
  right.MarkDirty();
  if (left >= 0) {
    TVODBTreePage leftPage = LoadPage(sessionID, left);
    leftPage.SetRightPageNo(right.PageNo());
    leftPage.MarkDirty();
  }
  const int32_t rightNo = right.PageNo();
  FreePage(sessionID, page.PageNo());
  page.Release();
  right.Release();

  TVODKeyPathItem& parentItem = path[level - 1];
  TVODBTreePage parent = LoadPage(sessionID, parentItem.PageNo);
  const int pos = parentItem.EntryNo;
  // A following entry in the same parent means the neighbour hangs under that entry.
  if (pos + 1 < parent.EntryCount()) {
    // Same parent: the entry that led here now leads to the neighbour, whose own entry goes.
    // Its separator stays a valid lower bound for the merged content.
    parent.SetChildPageNo(pos, rightNo);
    parent.RemoveEntry(pos + 1);
    parent.MarkDirty();
    parentItem.EntryCount = parent.EntryCount();
    parent.Release();
    AfterRemoval(sessionID, path, level - 1);
    return;
  }
  // The parent's pin ends before SetRightFence and RemoveFromParent load the ancestors themselves.
  parent.Release();
  // The neighbour hangs under another parent: the separator leading to it now has to admit
  // the moved entries.
  if (count > 0) SetRightFence(sessionID, path, level, firstMoved.data());
  // The entry that led to the freed page is removed from its own parent.
  RemoveFromParent(sessionID, path, level - 1, pos);
}

void TVODBTree::RemoveFromParent(int32_t sessionID, TVODKeyPath& path, int level, int pos) {
  {
    TVODBTreePage parent = LoadPage(sessionID, path[level].PageNo);
    if (parent.IsLeaf()) RaiseVOD(20024, "Internal index error");
    if (parent.EntryCount() == 0) RaiseVOD(20025, "Index error: page is empty");
    parent.RemoveEntry(pos);
    parent.MarkDirty();
    path[level].EntryCount = parent.EntryCount();
    // When entry 0 goes, the new first entry loses its separator, since entry 0 carries none.
    if (pos == 0 && parent.EntryCount() > 0) {
      // The new first entry gives up its separator to the ancestor that leads here.
      const std::vector<uint8_t> first(parent.Key(0), parent.Key(0) + FLayout.KeySize);
      std::fill(parent.Key(0), parent.Key(0) + FLayout.KeySize, 0);
      parent.Release();
      // Example: a node with separator 40 at entry 1 loses entry 0; the old entry 1 becomes entry
      // 0, its key 40 is cleared here and written into the nearest ancestor separator leading to
      // this node.
      SetLeftFence(sessionID, path, level, first.data());
    }
  }
  // The shrunken parent may now be under half full, or the root with one child.
  AfterRemoval(sessionID, path, level);
}

void TVODBTree::SetLeftFence(int32_t sessionID, const TVODKeyPath& path, int level,
                             const uint8_t* key) {
  // Climbs to the first level where the path did not take entry 0; that entry's separator bounds
  // this subtree from below. When every ancestor took entry 0, the subtree is leftmost and nothing
  // is written.
  for (int j = level - 1; j >= 0; --j) {
    if (path[j].EntryNo == 0) continue;
    TVODBTreePage page = LoadPage(sessionID, path[j].PageNo);
    std::memcpy(page.Key(path[j].EntryNo), key, FLayout.KeySize);
    page.MarkDirty();
    return;
  }
}

void TVODBTree::SetRightFence(int32_t sessionID, const TVODKeyPath& path, int level,
                              const uint8_t* key) {
  // Climbs to the first ancestor with an entry after the one on the path; that entry's separator
  // leads to the right neighbour and is lowered to key. Nothing is written when the path is
  // rightmost on every level.
  for (int j = level - 1; j >= 0; --j) {
    TVODBTreePage page = LoadPage(sessionID, path[j].PageNo);
    if (path[j].EntryNo + 1 >= page.EntryCount()) continue;
    std::memcpy(page.Key(path[j].EntryNo + 1), key, FLayout.KeySize);
    page.MarkDirty();
    return;
  }
}

void TVODBTree::CollapseRoot(int32_t sessionID) {
  TVODBTreePage root = LoadPage(sessionID, FRootPageNo);
  // Each pass copies the single child's entries and leaf flag into the root page and frees the
  // child, removing a level while keeping the root number; it repeats while the root is again a
  // node with one entry.
  while (!root.IsLeaf() && root.EntryCount() == 1) {
    const int32_t childNo = root.ChildPageNo(0);
    {
      const TVODBTreePage child = LoadPage(sessionID, childNo);
      const int count = child.EntryCount();
      root.SetEntryCount(0);
      root.SetIsLeaf(child.IsLeaf());
      root.AppendEntries(child.Entry(0), count);
      // The root has no siblings.
      root.SetLeftPageNo(-1);
      root.SetRightPageNo(-1);
      root.MarkDirty();
    }
    // The child is freed only after its pin ends with the inner scope.
    FreePage(sessionID, childNo);
  }
}

// ---------------------------------------------------------------------------------------------
// Walking

void TVODBTree::ForEachLeaf(int32_t sessionID,
                            const std::function<bool(const TVODBTreePage&)>& visit) {
  RequireRoot(20126);
  TVODKeyPath path;
  // The path only locates the leftmost leaf; the walk then follows right links.
  DescendEdge(sessionID, FRootPageNo, false, path);
  int32_t pageNo = path.Leaf().PageNo;
  // More steps than the manager has pages can only mean a loop in the right links.
  const int64_t limit = LPageManager.PageCount();
  for (int64_t steps = 0; pageNo >= 0; ++steps) {
    if (steps > limit) RaiseCircular(pageNo, 0);
    const TVODBTreePage leaf = LoadPage(sessionID, pageNo);
    if (!visit(leaf)) return;
    pageNo = leaf.RightPageNo();
  }
}

int64_t TVODBTree::EntryCount(int32_t sessionID) {
  int64_t total = 0;
  ForEachLeaf(sessionID, [&](const TVODBTreePage& leaf) {
    total += leaf.EntryCount();
    return true;
  });
  return total;
}

int64_t TVODBTree::EntriesBefore(int32_t sessionID, const TVODKeyPath& path) {
  if (path.Count == 0) RaiseVOD(20108, "Index error: invalid position");
  // Entries before the position on its own leaf, plus all entries of every leaf reached through
  // left links.
  int64_t total = path.Leaf().EntryNo;
  int32_t pageNo = LoadPage(sessionID, path.Leaf().PageNo).LeftPageNo();
  const int64_t limit = LPageManager.PageCount();
  for (int64_t steps = 0; pageNo >= 0; ++steps) {
    if (steps > limit) RaiseCircular(pageNo, 0);
    const TVODBTreePage leaf = LoadPage(sessionID, pageNo);
    total += leaf.EntryCount();
    pageNo = leaf.LeftPageNo();
  }
  return total;
}

bool TVODBTree::SeekNumber(int32_t sessionID, int64_t number, TVODKeyPath& path) {
  // A negative number or an empty tree has no such entry.
  if (number < 0 || !First(sessionID, path)) return false;
  // Leaf by leaf through the path, so that the ancestors stay known for later steps.
  const int64_t limit = LPageManager.PageCount();
  for (int64_t steps = 0;; ++steps) {
    if (steps > limit) RaiseCircular(path.Leaf().PageNo, 0);
    TVODKeyPathItem& leaf = path.Leaf();
    // Example: leaves of 3 and 4 entries and number 5: the first leaf leaves 5 - 3 = 2, Next moves
    // to entry 0 of the second leaf, and entry 2 is chosen there.
    if (number < leaf.EntryCount) {
      leaf.EntryNo = static_cast<int32_t>(number);
      return true;
    }
    number -= leaf.EntryCount;
    // Standing on the last entry makes Next move to the start of the following leaf.
    leaf.EntryNo = leaf.EntryCount - 1;
    if (!Next(sessionID, path)) return false;
    if (path.Leaf().EntryNo != 0) return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Integrity

void TVODBTree::CheckIntegrity(int32_t sessionID, TVODBTreeKeyOrder& order) {
  RequireRoot(20127);
  struct Bound {
    const uint8_t* Key = nullptr;  // null: open
  };
  std::unordered_set<int32_t> seen;
  std::vector<std::vector<int32_t>> levels;  // pages per depth, left to right
  int leafDepth = -1;
  // An unresolved short-key comparison counts as in order, since short keys alone cannot prove a
  // fault; equal keys pass too.
  const auto below = [&](const uint8_t* a, const uint8_t* b) {
    const int c = order.CompareKeys(a, b);
    return c == TVODBTreeProbe::kUnresolved || c <= 0;
  };

  // Checks a subtree against the bounds its ancestors allow: low comes from the separator leading
  // to the page, or is inherited for child 0; high comes from the next separator, or is inherited
  // for the last child.
  std::function<void(int32_t, int, Bound, Bound)> check = [&](int32_t pageNo, int depth,
                                                               Bound low, Bound high) {
    // Each page may be reached only once and only within kMaxItems levels.
    if (depth >= TVODKeyPath::kMaxItems || !seen.insert(pageNo).second) RaiseCircular(pageNo, 0);
    if (levels.size() <= static_cast<size_t>(depth)) levels.resize(static_cast<size_t>(depth) + 1);
    // Children are visited in entry order, so each depth's list runs left to right.
    levels[static_cast<size_t>(depth)].push_back(pageNo);
    const TVODBTreePage page = LoadPage(sessionID, pageNo);
    if (page.IsRoot() != (depth == 0)) RaiseOrder(20028, pageNo, -1);
    const int count = page.EntryCount();
    if (page.IsLeaf()) {
      if (leafDepth < 0) leafDepth = depth;
      // The first leaf met fixes the depth every other leaf must share.
      if (leafDepth != depth) RaiseLeafLink(20033, pageNo, 0);
      for (int e = 0; e < count; ++e) {
        if (e > 0 && order.CompareEntries(page.Key(e - 1), page.Reference(e - 1), page.Key(e),
                                          page.Reference(e)) >= 0)
          RaiseOrder(20029, pageNo, e);
        // Leaf keys must lie within the bounds; a key equal to either bound is accepted.
        if ((low.Key && !below(low.Key, page.Key(e))) || (high.Key && !below(page.Key(e), high.Key)))
          RaiseOrder(20030, pageNo, e);
      }
      return;
    }
    if (count == 0) RaiseOrder(20031, pageNo, 0);
    for (int e = 0; e < count; ++e) {
      // Separators are compared from entry 2 on, since entry 0 holds none.
      if (e > 1 && !below(page.Key(e - 1), page.Key(e))) RaiseOrder(20194, pageNo, e);
      const Bound childLow = e == 0 ? low : Bound{page.Key(e)};
      const Bound childHigh = e + 1 < count ? Bound{page.Key(e + 1)} : high;
      check(page.ChildPageNo(e), depth + 1, childLow, childHigh);
    }
  };
  // The root starts with both bounds open.
  check(FRootPageNo, 0, {}, {});

  // Each level, read through its sibling links, must list the pages in the parents' order.
  for (const std::vector<int32_t>& level : levels) {
    // The neighbours in the parents' order must match the page's own left and right links, with -1
    // at both ends of a level.
    for (size_t i = 0; i < level.size(); ++i) {
      const TVODBTreePage page = LoadPage(sessionID, level[i]);
      const int32_t left = i == 0 ? -1 : level[i - 1];
      const int32_t right = i + 1 == level.size() ? -1 : level[i + 1];
      if (page.LeftPageNo() != left) RaiseLeafLink(20033, level[i], static_cast<int>(i));
      if (page.RightPageNo() != right) RaiseLeafLink(20034, level[i], static_cast<int>(i));
    }
  }
  // The entries of neighbouring leaves follow each other.
  const std::vector<int32_t>& leaves = levels.back();
  // The deepest recorded level holds the leaves: each leaf's last entry must lie before the next
  // leaf's first, and an empty leaf beside another fails.
  for (size_t i = 1; i < leaves.size(); ++i) {
    const TVODBTreePage a = LoadPage(sessionID, leaves[i - 1]);
    const TVODBTreePage b = LoadPage(sessionID, leaves[i]);
    if (a.EntryCount() == 0 || b.EntryCount() == 0) RaiseOrder(20031, leaves[i], 0);
    const int last = a.EntryCount() - 1;
    if (order.CompareEntries(a.Key(last), a.Reference(last), b.Key(0), b.Reference(0)) >= 0)
      RaiseOrder(20031, leaves[i], 0);
  }
}

}  // namespace vod
