#pragma once

// The container of the LZ4-compressed history records (canvas tiles, the export profile):
// a 4-byte little-endian length of the uncompressed bytes, then one LZ4 block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

namespace orvel::model {

struct Lz4FrameError {
  enum class Kind : std::uint8_t {
    TooShort,        // fewer than the 4 length bytes
    LengthTooLarge,  // the stated length is above what the record kind holds, or above
                     // what the bytes present could expand to
    Malformed,       // the block does not decode, or not to the stated length
  };
  Kind kind = Kind::Malformed;
  std::string_view message() const;
  friend bool operator==(const Lz4FrameError&, const Lz4FrameError&) = default;
};

// Bytes in a buffer that is not zero-filled before it is written; kept between uses, it
// grows only when a larger content comes.
struct ByteBuffer {
  std::unique_ptr<std::byte[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::span<const std::byte> bytes() const { return {data.get(), size}; }
  // Room for n bytes; the content is then undefined.
  void reserve_for_overwrite(std::size_t n) {
    if (n > capacity) {
      data = std::make_unique_for_overwrite<std::byte[]>(n);
      capacity = n;
    }
  }
};

// The most one compressed byte of an LZ4 block can expand to (a run-length byte of 255).
inline constexpr std::uint64_t kLz4MaxExpansion = 255;

// The frame of `bytes`. Inputs of 2 GiB or more are beyond LZ4 and stop the program: no
// record comes near.
ByteBuffer lz4_frame_compress(std::span<const std::byte> bytes);
void lz4_frame_compress(std::span<const std::byte> bytes, ByteBuffer& out);

// The uncompressed bytes of a frame. The stated length is checked against `max_length` and
// against what the block present can yield before anything is allocated.
Result<ByteBuffer, Lz4FrameError> lz4_frame_decompress(std::span<const std::byte> frame,
                                                       std::uint64_t max_length = UINT32_MAX);
Result<void, Lz4FrameError> lz4_frame_decompress(std::span<const std::byte> frame, std::uint64_t max_length,
                                                 ByteBuffer& out);

}  // namespace orvel::model
