#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "core/model/canvas.h"
#include "core/model/enums.h"

namespace orvel::model {

// Where texel (x, y) of a canvas `width` texels wide sits: page i >> k, offset i & (2^k - 1)
// for i = y * width + x and kTexelsPerPage<Texel> = 2^k.
struct CanvasTexelLocation {
  std::uint64_t page = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const CanvasTexelLocation&, const CanvasTexelLocation&) = default;
};

template <class Texel>
constexpr CanvasTexelLocation canvas_texel_location(std::uint64_t width, std::uint64_t x,
                                                    std::uint64_t y) {
  const std::uint64_t i = y * width + x;
  return {i / kTexelsPerPage<Texel>, i % kTexelsPerPage<Texel>};
}

// Calls fn(texels, x, n) for each run of row y that lies in one page, left to right:
// `texels` points at texel (x, y) and the n texels after it are the row's next ones.
template <class Texel, class Fn>
void for_each_row_run(CanvasData<Texel>& canvas, std::uint64_t y, Fn&& fn) {
  std::uint64_t x = 0;
  while (x < canvas.width) {
    const CanvasTexelLocation at = canvas_texel_location<Texel>(canvas.width, x, y);
    const std::uint64_t room = kTexelsPerPage<Texel> - at.offset;
    const std::uint64_t n = canvas.width - x < room ? canvas.width - x : room;
    fn(canvas.pages[at.page].data() + at.offset, x, n);
    x += n;
  }
}

// Pages of a canvas of `texels` texels: all full but the last.
template <class Texel>
constexpr std::uint64_t canvas_page_count(std::uint64_t texels) {
  return texels / kTexelsPerPage<Texel> + (texels % kTexelsPerPage<Texel> != 0 ? 1 : 0);
}

template <class Texel>
constexpr std::uint64_t canvas_page_length(std::uint64_t texels, std::uint64_t page) {
  const std::uint64_t start = page * kTexelsPerPage<Texel>;
  if (start >= texels) return 0;
  const std::uint64_t rest = texels - start;
  return rest < kTexelsPerPage<Texel> ? rest : kTexelsPerPage<Texel>;
}

// A resolution that is negative or whose texel count does not fit in 64 bits.
struct CanvasResolutionError {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string_view message() const { return "canvas resolution overflow"; }
  friend bool operator==(const CanvasResolutionError&, const CanvasResolutionError&) = default;
};

// A canvas of `format` with every texel zero (transparent black for the colour formats).
Result<CanvasStorage, CanvasResolutionError> allocate_canvas(CanvasFormat format,
                                                             std::int32_t width,
                                                             std::int32_t height);

// Rgba8 pages with every texel the packed `color` (r in bits 0-7 ... a in bits 24-31).
Result<CanvasStorage::Rgba8, CanvasResolutionError> allocate_byte_color_pages(std::int32_t width,
                                                                              std::int32_t height,
                                                                              std::uint32_t color);

// Rgba32F pages with every texel `color`.
Result<CanvasStorage::Rgba32F, CanvasResolutionError> allocate_float_color_pages(
    std::int32_t width, std::int32_t height, Rgba32FTexel color);

// R8 pages with every texel `fill`.
Result<CanvasStorage::R8, CanvasResolutionError> allocate_byte_channel_pages(std::int32_t width,
                                                                             std::int32_t height,
                                                                             std::uint8_t fill);

// R32F pages with every texel `fill`.
Result<CanvasStorage::R32F, CanvasResolutionError> allocate_float_channel_pages(std::int32_t width,
                                                                               std::int32_t height, float fill);

// The bytes a width x height canvas of `format` takes, or none past 64 bits or for a
// negative size.
std::optional<std::uint64_t> canvas_byte_size(CanvasFormat format, std::int32_t width, std::int32_t height);

// A canvas of `format` and the source's size holding the source's texels read as RGBA
// floats and written in the new format (bytes rounded half away from zero, channels keep
// red, colours from a channel become grey with alpha 1).
Result<CanvasStorage, CanvasResolutionError> convert_canvas_format(const CanvasStorage& source, CanvasFormat format);

// The same variant at width x height, texel (x, y) taken from source texel
// (min(x * W / width, W - 1), min(y * H / height, H - 1)); left blank when either size is 0.
Result<CanvasStorage, CanvasResolutionError> resample_canvas_nearest(const CanvasStorage& source, std::int32_t width,
                                                                     std::int32_t height);

}  // namespace orvel::model
