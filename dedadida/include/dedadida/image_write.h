#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dedadida/image_load.h"
#include "filesys/io_error.h"
#include "filesys/persistent_file.h"

namespace orvel {

enum class ImageFormat : std::uint8_t { Png, Jpg, Tiff, Exr };

// "png", "jpg", "tiff", "exr".
std::string_view image_format_extension(ImageFormat format);

// Encodes the image in memory and replaces the target file with the result (written to a
// temporary file beside it and renamed, so a failure leaves an old file whole).
// `high_depth` selects 16-bit PNG and float TIFF. The image must have a non-zero size
// and exactly width x height pixels; JPEG is limited to 65500 pixels a side. Errors carry
// the reason as text; an embedded target gives "Cannot write to non-filesystem PersistentFile".
IoResult write_image_file(const LoadedImage& image, const PersistentFile& target, ImageFormat format,
                          bool high_depth);

// The 8-bit and 16-bit quantisation of one channel value: clamp to [0, 1], scale,
// round half away from zero; NaN gives 0.
std::uint8_t quantize_u8(float v);
std::uint16_t quantize_u16(float v);

}  // namespace orvel
