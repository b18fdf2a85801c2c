/*
 * Wraps zlib to turn a whole buffer into one zlib-framed deflate stream and back, answering
 * failures as text in a TVODCodecResult rather than throwing. Both directions hand zlib the whole
 * input through a single uInt avail_in, so inputs above UINT_MAX bytes are refused before zlib is
 * set up.
 */
#include "engine/storage/zlib_codec.h"

#include <fmt/format.h>
#include <zlib.h>

#include <climits>
#include <memory>

#include "engine/storage/decode_buffer.h"

namespace vod {

namespace {

// zs.msg is only added when zlib set one, e.g. "Inflate error: -3" without it.
std::string zlib_error(const char* what, int code, const z_stream& zs) {
  return zs.msg ? fmt::format("{} error: {} ({})", what, code, zs.msg)
                : fmt::format("{} error: {}", what, code);
}

}  // namespace

TVODCodecResult ZlibCompress(int level, std::span<const uint8_t> input) {
  if (input.size() > UINT_MAX) return TVODCodecResult::Failure("Deflate error: input too large");
  z_stream zs{};
  int rc = deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return TVODCodecResult::Failure(fmt::format("DeflateInit_ error: {}", rc));
  // The guard runs deflateEnd on every return after a successful init, so zlib's state is freed on
  // failure paths too.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);

  // deflateBound is the worst-case compressed size, so the single Z_FINISH call below is expected
  // to reach Z_STREAM_END; any other code is a failure.
  std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(input.size())));
  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) return TVODCodecResult::Failure(zlib_error("Deflate", rc, zs));
  // total_out is the real compressed length; the bound-sized buffer shrinks to it.
  out.resize(zs.total_out);
  return TVODCodecResult::Success(std::move(out));
}

TVODCodecResult ZlibDecompress(std::span<const uint8_t> input, int64_t expected_size) {
  if (input.size() > UINT_MAX) return TVODCodecResult::Failure("Inflate error: input too large");
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return TVODCodecResult::Failure(fmt::format("InflateInit_ error: {}", rc));
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);

  // The buffer starts from expected_size; the loop ends when it has no room left and Grow refuses,
  // which Overflowed reports after the loop.
  DecodeBuffer out(expected_size);
  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(input.size());
  for (;;) {
    if (out.Room() == 0 && !out.Grow()) break;
    zs.next_out = out.Free();
    // avail_out is a uInt, so a larger room is offered in UINT_MAX-sized pieces over several
    // passes.
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.Room(), UINT_MAX));
    const uInt room = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Counts only what this inflate call wrote, measured against the room offered to it.
    out.Produced(room - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with room left means the input ended before the stream did.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
    return TVODCodecResult::Failure(zlib_error("Inflate", rc, zs));
  }
  // Checked before rc so an output that outgrew expected_size gets its own message instead of
  // zlib's last code.
  if (out.Overflowed())
    return TVODCodecResult::Failure(
        fmt::format("Inflate error: output larger than {} bytes", expected_size));
  if (rc != Z_STREAM_END) return TVODCodecResult::Failure(zlib_error("Inflate", rc, zs));
  return TVODCodecResult::Success(out.Take());
}

}  // namespace vod
