/*
 * Wraps the bzip2 library for one-shot compression and streamed decompression. Failures come back
 * as a TVODCodecResult carrying a message, not as exceptions. Decompression writes into a
 * DecodeBuffer sized for the expected length and grows it when full. The result is an error when
 * the output overflows or the stream does not end.
 */
#include "engine/storage/bzip2_codec.h"

#include <bzlib.h>
#include <fmt/format.h>

#include <climits>
#include <memory>

#include "engine/storage/decode_buffer.h"

namespace vod {

TVODCodecResult Bzip2Compress(int block_size, std::span<const uint8_t> input) {
  // Half of UINT_MAX leaves the size plus its worst-case growth inside unsigned int; 10000 input
  // bytes get 10000 + 100 + 600 = 10700.
  if (input.size() > UINT_MAX / 2)
    return TVODCodecResult::Failure("BZ2_bzBuffToBuffCompress error: input too large");
  // The library's documented worst case: 1% larger plus 600 bytes.
  unsigned int out_size = static_cast<unsigned int>(input.size() + input.size() / 100 + 600);
  std::vector<uint8_t> out(out_size);
  // The last two arguments are verbosity 0 and the library's default work factor.
  const int rc =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &out_size,
                               const_cast<char*>(reinterpret_cast<const char*>(input.data())),
                               static_cast<unsigned int>(input.size()), block_size, 0, 0);
  if (rc != BZ_OK)
    return TVODCodecResult::Failure(fmt::format("BZ2_bzBuffToBuffCompress error: {}", rc));
  // The library rewrote out_size to the compressed length, so the buffer is trimmed to it.
  out.resize(out_size);
  return TVODCodecResult::Success(std::move(out));
}

TVODCodecResult Bzip2Decompress(std::span<const uint8_t> input, int64_t expected_size) {
  // The stream's input count is an unsigned int.
  if (input.size() > UINT_MAX)
    return TVODCodecResult::Failure("BZ2_bzDecompress error: input too large");
  bz_stream bz{};
  int rc = BZ2_bzDecompressInit(&bz, 0, 0);
  if (rc != BZ_OK)
    return TVODCodecResult::Failure(fmt::format("BZ2_bzDecompressInit error: {}", rc));
  // Ends the stream on every return once initialisation succeeded.
  const std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzDecompressEnd);

  DecodeBuffer out(expected_size);
  bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  bz.avail_in = static_cast<unsigned int>(input.size());
  for (;;) {
    // A full buffer that cannot grow stops the loop; the overflow check below reports it.
    if (out.Room() == 0 && !out.Grow()) break;
    bz.next_out = reinterpret_cast<char*>(out.Free());
    // The stream's output count is an unsigned int, so larger room is capped.
    bz.avail_out = static_cast<unsigned int>(std::min<std::size_t>(out.Room(), UINT_MAX));
    const unsigned int room = bz.avail_out;
    const unsigned int input_left = bz.avail_in;
    rc = BZ2_bzDecompress(&bz);
    // Records only the bytes this call wrote.
    out.Produced(room - bz.avail_out);
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) return TVODCodecResult::Failure(fmt::format("BZ2_bzDecompress error: {}", rc));
    // Room left and no input taken: the data ended before its stream did.
    if (bz.avail_out > 0 && bz.avail_in == input_left && room == bz.avail_out)
      return TVODCodecResult::Failure(fmt::format("BZ2_bzDecompress error: {}", BZ_UNEXPECTED_EOF));
  }
  if (out.Overflowed())
    return TVODCodecResult::Failure(
        fmt::format("BZ2_bzDecompress error: output larger than {} bytes", expected_size));
  // The loop can stop on a full buffer without reaching the stream end.
  if (rc != BZ_STREAM_END)
    return TVODCodecResult::Failure(fmt::format("BZ2_bzDecompress error: {}", rc));
  return TVODCodecResult::Success(out.Take());
}

}  // namespace vod
