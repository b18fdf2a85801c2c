// make_fuzz_seeds CORPUS DOSSIER...: writes the seed inputs of the file-level fuzz targets into
// CORPUS/<target>/ (run by make_fuzz_seeds.sh with sample dossiers and the template):
//   fuzz_database_open, fuzz_database_check  every dossier in the compact form, and for the
//                                            check its first pages as raw bytes;
//   fuzz_table_metadata                      every table's metadata stream of every dossier;
//   fuzz_btree_pages                         trees of each kind built on small pages, shaped
//                                            by inserts and removals, each read back and
//                                            checked before it is written.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/diagnostics/database_reader.h"
#include "engine/storage/transacted_internal_file.h"
#include "engine/table/btree_page_index.h"
#include "engine/table/btree_record_index.h"
#include "fuzz/btree_image.h"
#include "fuzz/database_image.h"
#include "fuzz/scratch_folder.h"

namespace {

using namespace vod;
using fuzz_support::kTreeSession;
using fuzz_support::TreeKind;
namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_seed(const fs::path& corpus, const std::string& target, const std::string& name,
                const std::vector<uint8_t>& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / ("seed_" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write the seed " + name);
}

// Dossiers of one schema share their tables' metadata: each stream is written once.
void dossier_seeds(const fs::path& corpus, const fs::path& dossier,
                   std::set<std::vector<uint8_t>>& streams) {
  const std::string stem = dossier.stem().string();
  const std::vector<uint8_t> file = read_file(dossier);
  const std::vector<uint8_t> compact = fuzz_support::encode_image(file);
  write_seed(corpus, "fuzz_database_open", stem, compact);
  write_seed(corpus, "fuzz_database_check", stem, compact);

  inspect::DatabaseReader reader(dossier.string());
  // The prologue and the first pages as they are: a short input for the byte mutations.
  const auto head = std::min<std::size_t>(
      file.size(), static_cast<std::size_t>(reader.Pages().OffsetToFirstPage()) +
                       4 * std::size_t{reader.Header().PageSize});
  write_seed(corpus, "fuzz_database_check", stem + "_head",
             std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head)));
  for (const TVODTableListItem& table : reader.Tables()) {
    TVODInternalDBTransactedAccessFile metadata(reader.Pages(), ptTableMetaData);
    metadata.OpenFile(table.MetaDataFilePageNo);
    std::vector<uint8_t> stream = metadata.ReadContent(inspect::kReadSession);
    if (streams.insert(stream).second)
      write_seed(corpus, "fuzz_table_metadata", stem + "_" + table.TableName, stream);
  }
}

// Builds a tree of the kind in a fresh file of small pages and answers its input.
std::vector<uint8_t> build_tree(TreeKind kind, uint8_t pageSizeCode, const std::string& path) {
  fuzz_support::BTreeImageHeader header;
  header.Kind = kind;
  header.PageSizeCode = pageSizeCode;
  header.Seed = 0x5EED0000u + static_cast<uint32_t>(kind) * 16 + pageSizeCode;
  TVODDiskPageManager pages;
  pages.CreateAndOpenDatabase(path, "", 8, header.PageSize());
  int32_t root = -1;
  if (kind == TreeKind::RecordIndex) {
    fuzz_support::SyntheticTable table;
    TVODBTreeRecordIndex index(pages, table.Fields(), table);
    index.OpenIndex(table.Index());
    index.CreateIndex(kTreeSession, true);
    // Removals leave half-full pages and merged ones behind.
    for (int32_t p = 1; p <= 10; p += 3)
      for (uint16_t item = 0; item < 20; item += 2)
        index.DeleteRecord(kTreeSession, table.RecordOf({p, item}).data(), {p, item});
    root = index.RootPageNo();
  } else if (kind == TreeKind::RecordPageIndex) {
    TVODBTreeRecordPageIndex index(pages, 20);
    root = index.CreateIndex(kTreeSession);
    for (int32_t p = 0; p < 300; ++p) index.AddRecord(kTreeSession, 100 + p * 7 % 300, 1 + p % 20);
    for (int32_t p = 0; p < 300; p += 4) index.DeleteRecord(kTreeSession, 100 + p, 0);
  } else {
    TVODBTreeBlobPageIndex index(pages);
    root = index.CreateIndex(kTreeSession);
    const auto bytes = [](int32_t p) { return static_cast<uint16_t>(1 + p % 90); };
    for (int32_t q = 0; q < 240; ++q)
      index.AddBlob(kTreeSession, 100 + q * 11 % 240, bytes(q * 11 % 240));
    for (int32_t p = 0; p < 240; p += 5) index.DeleteBlob(kTreeSession, 100 + p, bytes(p));
  }
  pages.ApplyChanges(kTreeSession);
  header.RootPageNo = static_cast<uint16_t>(root);
  return fuzz_support::encode_btree_image(header, pages);
}

// The input must give back the tree it was made from.
void verify_tree(const std::vector<uint8_t>& input, const std::string& path) {
  auto image = fuzz_support::open_btree_image(input.data(), input.size(), path);
  const int32_t root = image->Header.RootPageNo;
  if (image->Header.Kind == TreeKind::RecordIndex) {
    fuzz_support::SyntheticTable table;
    TVODBTreeRecordIndex index(*image->Pages, table.Fields(), table);
    TVODIndexDef def;
    def.Assign(table.Index());
    def.FRootPageNo = root;
    index.OpenIndex(def);
    index.CheckIntegrity(kTreeSession);
  } else {
    TVODBTreePageIndex index(*image->Pages);
    index.OpenIndex(root);
    index.CheckIntegrity(kTreeSession);
  }
}

void tree_seeds(const fs::path& corpus) {
  const fuzz_support::ScratchFolder folder("make_fuzz_seeds");
  const char* names[] = {"record_page_index", "blob_page_index", "record_index"};
  for (TreeKind kind : {TreeKind::RecordPageIndex, TreeKind::BlobPageIndex, TreeKind::RecordIndex})
    for (uint8_t code : {0, 1}) {
      const std::vector<uint8_t> input = build_tree(kind, code, folder.path_of("built.vdb"));
      verify_tree(input, folder.path_of("read.vdb"));
      write_seed(corpus, "fuzz_btree_pages",
                 fmt::format("{}_{}", names[static_cast<int>(kind)], 256 << code), input);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: make_fuzz_seeds CORPUS DOSSIER...\n");
    return 2;
  }
  try {
    const fs::path corpus = argv[1];
    std::set<std::vector<uint8_t>> streams;
    for (int i = 2; i < argc; ++i) dossier_seeds(corpus, argv[i], streams);
    tree_seeds(corpus);
  } catch (const std::exception& e) {
    fmt::print(stderr, "make_fuzz_seeds: {}\n", e.what());
    return 1;
  }
  return 0;
}
