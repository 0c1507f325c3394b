/*
 * Writes a LoadedImage's float pixels to a file as PNG, JPEG, TIFF or EXR. write_image_file
 * validates the dimensions, converts the pixels to the samples the chosen encoder takes, and
 * encodes the whole file in memory. The target is written only once encoding has succeeded, so an
 * encoder error leaves it untouched.
 */
#include "dedadida/image_write.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "encoders.h"

namespace orvel {

std::string_view image_format_extension(ImageFormat format) {
  // Indexed by the enum's value, so the order must match ImageFormat, and a new format needs an
  // entry here.
  constexpr std::array<std::string_view, 4> kExtensions{"png", "jpg", "tiff", "exr"};
  return kExtensions[static_cast<std::size_t>(format)];
}

namespace {

template <class T>
T quantize(float v, float scale) {
  // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it
  // becomes 0 here. Infinities are clamped like other values. As an example, 0.5 gives 127.5,
  // rounded to 128, at 8 bits and 32768 at 16.
  if (std::isnan(v)) return 0;
  float q = std::round(std::clamp(v, 0.0f, 1.0f) * scale);  // std::round: halves away from zero
  return static_cast<T>(std::min(q, scale));
}

IoError encoder_error(const std::string& text) { return IoError::other(text); }

}  // namespace

std::uint8_t quantize_u8(float v) { return quantize<std::uint8_t>(v, 255.0f); }
std::uint16_t quantize_u16(float v) { return quantize<std::uint16_t>(v, 65535.0f); }

IoResult write_image_file(const LoadedImage& image, const PersistentFile& target, ImageFormat format,
                          bool high_depth) {
  const std::uint64_t w = image.width, h = image.height;
  // Every encoder needs a real size and exactly one pixel per position.
  if (w == 0 || h == 0 || w * h != image.pixels.size()) {
    return Err{IoError::invalid_input(format == ImageFormat::Exr ? "EXR image dimensions do not match its pixels"
                                                                 : "image dimensions do not match its pixels")};
  }
  if (format == ImageFormat::Jpg && (w > 65500 || h > 65500)) {
    return Err{IoError::invalid_input("image is too large for JPEG (at most 65500 pixels a side)")};
  }
  if (format == ImageFormat::Png && (w > 0x7FFFFFFF || h > 0x7FFFFFFF)) {
    return Err{IoError::invalid_input("image is too large for PNG")};
  }
  image::Encoded encoded;
  const auto& px = image.pixels;
  if (format == ImageFormat::Png && high_depth) {
    // Four 16-bit samples a pixel, in host order as encode_png expects; it swaps the bytes itself.
    std::vector<std::uint8_t> samples(px.size() * 8);
    auto* out = reinterpret_cast<std::uint16_t*>(samples.data());
    for (std::size_t i = 0; i < px.size(); ++i) {
      out[4 * i] = quantize_u16(px[i].x);
      out[4 * i + 1] = quantize_u16(px[i].y);
      out[4 * i + 2] = quantize_u16(px[i].z);
      out[4 * i + 3] = quantize_u16(px[i].w);
    }
    encoded = image::encode_png(samples, image.width, image.height, true);
  } else if (format == ImageFormat::Tiff && high_depth) {
    // Float pixels go in unquantized, so values outside 0..1 survive, as they do on the way to the
    // EXR encoder.
    encoded = image::encode_tiff({}, px, image.width, image.height);
  } else if (format == ImageFormat::Exr) {
    encoded = image::encode_exr(px, image.width, image.height);
  } else {
    // JPEG has no alpha, so w is dropped. This branch also takes JPEG when high_depth is set,
    // since it is written with 8 bits either way.
    const std::size_t channels = format == ImageFormat::Jpg ? 3 : 4;
    std::vector<std::uint8_t> samples(px.size() * channels);
    for (std::size_t i = 0; i < px.size(); ++i) {
      std::uint8_t* s = samples.data() + i * channels;
      s[0] = quantize_u8(px[i].x);
      s[1] = quantize_u8(px[i].y);
      s[2] = quantize_u8(px[i].z);
      if (channels == 4) s[3] = quantize_u8(px[i].w);
    }
    if (format == ImageFormat::Png) encoded = image::encode_png(samples, image.width, image.height, false);
    else if (format == ImageFormat::Tiff) encoded = image::encode_tiff(samples, {}, image.width, image.height);
    else encoded = image::encode_jpeg(samples, image.width, image.height);
  }
  // Must come before the std::get below, which would throw if the variant held the error text.
  if (auto* error = std::get_if<std::string>(&encoded)) return Err{encoder_error(*error)};
  return target.write(std::get<std::vector<std::uint8_t>>(encoded));
}

}  // namespace orvel
