#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "dedadida/image_load.h"

namespace orvel {

// A small copy of an image, decoded in bounded memory, and whether the image is grey.
struct ImagePreview {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
  // Every texel read has red-green and green-blue differences of at most 8 (in 8-bit terms).
  bool grayscale = true;
};

// The preview's size for an image: the image's own when its longer side is at most
// `max_side`, else scaled down to that side (each side at least 1).
std::array<std::uint32_t, 2> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// PNG and JPEG are read one row at a time (JPEG at the smallest scale that keeps `max_side`)
// and box-averaged into the preview; other formats, and interlaced PNG, are decoded whole
// only when their pixels take at most `max_decode_bytes`. An image no larger than `max_side`
// comes out texel for texel. Too large an image (that bound, rows of more than 2^18 texels,
// more than kMaxDecodedPixels) is UnsupportedFormat; broken data FormatCorrupt. Any thread.
Result<ImagePreview, ImageLoadError> decode_image_preview(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                                          std::uint64_t max_decode_bytes);

}  // namespace orvel
