#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dedadida/image_load.h"

namespace orvel::image {

// Each encoder returns the whole file, or the encoder's error text.
using Encoded = std::variant<std::vector<std::uint8_t>, std::string>;

// rgba: 4 samples a pixel, 8-bit or 16-bit (host order).
Encoded encode_png(std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height, bool sixteen);
// rgb: 3 bytes a pixel.
Encoded encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);
// 8-bit RGBA bytes, or float RGBA pixels (one of the two is empty).
Encoded encode_tiff(std::span<const std::uint8_t> rgba8, std::span<const Vec4> rgbaf, std::uint32_t width,
                    std::uint32_t height);
Encoded encode_exr(std::span<const Vec4> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace orvel::image
