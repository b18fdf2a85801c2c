/*
 * Converts between a database file and its compact input form using zlib. decode_compact accepts
 * an input only when the marker matches, the stated size is within kMaxImageSize and the stream
 * inflates to exactly that size. decode_image falls back to the raw bytes otherwise.
 */
#include "fuzz/database_image.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "engine/storage/byte_io.h"

namespace fuzz_support {

std::optional<std::vector<uint8_t>> decode_compact(const uint8_t* data, std::size_t size) {
  if (size < kImageHeaderSize || std::memcmp(data, kImageMarker, sizeof kImageMarker) != 0)
    return std::nullopt;
  const uint32_t claimed = vod::get_u32(data + sizeof kImageMarker);
  // The size is checked before the buffer is allocated, so a stated size can never demand more
  // than kMaxImageSize bytes.
  if (claimed > kMaxImageSize) return std::nullopt;
  std::vector<uint8_t> file(claimed);
  uLongf length = claimed;
  const int rc = uncompress(file.data(), &length, data + kImageHeaderSize,
                            static_cast<uLong>(size - kImageHeaderSize));
  // A stream longer than claimed fails with a buffer error, and a shorter one leaves length below
  // claimed; both make the input count as raw.
  if (rc != Z_OK || length != claimed) return std::nullopt;
  return file;
}

std::vector<uint8_t> decode_image(const uint8_t* data, std::size_t size) {
  if (auto file = decode_compact(data, size)) return std::move(*file);
  return std::vector<uint8_t>(data, data + size);
}

std::vector<uint8_t> encode_image(const std::vector<uint8_t>& file) {
  // compressBound gives the worst-case deflated size, so compress2 has room; the output is trimmed
  // afterwards to the length it reports.
  uLongf length = compressBound(static_cast<uLong>(file.size()));
  std::vector<uint8_t> out(kImageHeaderSize + length);
  std::memcpy(out.data(), kImageMarker, sizeof kImageMarker);
  vod::put_u32(out.data() + sizeof kImageMarker, static_cast<uint32_t>(file.size()));
  // Level 1: the mutator encodes every input it makes, speed matters more than size.
  compress2(out.data() + kImageHeaderSize, &length, file.data(), static_cast<uLong>(file.size()),
            1);
  out.resize(kImageHeaderSize + length);
  return out;
}

}  // namespace fuzz_support
