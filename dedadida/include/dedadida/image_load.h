#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"  // LoadedImage

namespace orvel {

enum class ImageLoadError : std::uint8_t { UnsupportedFormat, FormatCorrupt };
std::string_view image_load_error_name(ImageLoadError error);

// An image's decoded size in its own pixel layout must not exceed this.
inline constexpr std::uint64_t kMaxDecodedImageBytes = 512ull << 20;
// The float output of decode_image_rgba_f32 (16 bytes a pixel) is capped too, so that a
// small-layout image admitted by the limit above cannot grow into many gigabytes there. Images
// kept as decoded are bounded by their own size alone.
inline constexpr std::uint64_t kMaxDecodedPixels = 1ull << 27;

// Decodes PNG, JPEG, GIF, WebP, TIFF, DDS, BMP, ICO, Radiance HDR, OpenEXR, QOI, PNM and
// farbfeld, recognised by their first bytes only (AVIF is recognised and refused). Integer
// samples land in [0, 1]; float samples keep their range. With `premultiply` the colour is
// multiplied by alpha. Every failure is FormatCorrupt. Safe on untrusted bytes; limits
// are checked from the header before pixels are decoded. Any thread.
Result<LoadedImage, ImageLoadError> decode_image_rgba_f32(std::span<const std::uint8_t> bytes, std::string name,
                                                         bool premultiply);

// The image as decoded, in its own layout (`samples`): 8-bit sources stay 8-bit, 16-bit ones
// 16-bit, float ones float. Straight alpha. A texture takes the memory its source needs until
// the step that reads it converts what it reads.
Result<LoadedImage, ImageLoadError> decode_texture_image(std::span<const std::uint8_t> bytes, std::string name);

// Reads the file whole (a failed read decodes as empty bytes) and decodes it; the
// image's name is the path's file name.
Result<LoadedImage, ImageLoadError> load_image_file(const PersistentFile& file, bool premultiply);
// Reads the file whole and decodes it with decode_texture_image.
Result<LoadedImage, ImageLoadError> load_texture_image_file(const PersistentFile& file);

}  // namespace orvel
