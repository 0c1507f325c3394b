#include "core/state/tool/paint_raster.h"

namespace orvel {

std::vector<TexelRecord> rasterize_triangle_to_texels(const model::Vec2f (&uv)[3], std::int32_t width,
                                                      std::int32_t height) {
  std::vector<TexelRecord> records;
  records.reserve(256);
  scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) { records.push_back(r); });
  return records;
}

std::vector<std::int64_t> wrapped_tile_range(std::int64_t first, std::int64_t last, std::int64_t n) {
  std::vector<std::int64_t> tiles;
  if (n <= 0) return tiles;
  if (last - first + 1 >= n) {
    tiles.reserve(static_cast<std::size_t>(n));
    for (std::int64_t t = 0; t < n; ++t) tiles.push_back(t);
    return tiles;
  }
  for (std::int64_t t = first; t <= last; ++t) {
    const std::int64_t w = raster_detail::wrap(t, n);
    bool seen = false;
    for (std::int64_t s : tiles) seen = seen || s == w;
    if (!seen) tiles.push_back(w);
  }
  return tiles;
}

}  // namespace orvel
