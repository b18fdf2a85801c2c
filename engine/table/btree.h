// The tree algorithms shared by record indexes and page indexes: search, insertion with
// splits, removal with merges and level collapse, emptying, dropping, stepping in key order
// and walking the leaves. What a key means is left to the probes and key orders below.
//
// Order: entries are ordered by key, then by reference, so every entry is unique. A node's
// entry i > 0 holds a separator no greater than any key under child i and greater than every
// entry under child i - 1; separators may be stale after removals but never out of order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/page_manager.h"
#include "engine/table/btree_page.h"
#include "engine/table/key_path.h"

namespace vod {

// What the tree searches for: a key and, optionally, a reference.
class TVODBTreeProbe {
 public:
  // A comparison that short keys alone cannot settle (a cut part ties).
  static constexpr int kUnresolved = 2;

  virtual ~TVODBTreeProbe() = default;
  // The probe's key against a stored key: -1, 0 or 1 (probe lower, equal, greater). With the
  // entry's leaf reference the answer is always settled; without it (separators) it may be
  // kUnresolved.
  virtual int CompareKey(const uint8_t* key, const uint8_t* leafReference) const = 0;
  virtual bool HasReference() const = 0;
  // The probe's reference against a leaf reference.
  virtual int CompareReference(const uint8_t* leafReference) const = 0;
};

// Orders stored keys and entries against each other; used by the integrity check.
class TVODBTreeKeyOrder {
 public:
  virtual ~TVODBTreeKeyOrder() = default;
  // Short keys only: -1, 0, 1 or TVODBTreeProbe::kUnresolved.
  virtual int CompareKeys(const uint8_t* a, const uint8_t* b) = 0;
  // Two leaf entries: keys (settled through full values), then references.
  virtual int CompareEntries(const uint8_t* keyA, const uint8_t* refA, const uint8_t* keyB,
                             const uint8_t* refB) = 0;
};

// Which entry a search positions on.
enum class TVODSeekBound : uint8_t {
  Lower,  // the first entry not below the probe
  Upper,  // the first entry above the probe
};

class TVODBTree {
 public:
  TVODBTree(TVODPageManager& pageManager, const TVODBTreeLayout& layout)
      : LPageManager(pageManager), FLayout(layout) {}

  const TVODBTreeLayout& Layout() const { return FLayout; }
  void SetLayout(const TVODBTreeLayout& layout) { FLayout = layout; }
  TVODPageManager& PageManager() const { return LPageManager; }
  int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(int32_t pageNo) { FRootPageNo = pageNo; }

  // A new empty root leaf; becomes the tree's root.
  int32_t Create(int32_t sessionID);
  // Frees every page, root included; the root number becomes -1.
  void Drop(int32_t sessionID);
  // Frees every page but the root, which becomes an empty root leaf again.
  void Empty(int32_t sessionID);

  // Inserts (key, reference); the probe describes the same entry. An entry equal in key and
  // reference is refused ("Internal index error").
  void Insert(int32_t sessionID, const TVODBTreeProbe& probe, const uint8_t* key,
              const uint8_t* reference);
  // Removes the entry equal to the probe in key and reference; false when there is none.
  bool Remove(int32_t sessionID, const TVODBTreeProbe& probe);

  // Positions on the first / last entry; false for an empty tree (the path is then kppEOF /
  // kppBOF).
  bool First(int32_t sessionID, TVODKeyPath& path);
  bool Last(int32_t sessionID, TVODKeyPath& path);
  // Positions on the first entry not below (Lower) or above (Upper) the probe; false, with
  // the path kppEOF, when there is none.
  bool Seek(int32_t sessionID, const TVODBTreeProbe& probe, TVODSeekBound bound,
            TVODKeyPath& path);
  // One entry forward / back; false at the end (the path is left where it was).
  bool Next(int32_t sessionID, TVODKeyPath& path);
  bool Prior(int32_t sessionID, TVODKeyPath& path);
  // Compares the probe with the entry the path stands on.
  int CompareAt(int32_t sessionID, const TVODBTreeProbe& probe, const TVODKeyPath& path);
  // Copies the key and/or the reference of the entry the path stands on (null: not wanted).
  void ReadEntry(int32_t sessionID, const TVODKeyPath& path, uint8_t* key, uint8_t* reference);
  // Overwrites the reference of the entry the path stands on.
  void WriteReference(int32_t sessionID, const TVODKeyPath& path, const uint8_t* reference);
  // Removes the entry the path stands on (as Remove does after its search).
  void RemoveAt(int32_t sessionID, TVODKeyPath& path);

  // Entries before the one the path stands on, counted through the leaf pages.
  int64_t EntriesBefore(int32_t sessionID, const TVODKeyPath& path);
  // Positions on the entry with that 0-based number; false when there are fewer entries.
  bool SeekNumber(int32_t sessionID, int64_t number, TVODKeyPath& path);
  // Calls visit for every leaf page from the first; it answers whether to go on.
  void ForEachLeaf(int32_t sessionID, const std::function<bool(const TVODBTreePage&)>& visit);
  int64_t EntryCount(int32_t sessionID);

  // Raises the index integrity errors when keys are out of order, a page repeats on a path,
  // sibling links disagree with the parents' order or leaves lie at different depths.
  void CheckIntegrity(int32_t sessionID, TVODBTreeKeyOrder& order);

  TVODBTreePage LoadPage(int32_t sessionID, int32_t pageNo);

 private:
  TVODBTreePage NewPage(int32_t sessionID, bool root, bool leaf);
  void RequireRoot(int nativeError) const;

  // Root-to-leaf descent; on the leaf, the position of the bound.
  void Descend(int32_t sessionID, const TVODBTreeProbe& probe, TVODSeekBound bound,
               TVODKeyPath& path);
  int LeafBound(const TVODBTreePage& leaf, const TVODBTreeProbe& probe, TVODSeekBound bound);
  int NodeChild(int32_t sessionID, const TVODBTreePage& node, const TVODBTreeProbe& probe,
                TVODSeekBound bound);
  int CompareSeparator(int32_t sessionID, const TVODBTreePage& node, int i,
                       const TVODBTreeProbe& probe);
  int CompareEntry(const TVODBTreeProbe& probe, const uint8_t* key, const uint8_t* reference);
  // Key and reference of the first leaf entry under a page.
  void FirstEntryUnder(int32_t sessionID, int32_t pageNo, std::vector<uint8_t>& key,
                       std::vector<uint8_t>& reference);
  std::vector<uint8_t> FirstKeyUnder(int32_t sessionID, int32_t pageNo);
  void DescendEdge(int32_t sessionID, int32_t pageNo, bool last, TVODKeyPath& path);

  void InsertIntoPage(int32_t sessionID, TVODKeyPath& path, int level, int pos,
                      const uint8_t* key, const uint8_t* reference);
  void AfterRemoval(int32_t sessionID, TVODKeyPath& path, int level);
  void MergeIntoLeft(int32_t sessionID, TVODKeyPath& path, int level, TVODBTreePage& page,
                     TVODBTreePage& left);
  void MergeIntoRight(int32_t sessionID, TVODKeyPath& path, int level, TVODBTreePage& page,
                      TVODBTreePage& right);
  void RemoveFromParent(int32_t sessionID, TVODKeyPath& path, int level, int pos);
  // The separator that leads to the path's page at level (from the nearest ancestor where the
  // path does not take entry 0), or to its right neighbour.
  void SetLeftFence(int32_t sessionID, const TVODKeyPath& path, int level, const uint8_t* key);
  void SetRightFence(int32_t sessionID, const TVODKeyPath& path, int level, const uint8_t* key);
  void CollapseRoot(int32_t sessionID);
  void FreePage(int32_t sessionID, int32_t pageNo);
  // Every page of the tree, root first, each once.
  std::vector<int32_t> CollectPages(int32_t sessionID);

  TVODPageManager& LPageManager;
  TVODBTreeLayout FLayout;
  int32_t FRootPageNo = -1;
  std::vector<uint8_t> FScratch;
};

}  // namespace vod
