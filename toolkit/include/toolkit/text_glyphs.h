#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/font_set.h"
#include "toolkit/text_atlas.h"
#include "toolkit/text_layout.h"

namespace orvel {

// Horizontal placement of each line inside the layout's width.
enum class TextAlign : std::uint8_t { Start = 0, Center = 1, End = 2 };
double text_align_factor(TextAlign align);

// A clip rectangle in absolute 1/256 logical px (min and max corners).
struct TextClip {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the painter knows when it draws a layout.
struct TextPlacementRequest {
  std::int32_t x = 0;  // the layout's top-left corner, absolute 1/256 px
  std::int32_t y = 0;
  float display_scale = 1.0f;
  std::optional<TextClip> clip = std::nullopt;  // the top of the painter's clip stack, if any
  std::uint64_t identity = 0;    // the painter's current identity
  std::uint32_t first_ordinal = 0;  // the scope counter before the call
  TextAlign align = TextAlign::Start;
};

// One visible glyph as a text-atlas shape: device pixels, atlas position and identity.
struct PlacedGlyph {
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t atlas_position = 0;  // x low, y high 16 bits
  std::uint64_t hash = 0;
  std::uint32_t ordinal = 0;
};

// Places the glyphs of a layout that are visible in the clip, rasterising glyphs the atlas
// does not hold yet. Lines outside the clip are skipped by binary search; every glyph,
// culled or not, keeps the ordinal first_ordinal + its index in the layout. Glyphs without
// atlas space come back as the fallback box; glyphs off the 16-bit range are left out.
void place_text_glyphs(TextAtlas& atlas, const TextLayout& layout,
                       const TextPlacementRequest& request, std::vector<PlacedGlyph>& out);

// The atlas entry of a glyph at a physical scale (px per font unit) and quarter-pixel step
// (0..3), rasterised into the atlas on the first request. Every requested key gets an
// entry, including glyphs without pixels; the reference is valid until the next call.
const CachedGlyph& cached_glyph(TextAtlas& atlas, const std::shared_ptr<const FontSet>& font,
                                std::uint16_t glyph_id, std::uint32_t step, float physical_scale);

// Identity hash of a text glyph shape.
std::uint64_t glyph_shape_hash(std::uint64_t identity, std::uint64_t font_identity,
                               float physical_scale, std::uint16_t glyph_id);

}  // namespace orvel
