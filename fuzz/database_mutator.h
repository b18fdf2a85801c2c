// The structure-aware mutation of database files behind the file-level fuzz targets: it knows
// the prologue, the pages and their headers, the B-tree header and the internal files' header,
// and damages a file as a failing disk or a careless tool would: a header field or a page
// header field set to an edge value, a page number inside a page sent elsewhere, whole pages
// copied, swapped, cleared or freed, the file cut or grown, bytes of one page mutated.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace fuzz_support {

// Where the pages of a database file are; parse answers false for bytes that are not one.
struct FileLayout {
  uint16_t PageSize = 0;
  std::size_t FirstPage = 0;
  std::size_t PageCount = 0;

  bool parse(const std::vector<uint8_t>& file);
  std::size_t page_offset(std::size_t pageNo) const { return FirstPage + pageNo * PageSize; }
};

// Byte mutation of a buffer region, libFuzzer's own; answers the new size.
using ByteMutator = std::size_t (*)(uint8_t* data, std::size_t size, std::size_t maxSize);

// Applies one structural mutation; false when none applies to this file (not a database).
bool mutate_database(std::vector<uint8_t>& file, std::minstd_rand& rng, ByteMutator bytes);
// Puts one to four pages of donor over file's pages; false when the two do not share a page
// size.
bool cross_databases(std::vector<uint8_t>& file, const std::vector<uint8_t>& donor,
                     std::minstd_rand& rng);

}  // namespace fuzz_support
