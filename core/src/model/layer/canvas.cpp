/*
 * Allocates canvas storage as a list of pages for four texel formats. Each allocator first turns
 * the signed size into a checked texel count and returns an error for a size it refuses, before
 * any page is made. make_pages then splits that count into pages, either filled with a texel or
 * zeroed.
 */
#include <optional>
#include <vector>

#include "core/model/canvas_storage.h"

namespace orvel::model {
namespace {

Result<std::uint64_t, CanvasResolutionError> checked_texel_count(std::int32_t width,
                                                                 std::int32_t height) {
  // A negative side would wrap to a huge count, or pass as 0 x -1 while recording -1.
  if (width < 0 || height < 0) return Err{CanvasResolutionError{width, height}};
  // The casts keep the values because negative sides have been turned away above.
  const auto n =
      canvas_texel_count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!n) return Err{CanvasResolutionError{width, height}};
  return *n;
}

// Pages are allocated one at a time at their exact size: no allocation exceeds 2^30 bytes.
// Without a fill they are zero pages that the system provides as they are touched.
template <class Texel>
CanvasData<Texel> make_pages(std::int32_t width, std::int32_t height, std::uint64_t texels,
                             std::optional<Texel> fill) {
  CanvasData<Texel> data;
  data.width = static_cast<std::uint64_t>(width);
  data.height = static_cast<std::uint64_t>(height);
  data.pages.reserve(canvas_page_count<Texel>(texels));
  // Full pages come first and the last one takes the rest: if a page held 100 texels, 250 would
  // become 100, 100 and 50. A count of zero makes no pages.
  for (std::uint64_t remaining = texels; remaining > 0;) {
    const std::uint64_t len = remaining < kTexelsPerPage<Texel> ? remaining : kTexelsPerPage<Texel>;
    // What counts is whether a fill is given, not its value: a fill of 0 still takes the filling
    // constructor.
    data.pages.push_back(fill ? CanvasPage<Texel>(len, *fill) : CanvasPage<Texel>::zeroed(len));
    remaining -= len;
  }
  return data;
}

}  // namespace

Result<CanvasStorage::Rgba8, CanvasResolutionError> allocate_byte_color_pages(std::int32_t width,
                                                                              std::int32_t height,
                                                                              std::uint32_t color) {
  const auto n = checked_texel_count(width, height);
  if (!n) return Err{n.error()};
  // The lowest byte is the first component: 0xff332211 becomes 0x11, 0x22, 0x33, 0xff.
  const Rgba8Texel texel{static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                         static_cast<std::uint8_t>(color >> 16),
                         static_cast<std::uint8_t>(color >> 24)};
  return make_pages<Rgba8Texel>(width, height, *n, texel);
}

Result<CanvasStorage::Rgba32F, CanvasResolutionError> allocate_float_color_pages(
    std::int32_t width, std::int32_t height, Rgba32FTexel color) {
  const auto n = checked_texel_count(width, height);
  if (!n) return Err{n.error()};
  return make_pages<Rgba32FTexel>(width, height, *n, color);
}

Result<CanvasStorage::R8, CanvasResolutionError> allocate_byte_channel_pages(std::int32_t width,
                                                                             std::int32_t height,
                                                                             std::uint8_t fill) {
  const auto n = checked_texel_count(width, height);
  if (!n) return Err{n.error()};
  return make_pages<std::uint8_t>(width, height, *n, fill);
}

Result<CanvasStorage::R32F, CanvasResolutionError> allocate_float_channel_pages(std::int32_t width,
                                                                               std::int32_t height, float fill) {
  const auto n = checked_texel_count(width, height);
  if (!n) return Err{n.error()};
  return make_pages<float>(width, height, *n, fill);
}

Result<CanvasStorage, CanvasResolutionError> allocate_canvas(CanvasFormat format,
                                                             std::int32_t width,
                                                             std::int32_t height) {
  const auto n = checked_texel_count(width, height);
  if (!n) return Err{n.error()};
  // The colour formats are filled with the default value of their texel type, while the channel
  // formats pass no fill and get zeroed pages.
  switch (format) {
    case CanvasFormat::ByteColor:
      return CanvasStorage{make_pages<Rgba8Texel>(width, height, *n, Rgba8Texel{})};
    case CanvasFormat::FloatColor:
      return CanvasStorage{make_pages<Rgba32FTexel>(width, height, *n, Rgba32FTexel{})};
    case CanvasFormat::ByteChannel:
      return CanvasStorage{make_pages<std::uint8_t>(width, height, *n, std::nullopt)};
    case CanvasFormat::FloatChannel:
      return CanvasStorage{make_pages<float>(width, height, *n, std::nullopt)};
  }
  // Reached only by a format value outside the four cases, which is reported with the same error
  // type as a refused size.
  return Err{CanvasResolutionError{width, height}};
}

}  // namespace orvel::model
