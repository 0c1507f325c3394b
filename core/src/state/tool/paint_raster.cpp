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

std::vector<std::int64_t> display_tiles_of_triangle(const model::Vec2f (&uv)[3], std::int64_t width,
                                                    std::int64_t height, std::int64_t tile) {
  if (width < 1 || height < 1) return {};
  tile = std::max<std::int64_t>(tile, 1);
  auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  // Column (or row) tiles of one axis; a corner that is not a finite number covers no tile.
  auto axis = [&](int k, std::int64_t size) -> std::optional<std::vector<std::int64_t>> {
    double lo = 0, hi = 0;
    for (int c = 0; c < 3; ++c) {
      const double v = std::floor(static_cast<double>(uv[c][k]) * static_cast<double>(size));
      if (!std::isfinite(v)) return std::nullopt;
      lo = c == 0 ? v : std::min(lo, v);
      hi = c == 0 ? v : std::max(hi, v);
    }
    // Far outside the layer any span covers every tile; clamping keeps the integers sane.
    const double limit = 4.0 * static_cast<double>(size) + 4.0;
    lo = std::clamp(lo, -limit, limit);
    hi = std::clamp(hi, -limit, limit);
    const std::int64_t n = std::max<std::int64_t>((size + tile - 1) / tile, 1);
    return wrapped_tile_range(floor_div(static_cast<std::int64_t>(lo), tile),
                              floor_div(static_cast<std::int64_t>(hi), tile), n);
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
