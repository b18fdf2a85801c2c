// Runs the tree code on index pages from the input (layout in btree_image.h): a record page
// index, a BLOB page index or a record index, first read (integrity check, listing), then
// changed by a few dozen inserts and removals chosen by the input's seed, then committed.
// Damaged pages must give engine errors. A tree that passes the integrity check is held to
// more: the changes keep every other entry, the listing and the check stay sound after them,
// and an inserted record is found again at its record number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/storage/vod_exception.h"
#include "engine/table/btree_page_index.h"
#include "engine/table/btree_record_index.h"
#include "fuzz/btree_image.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vod;
using fuzz_support::kTreeSession;

constexpr int kOperations = 48;
// Page numbers the changes name: the input's pages and as many that are not in it.
constexpr uint32_t kPageRange = 2 * fuzz_support::kMaxTreePages;

class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t below(uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ % n);
  }

 private:
  uint64_t state_;
};

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "sound tree broken: %s\n", what);
  std::abort();
}

// Pages and figures in key order; false when the tree does not pass its own check.
bool ListPages(TVODBTreePageIndex& index, std::map<int32_t, uint16_t>& listing) {
  try {
    index.CheckIntegrity(kTreeSession);
    int32_t last = INT32_MIN;
    bool ordered = true;
    index.ForEachPage(kTreeSession, [&](int32_t pageNo, uint16_t figure) {
      ordered = ordered && pageNo > last;
      last = pageNo;
      listing[pageNo] = figure;
      return true;
    });
    require(ordered, "listing out of page order");
    require(index.EntryCount(kTreeSession) == static_cast<int64_t>(listing.size()),
            "entry count differs from the listing");
    return true;
  } catch (const EVODException&) {
    return false;
  }
}

// After the change of one page, the page's figure as the index says it now.
void Observe(TVODBTreePageIndex& index, int32_t pageNo, std::map<int32_t, uint16_t>& model) {
  const int32_t figure = index.GetPageReference(kTreeSession, pageNo);
  if (figure < 0)
    model.erase(pageNo);
  else
    model[pageNo] = static_cast<uint16_t>(figure);
}

void FinalCheck(TVODBTreePageIndex& index, const std::map<int32_t, uint16_t>& model) {
  std::map<int32_t, uint16_t> listing;
  require(ListPages(index, listing), "integrity check fails after the changes");
  require(listing == model, "the changes lost or altered other entries");
}

void RunRecordPageIndex(TVODDiskPageManager& pages, int32_t root, Rng& rng) {
  const auto maxRecords = static_cast<uint16_t>(1 + rng.below(40));
  TVODBTreeRecordPageIndex index(pages, maxRecords);
  index.OpenIndex(root);
  std::map<int32_t, uint16_t> model;
  bool sound = ListPages(index, model);
  for (int i = 0; i < kOperations; ++i) {
    const auto pageNo = static_cast<int32_t>(rng.below(kPageRange));
    try {
      switch (rng.below(6)) {
        case 0:
        case 1:
          index.AddRecord(kTreeSession, pageNo, static_cast<uint16_t>(1 + rng.below(3)));
          break;
        case 2:
          index.DeleteRecord(kTreeSession, pageNo, static_cast<uint16_t>(rng.below(3)));
          break;
        case 3: {
          int32_t found = -1;
          if (index.FindPageForNewRecord(kTreeSession, found) && sound)
            require(model.count(found) && model[found] < maxRecords, "page for a new record");
          break;
        }
        case 4: {
          int32_t next = -1;
          const bool has = index.GetNextRecordPage(kTreeSession, pageNo, next);
          if (sound) {
            auto it = model.upper_bound(pageNo);
            require(has == (it != model.end()) && (!has || next == it->first), "next record page");
          }
          break;
        }
        default: {
          int64_t total = 0;
          for (const auto& [p, n] : model) total += n;
          const int64_t counted = index.GetRecordCount(kTreeSession);
          if (sound) require(counted == total, "record count");
          if (total > 0) {
            int32_t p = -1, n = -1;
            index.GetRecordByRecNo(kTreeSession, 1 + rng.below(static_cast<uint32_t>(total)), p, n);
            if (sound) require(model.count(p) && n >= 1 && n <= model[p], "record by number");
          }
        }
      }
    } catch (const EVODException&) {
      // Refusals (full page, unlisted page) and damaged pages.
    }
    if (!sound) continue;
    try {
      Observe(index, pageNo, model);
    } catch (const EVODException&) {
      require(false, "a listed page cannot be looked up");
    }
  }
  if (sound) FinalCheck(index, model);
}

void RunBlobPageIndex(TVODDiskPageManager& pages, int32_t root, Rng& rng) {
  TVODBTreeBlobPageIndex index(pages);
  index.OpenIndex(root);
  std::map<int32_t, uint16_t> model;
  const bool sound = ListPages(index, model);
  const uint32_t sizes = pages.PageDataSize() / 2;
  for (int i = 0; i < kOperations; ++i) {
    const auto pageNo = static_cast<int32_t>(rng.below(kPageRange));
    const auto bytes = static_cast<uint16_t>(1 + rng.below(sizes));
    try {
      switch (rng.below(3)) {
        case 0:
          index.AddBlob(kTreeSession, pageNo, bytes);
          break;
        case 1:
          index.DeleteBlob(kTreeSession, pageNo, bytes);
          break;
        default: {
          int32_t found = -1;
          if (index.FindPageForNewBlob(kTreeSession, bytes, found) && sound)
            require(model.count(found) != 0, "page for a new blob is not listed");
        }
      }
    } catch (const EVODException&) {
    }
    if (!sound) continue;
    try {
      Observe(index, pageNo, model);
    } catch (const EVODException&) {
      require(false, "a listed page cannot be looked up");
    }
  }
  if (sound) FinalCheck(index, model);
}

void RunRecordIndex(TVODDiskPageManager& pages, int32_t root, Rng& rng) {
  static fuzz_support::SyntheticTable table;
  TVODBTreeRecordIndex index(pages, table.Fields(), table);
  TVODIndexDef def;
  def.Assign(table.Index());
  def.FRootPageNo = root;
  index.OpenIndex(def);
  bool sound = true;
  int64_t count = 0;
  try {
    index.CheckIntegrity(kTreeSession);
    count = index.EntryCount(kTreeSession);
  } catch (const EVODException&) {
    sound = false;
  }
  std::vector<TVODPageItemID> inserted;
  for (int i = 0; i < kOperations; ++i) {
    try {
      const uint32_t op = rng.below(4);
      if (op <= 1) {
        // Ids no seed tree holds.
        const TVODPageItemID id{100000 + i, static_cast<uint16_t>(rng.below(50))};
        const std::vector<uint8_t> record = table.RecordOf(id);
        index.InsertRecord(kTreeSession, record.data(), id);
        inserted.push_back(id);
        ++count;
        const int64_t recNo = index.GetRecNoByRecordID(kTreeSession, id, record.data());
        if (sound)
          require(recNo >= 1 && index.GetRecordIDByRecNo(kTreeSession, recNo) == id,
                  "an inserted record is not at its record number");
      } else if (op == 2 && !inserted.empty()) {
        const TVODPageItemID id = inserted.back();
        inserted.pop_back();
        index.DeleteRecord(kTreeSession, table.RecordOf(id).data(), id);
        --count;
      } else if (count > 0) {
        // An entry of the input's own: its record is the one its id stands for.
        const auto recNo = static_cast<int64_t>(1 + rng.below(static_cast<uint32_t>(count)));
        const TVODPageItemID id = index.GetRecordIDByRecNo(kTreeSession, recNo);
        index.DeleteRecord(kTreeSession, table.RecordOf(id).data(), id);
        --count;
      }
    } catch (const EVODException&) {
      // A damaged tree, or keys in the pages that are not those of their records: from here
      // on nothing can be expected of the counts.
      sound = false;
    }
  }
  if (!sound) return;
  try {
    index.CheckIntegrity(kTreeSession);
    require(index.EntryCount(kTreeSession) == count, "entry count after the changes");
  } catch (const EVODException&) {
    require(false, "integrity check fails after the changes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("fuzz_btree_pages");
  std::unique_ptr<fuzz_support::BTreeImage> image;
  try {
    image = fuzz_support::open_btree_image(data, size, folder.path_of("tree.vdb"));
  } catch (const EVODException&) {
    return 0;
  }
  if (!image) return 0;
  TVODDiskPageManager& pages = *image->Pages;
  Rng rng(image->Header.Seed);
  const int32_t root = image->Header.RootPageNo;
  try {
    switch (image->Header.Kind) {
      case fuzz_support::TreeKind::RecordPageIndex:
        RunRecordPageIndex(pages, root, rng);
        break;
      case fuzz_support::TreeKind::BlobPageIndex:
        RunBlobPageIndex(pages, root, rng);
        break;
      case fuzz_support::TreeKind::RecordIndex:
        RunRecordIndex(pages, root, rng);
        break;
    }
    pages.ApplyChanges(kTreeSession);
  } catch (const EVODException&) {
    // Damaged pages met outside the guarded operations, or a commit they refuse.
  }
  return 0;
}
