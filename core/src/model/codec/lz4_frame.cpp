#include "core/model/lz4_frame.h"

#include <lz4.h>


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

ByteBuffer lz4_frame_compress(std::span<const std::byte> bytes) {
  if (bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) fatal("LZ4 input too large");
  const int n = static_cast<int>(bytes.size());
  const int bound = LZ4_compressBound(n);
  ByteBuffer out{std::make_unique_for_overwrite<std::byte[]>(4 + static_cast<std::size_t>(bound)), 0};
  const auto length = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i) out.data[i] = static_cast<std::byte>(length >> (8 * i));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()),
                                           reinterpret_cast<char*>(out.data.get() + 4), n, bound);
  if (written <= 0) fatal("LZ4 compression failed");
  out.size = 4 + static_cast<std::size_t>(written);
  return out;
}

Result<ByteBuffer, Lz4FrameError> lz4_frame_decompress(std::span<const std::byte> frame,
                                                                   std::uint64_t max_length) {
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
  ByteBuffer out{std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(length)),
                 static_cast<std::size_t>(length)};
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data.get()),
                                      static_cast<int>(block.size()), static_cast<int>(length));
  if (got < 0 || static_cast<std::uint64_t>(got) != length) return Err{Lz4FrameError{Lz4FrameError::Kind::Malformed}};
  return out;
}

}  // namespace orvel::model
