/*
 * Packs bytes into one LZ4 block behind a four-byte little-endian length, and unpacks them again.
 * The stored length is that of the uncompressed data; it sizes the output and is checked against
 * limits first and against the real result afterwards. The overloads that return a buffer wrap
 * those that fill a caller's buffer, which allow it to be reused.
 */
#include "core/model/lz4_frame.h"

#include <lz4.h>

#include <algorithm>


#include "base/fatal.h"

namespace orvel::model {

std::string_view Lz4FrameError::message() const {
  switch (kind) {
    case Kind::TooShort: return "record shorter than its length";
    case Kind::LengthTooLarge: return "record length too large";
    case Kind::Malformed: return "malformed LZ4 block";
  }
  return {};
}

// Input beyond the LZ4 limit ends the program instead of returning an error, so callers must keep
// records below it.
void lz4_frame_compress(std::span<const std::byte> bytes, ByteBuffer& out) {
  if (bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) fatal("LZ4 input too large");
  const int n = static_cast<int>(bytes.size());
  const int bound = LZ4_compressBound(n);
  // With the full compression bound available, LZ4 cannot run out of output space, so a failure
  // below is treated as fatal.
  out.reserve_for_overwrite(4 + static_cast<std::size_t>(bound));
  const auto length = static_cast<std::uint32_t>(n);
  // Lowest byte first: a length of 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.data[i] = static_cast<std::byte>(length >> (8 * i));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()),
                                           reinterpret_cast<char*>(out.data.get() + 4), n, bound);
  if (written <= 0) fatal("LZ4 compression failed");
  out.size = 4 + static_cast<std::size_t>(written);
}

ByteBuffer lz4_frame_compress(std::span<const std::byte> bytes) {
  ByteBuffer out;
  lz4_frame_compress(bytes, out);
  return out;
}

// A frame refused for its length leaves out untouched; one refused as malformed leaves it with
// size 0.
Result<void, Lz4FrameError> lz4_frame_decompress(std::span<const std::byte> frame, std::uint64_t max_length,
                                                 ByteBuffer& out) {
  if (frame.size() < 4) return Err{Lz4FrameError{Lz4FrameError::Kind::TooShort}};
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data());
  const std::uint64_t length = std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
                               std::uint64_t{p[3]} << 24;
  const std::span<const std::byte> block = frame.subspan(4);
  // A block can hold no more than 255 output bytes per byte, so a larger stated length is
  // refused before it sizes anything.
  if (length > max_length || length > block.size() * kLz4MaxExpansion ||
      length > static_cast<std::uint64_t>(LZ4_MAX_INPUT_SIZE) ||
      block.size() > static_cast<std::size_t>(INT32_MAX)) {
    return Err{Lz4FrameError{Lz4FrameError::Kind::LengthTooLarge}};
  }
  out.reserve_for_overwrite(std::max<std::size_t>(1, static_cast<std::size_t>(length)));
  // Set to 0 until the block has decoded, so partial output is never exposed as valid bytes.
  out.size = 0;
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                      reinterpret_cast<char*>(out.data.get()), static_cast<int>(block.size()),
                                      static_cast<int>(length));
  // Fewer bytes than stated is an error too: a frame that claims 100 and yields 90 is malformed.
  if (got < 0 || static_cast<std::uint64_t>(got) != length) return Err{Lz4FrameError{Lz4FrameError::Kind::Malformed}};
  out.size = static_cast<std::size_t>(length);
  return {};
}

Result<ByteBuffer, Lz4FrameError> lz4_frame_decompress(std::span<const std::byte> frame, std::uint64_t max_length) {
  ByteBuffer out;
  if (auto r = lz4_frame_decompress(frame, max_length, out); !r) return Err{r.error()};
  return out;
}

}  // namespace orvel::model
