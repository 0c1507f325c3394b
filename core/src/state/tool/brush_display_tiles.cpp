/*
 * Turns the triangles a dab touches into display tiles and sets those tiles' bits in the target's
 * dirty set. mark_triangle_display_tiles_dirty chains the other two functions: one lists the
 * tiles, the other takes the write access and sets the bits. A target without a dirty set, or in a
 * mode other than GpuForward, is left alone.
 */
#include "core/state/tool/brush_pass.h"

#include <algorithm>

namespace orvel {

std::vector<std::uint32_t> triangle_display_tiles(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                                  std::span<const std::uint32_t> triangles) {
  std::vector<std::uint32_t> out;
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty) return out;
  for (std::uint32_t t : triangles) {
    if (t >= geometry.triangle_count()) continue;
    model::Vec2f uv[3];
    geometry.uv_triangle(t, uv);
    // Tiles arrive as signed 64-bit numbers; those that do not fit are dropped before the cast,
    // which would otherwise wrap them onto another tile.
    for (std::int64_t tile : display_tiles_of_triangle(uv, target.size[0], target.size[1], model::kDisplayTileSide))
      if (tile >= 0 && tile <= std::int64_t{UINT32_MAX}) out.push_back(static_cast<std::uint32_t>(tile));
  }
  // std::unique removes only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3,
  // 7.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void mark_display_tiles_dirty(const DisplayTileTarget& target, std::span<const std::uint32_t> tiles) {
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty || tiles.empty()) return;
  auto bits = target.dirty->write();
  if (!bits) return;
  for (std::uint32_t tile : tiles)
    if (tile < (*bits)->size()) (*bits)->set(tile);
}

void mark_triangle_display_tiles_dirty(const DisplayTileTarget& target, const StrokeGeometry& geometry,
                                       std::span<const std::uint32_t> triangles) {
  if (target.mode != model::TextureSetDisplayMode::GpuForward || !target.dirty || triangles.empty()) return;
  mark_display_tiles_dirty(target, triangle_display_tiles(target, geometry, triangles));
}

}  // namespace orvel
