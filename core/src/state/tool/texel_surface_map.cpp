/*
 * Rasterises triangles in UV space, one per call of map, and records in 64 x 64 tiles which
 * triangle owns each texel and where its centre lies on the surface. Tiles are made when a
 * triangle first reaches them, up to a fixed number. A triangle ends as Mapped only if it got all
 * its texels to itself; a later triangle that meets one of them can still turn it to Alone.
 */
#include "state/tool/texel_surface_map.h"

#include <algorithm>

#include "state/tool/dab_texels.h"

namespace orvel {

// Tile counts round up, so a width of 100 needs 2 tiles. The extra word in `kept` guarantees a bit
// past the last triangle: 64 triangles get 3 words, and bit 64 exists. Members initialise in
// declaration order, so tiles_x and tiles_y must stay declared before the vectors sized from them.
TexelSurfaceMap::TexelSurfaceMap(std::uint32_t w, std::uint32_t h, std::size_t triangle_count)
    : width(w),
      height(h),
      tiles_x((w + kTile - 1) >> kTileShift),
      tiles_y((h + kTile - 1) >> kTileShift),
      tiles(std::size_t{tiles_x} * tiles_y),
      triangles(triangle_count, Triangle::Unmapped),
      kept(triangle_count / 32 + 1, 0),
      slot_of(std::size_t{tiles_x} * tiles_y, -1) {}

void TexelSurfaceMap::map(const StrokeGeometry& g, std::uint32_t t) {
  if (t >= triangles.size() || triangles[t] != Triangle::Unmapped) return;
  // Set before any work so that every early return leaves the triangle Alone and a second call
  // stops at the test above. Only the last line raises it to Mapped.
  triangles[t] = Triangle::Alone;
  model::Vec2f uv[3];
  g.uv_triangle(t, uv);
  if (!stays_on_layer(uv)) return;
  // The triangle's texel-to-surface map, from a dab at the origin: offsets are positions.
  const std::size_t c = 3 * std::size_t{t};
  const Vec3 corners[3] = {g.query_positions[c], g.query_positions[c + 1], g.query_positions[c + 2]};
  const Vec2 none[3]{};
  DabKernel origin;
  const auto affine = DabTexelEllipse::of(TriangleFrame(corners, none, t), uv, width, height, origin);
  if (!affine) return;
  bool alone = false;
  scan_triangle_rows(uv, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0, height,
                     [&](std::int64_t y, std::int64_t first, std::int64_t last) {
                       if (alone) return;
                       // A layer-bound triangle's texels lie on the layer; one that does not is
                       // painted as it always was.
                       if (y < 0 || y >= std::int64_t{height} || first < 0 || last > std::int64_t{width}) {
                         alone = true;
                         return;
                       }
                       const auto row = static_cast<std::uint32_t>(y);
                       for (auto x = static_cast<std::uint32_t>(first); x < last;) {
                         const std::uint32_t tx = x >> kTileShift, ty = row >> kTileShift;
                         // Cuts the row at tile edges: columns 50 up to but excluding 140 are
                         // handled as 50 to 63, 64 to 127 and 128 to 139.
                         const std::uint32_t end = std::min<std::uint32_t>(static_cast<std::uint32_t>(last), (tx + 1) << kTileShift);
                         std::unique_ptr<Tile>& tile = tiles[std::size_t{ty} * tiles_x + tx];
                         if (!tile) {
                           if (tiles_made == kMostTiles) {
                             alone = true;
                             return;
                           }
                           // The arrays start uninitialised and only the owners are filled, so a
                           // position may be read only where a triangle has been recorded.
                           tile = std::make_unique_for_overwrite<Tile>();
                           std::fill(std::begin(tile->triangle), std::end(tile->triangle), kNone);
                           ++tiles_made;
                         }
                         const std::size_t base = std::size_t{row & (kTile - 1)} * kTile;
                         for (; x < end; ++x) {
                           // Column 130 of row 70 is column 2 of row 6 within its tile, so k is 6
                           // * 64 + 2 = 386.
                           const std::size_t k = base + (x & (kTile - 1));
                           std::uint32_t& owner = tile->triangle[k];
                           if (owner != kNone && owner != t) {
                             // Painted twice, once per triangle: both are painted one by one.
                             if (owner != kShared) triangles[owner] = Triangle::Alone;
                             owner = kShared;
                             alone = true;
                             continue;
                           }
                           owner = t;
                           double p[3];
                           // Sampled at the texel's centre: texel (3, 5) is evaluated at (3.5,
                           // 5.5).
                           affine->offset_at(static_cast<double>(x) + 0.5, static_cast<double>(row) + 0.5, p);
                           tile->x[k] = static_cast<float>(p[0]);
                           tile->y[k] = static_cast<float>(p[1]);
                           tile->z[k] = static_cast<float>(p[2]);
                         }
                       }
                     });
  if (!alone) triangles[t] = Triangle::Mapped;
}

}  // namespace orvel
