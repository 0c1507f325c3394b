/*
 * Keeps the display size of a texture set and its dirty flags, one per display tile, in step with
 * the record. The flags sit behind a lock, and when its guard cannot be used they are left as they
 * are.
 */
#include "core/model/texture_set_runtime.h"

#include <algorithm>
#include <utility>

namespace orvel::model {

void mark_all_display_tiles_dirty(TextureSetRuntime& texture_set) {
  auto guard = texture_set.display_tile_dirty->write();
  if (!guard) return;
  (*guard)->fill(true);
}

UVec2 display_resolution_of(const TextureSet& record) {
  std::uint64_t w = 0;
  std::uint64_t h = 0;
  for (const CanvasLayer& layer : record.layers) {
    w = std::max<std::uint64_t>(w, static_cast<std::uint64_t>(std::max(layer.resolution[0], 0)));
    h = std::max<std::uint64_t>(h, static_cast<std::uint64_t>(std::max(layer.resolution[1], 0)));
  }
  // The reference resolution counts only when no layer has a positive side.
  if (w == 0 && h == 0) {
    w = record.reference_resolution[0];
    h = record.reference_resolution[1];
  }
  if (w == 0 || h == 0) return {0, 0};
  if (w >= h && w > kMaxDisplaySide) {
    // Both sides shrink by the same ratio, rounded down, but a very thin set keeps at least one
    // texel across.
    h = std::max<std::uint64_t>(1, h * kMaxDisplaySide / w);
    w = kMaxDisplaySide;
  } else if (h > w && h > kMaxDisplaySide) {
    w = std::max<std::uint64_t>(1, w * kMaxDisplaySide / h);
    h = kMaxDisplaySide;
  }
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

void rebuild_display(const TextureSet& record, TextureSetRuntime& runtime) {
  const UVec2 size = display_resolution_of(record);
  // Rounded up both ways, so a partly covered tile at the right or bottom edge has its own flag.
  const std::size_t tiles = std::size_t{(size[0] + kDisplayTileSide - 1) / kDisplayTileSide} *
                            ((size[1] + kDisplayTileSide - 1) / kDisplayTileSide);
  {
    // This read guard must be gone before the write lock on the same flags is taken, hence the
    // block.
    auto bits = runtime.display_tile_dirty->read();
    if (runtime.display_resolution == size && bits && (*bits)->size() == tiles) return;
  }
  runtime.display_resolution = size;
  auto bits = runtime.display_tile_dirty->write();
  if (!bits) return;
  BitVec fresh(tiles);
  fresh.fill(true);
  **bits = std::move(fresh);
}

void drop_texture_set_preview(TextureSetRuntime& texture_set) { texture_set.display_preview.reset(); }

}  // namespace orvel::model
