// Runs the structural check on a file made from the input (format in database_image.h):
// arbitrary bytes, or a dossier damaged in its pages, header fields and links. The check must
// answer every file with its list of problems, never raise, and never write to the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/diagnostics/database_check.h"
#include "fuzz/database_image.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("fuzz_database_check");
  const std::vector<uint8_t> file = fuzz_support::decode_image(data, size);
  const std::string path = folder.write("dossier.tvx", file);
  vod::inspect::CheckDatabase(path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (after != file) {
    std::fprintf(stderr, "the check changed the file it checked\n");
    std::abort();
  }
  folder.clear();
  return 0;
}
