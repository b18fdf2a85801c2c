// How the file-level fuzz targets carry a database file in one input. A dossier is hundreds of
// kilobytes of mostly empty pages, far too big to keep many of in a corpus, so an input is
// either the file's bytes as they are (short inputs, arbitrary bytes) or a compact form: the
// marker, the file's size and the file deflated.
//
//   offset  size  meaning
//        0     4  kImageMarker "TVZI"
//        4     4  size of the file, little-endian (at most kMaxImageSize)
//        8        the file's bytes, zlib stream
//
// An input that only looks like the compact form (bad stream, wrong size) is taken as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fuzz_support {

inline constexpr uint8_t kImageMarker[4] = {'T', 'V', 'Z', 'I'};
inline constexpr std::size_t kImageHeaderSize = 8;
// Bigger files say nothing more about the code and cost memory and time.
inline constexpr std::size_t kMaxImageSize = 4u << 20;

// The file a compact input stands for; nothing when the input is not in the compact form.
std::optional<std::vector<uint8_t>> decode_compact(const uint8_t* data, std::size_t size);
// The file an input stands for.
std::vector<uint8_t> decode_image(const uint8_t* data, std::size_t size);
// The compact form of a file.
std::vector<uint8_t> encode_image(const std::vector<uint8_t>& file);

}  // namespace fuzz_support
