#include "core/state/tool/paint_raster.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel {

std::vector<TexelRecord> rasterize_triangle_to_texels(const model::Vec2f (&uv)[3], std::int32_t width,
                                                      std::int32_t height) {
  // Room for about the texels the triangle covers: a fixed guess would waste most of the cache
  // on a finely split mesh, whose triangles hold a few texels each.
  const double w = width, h = height;
  const double e[3][2] = {{(uv[1][0] - uv[0][0]) * w, (uv[1][1] - uv[0][1]) * h},
                          {(uv[2][0] - uv[1][0]) * w, (uv[2][1] - uv[1][1]) * h},
                          {(uv[0][0] - uv[2][0]) * w, (uv[0][1] - uv[2][1]) * h}};
  const double area = 0.5 * std::fabs(e[0][0] * e[2][1] - e[0][1] * e[2][0]);
  double guess = area + 4.0;
  for (const auto& edge : e) guess += std::sqrt(edge[0] * edge[0] + edge[1] * edge[1]);
  std::vector<TexelRecord> records;
  records.reserve(guess < 65536.0 ? static_cast<std::size_t>(guess) : 65536u);
  scan_triangle_texels(uv, width, height, [&](const TexelRecord& r) { records.push_back(r); });
  if (records.capacity() > 2 * records.size() + 16) records.shrink_to_fit();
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

namespace {

// The tiles of one axis that texels lo..hi land in once wrapped into `size` texels, as the
// scan wraps them: texels, not tiles, wrap, so a side that is not a multiple of the tile still
// maps its far texels to the tiles they are written to.
std::vector<std::int64_t> wrapped_texel_tiles(double lo, double hi, std::int64_t size, std::int64_t tile) {
  const std::int64_t n = std::max<std::int64_t>((size + tile - 1) / tile, 1);
  // Past 2^62 texels the scan visits nothing sensible; every tile covers whatever it does.
  constexpr double kFar = 4611686018427387904.0;
  if (hi - lo + 1.0 >= static_cast<double>(size) || lo < -kFar || hi > kFar) return wrapped_tile_range(0, n - 1, n);
  const std::int64_t first = raster_detail::wrap(static_cast<std::int64_t>(lo), size);
  const std::int64_t last = first + static_cast<std::int64_t>(hi - lo);
  // A span past the far side goes on at tile 0: n + its tile, folded back by the range.
  return wrapped_tile_range(first / tile, last < size ? last / tile : n + (last - size) / tile, n);
}

}  // namespace

std::vector<std::int64_t> display_tiles_of_triangle(const model::Vec2f (&uv)[3], std::int64_t width,
                                                    std::int64_t height, std::int64_t tile) {
  if (width < 1 || height < 1) return {};
  tile = std::max<std::int64_t>(tile, 1);
  // Column (or row) tiles of one axis; a corner that is not a finite number covers no tile.
  // The corners are scaled in float as the scan scales them, so both see the same texels.
  auto axis = [&](int k, std::int64_t size) -> std::optional<std::vector<std::int64_t>> {
    double lo = 0, hi = 0;
    for (int c = 0; c < 3; ++c) {
      const double v = std::floor(static_cast<double>(uv[c][k] * static_cast<float>(size)));
      if (!std::isfinite(v)) return std::nullopt;
      lo = c == 0 ? v : std::min(lo, v);
      hi = c == 0 ? v : std::max(hi, v);
    }
    return wrapped_texel_tiles(lo, hi, size, tile);
  };
  const auto columns = axis(0, width);
  const auto rows = axis(1, height);
  if (!columns || !rows) return {};
  const std::int64_t nx = std::max<std::int64_t>((width + tile - 1) / tile, 1);
  std::vector<std::int64_t> tiles;
  tiles.reserve(columns->size() * rows->size());
  for (std::int64_t ty : *rows)
    for (std::int64_t tx : *columns) tiles.push_back(ty * nx + tx);
  return tiles;
}

}  // namespace orvel
