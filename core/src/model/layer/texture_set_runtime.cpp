#include "core/model/texture_set_runtime.h"

namespace orvel::model {

void mark_all_display_tiles_dirty(LiveTextureSet& texture_set) {
  auto guard = texture_set.runtime.display_tile_dirty->write();
  if (!guard) return;
  (*guard)->fill(true);
}

void drop_texture_set_preview(LiveTextureSet& texture_set) { texture_set.runtime.display_preview.reset(); }

}  // namespace orvel::model
