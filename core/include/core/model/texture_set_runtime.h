#pragma once

// What the running program keeps for a texture set beside its saved record: the display
// tiles awaiting upload and the display preview's GPU objects. Never written.

#include <cstdint>
#include <memory>

#include "base/borrow_cell.h"
#include "base/rw_lock.h"
#include "core/data/bit_vec.h"
#include "core/model/texture_set.h"

namespace orvel::model {

// A texture set's display tiles awaiting upload, one bit per tile, shared with the tile
// upload and the paint kernels.
using DisplayTileDirty = RwLock<BitVec>;

// The six shared GPU objects of a texture set's display preview, made by the viewport;
// destroying the object releases them.
class TextureSetPreviewGpu {
 public:
  virtual ~TextureSetPreviewGpu() = default;
};

struct TextureSetRuntime {
  // Size of the display texture: the largest layer (else the reference resolution), its
  // longer side limited to 2048. Changes together with the tile bits.
  UVec2 display_resolution{};
  // Held by pointer so that texture sets can move while other threads hold the lock.
  std::unique_ptr<DisplayTileDirty> display_tile_dirty = std::make_unique<DisplayTileDirty>();
  std::unique_ptr<TextureSetPreviewGpu> display_preview;
  // The full-size display pair, kept while a panel shows the set drawn on the GPU.
  BorrowCell<std::unique_ptr<TextureSetPreviewGpu>> display_textures;
};

// A texture set as the running program holds it: the saved record and its runtime part.
struct LiveTextureSet {
  TextureSet record;
  TextureSetRuntime runtime;
};

// Sets every tile's bit of the texture set's display_tile_dirty, waiting for the write lock.
// A poisoned lock is left unchanged.
void mark_all_display_tiles_dirty(TextureSetRuntime& texture_set);

// Display tiles are 128 x 128 texels; the display texture's longer side is at most 2048.
inline constexpr std::uint32_t kDisplayTileSide = 128;
inline constexpr std::uint32_t kMaxDisplaySide = 2048;

// The display size `rebuild_display` gives the texture set.
UVec2 display_resolution_of(const TextureSet& record);

// Brings the display size and the tile bits up to date with the layers. When either
// changes, the bit vector is replaced by one of the new tile count with every bit set
// (skipped when its lock is poisoned). Cheap when nothing changed.
void rebuild_display(const TextureSet& record, TextureSetRuntime& runtime);
inline void rebuild_display(LiveTextureSet& texture_set) { rebuild_display(texture_set.record, texture_set.runtime); }

// Releases the display preview's GPU objects when there is a preview; main thread.
void drop_texture_set_preview(TextureSetRuntime& texture_set);

}  // namespace orvel::model
