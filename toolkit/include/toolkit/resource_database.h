#pragma once
// The toolkit's shared drawing resources: display scale, fonts, the text atlas and the
// icon glyph atlases. One per application driver; UI thread only.
#include <memory>
#include <vector>

#include "base/borrow_cell.h"
#include "toolkit/font_set.h"
#include "toolkit/glyph_atlas.h"
#include "toolkit/text_atlas.h"

namespace orvel {

struct ResourceDatabase {
  float display_scale = 1.0f;
  std::vector<FontScale> font_scales;
  // Atlas i is drawn by glyph shapes with atlas index 1 + i.
  std::vector<std::unique_ptr<BorrowCell<GlyphAtlas>>> glyph_atlases;
  std::shared_ptr<const FontSet> font_set;
  BorrowCell<TextAtlas> text_atlas;
};

}  // namespace orvel
