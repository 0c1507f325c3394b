/*
 * Sizes and paints a single named icon taken from a glyph atlas. The icon style selects the atlas,
 * which supplies the icon size for layout and the glyph slot for painting. Without an atlas the
 * icon has a minimum size of 0 and paints nothing.
 */
#include "toolkit/icon.h"

#include <cstdio>

#include "toolkit/painter.h"
#include "toolkit/resource_database.h"

namespace orvel {
namespace {

// Returns null without resources or when the style's font index lies beyond the loaded atlases, so
// callers have to check the result.
BorrowCell<GlyphAtlas>* icon_atlas(const ResourceDatabase* resources, std::uint8_t icon_style) {
  if (!resources) return nullptr;
  const std::uint8_t index = Theme::icon_font(icon_style);
  return index < resources->glyph_atlases.size() ? resources->glyph_atlases[index].get() : nullptr;
}

}  // namespace

std::optional<WidgetOptions> Icon::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  return o;
}

std::int32_t Icon::min_size(const LayoutContext& context, int) const {
  BorrowCell<GlyphAtlas>* atlas = icon_atlas(context.resources, icon_style);
  return atlas ? atlas->borrow()->icon_size : 0;
}

std::int32_t Icon::preferred_size(const LayoutContext& context, int axis) const {
  return min_size(context, axis);
}

void Icon::measure(LayoutContext& context, int axis, bool stretch) {
  layout_children_along_axis(0, axis, stretch, context);
  // A stretched icon keeps the size it was given. Otherwise the icon size acts as a lower bound,
  // so a node that is already larger is not shrunk.
  if (stretch) return;
  context.node.size[axis] = std::max(context.node.size[axis], min_size(context, axis));
}

void Icon::paint(Painter& painter, std::uint8_t mode) {
  // Drawn in mode 0 alone, so other modes do not repeat the glyph.
  if (mode != 0) return;
  BorrowCell<GlyphAtlas>* cell = icon_atlas(painter.resources, icon_style);
  if (!cell) return;
  const std::uint32_t c = painter.theme_color(color, 0);
  const std::uint8_t index = Theme::icon_font(icon_style);
  // Needs a mutable borrow because looking up a glyph may rasterize it into the atlas.
  auto atlas = cell->borrow_mut();
  // The fallback glyph stays in place if the name is unknown or its entry has no position, so
  // something is still drawn. The two names tested below fall back without a message.
  std::uint32_t slot = atlas->fallback_position;
  if (atlas->icon_fonts && atlas->icon_fonts->contains(name, atlas->large)) {
    const IconEntry& entry = atlas->get_or_rasterize(name);
    if (entry.has_position) slot = entry.position;
  } else if (name != "TODO" && name != GlyphAtlas::kFallbackName) {
    std::fprintf(stderr, "Icon not found: %s in %s\n", name.c_str(), atlas->large ? "Base24" : "Base16");
  }
  const std::int64_t size = atlas->icon_size;
  // Centres the icon in the frame: a width of 8192 and an icon size of 6144 give an offset of
  // 1024, or 4 pixels.
  const auto x = static_cast<std::int32_t>((painter.node_frame.width - size) >> 1);
  const auto y = static_cast<std::int32_t>((painter.node_frame.height - size) >> 1);
  Shape s;
  s.geom = {pack16(painter.to_device(painter.node_frame.x, x), painter.to_device(painter.node_frame.y, y)),
            pack16(atlas->glyph_size, atlas->glyph_size)};
  s.color_primary = c;
  // The shape type sits in the top byte and the font index plus one in the lowest, so index 0 is
  // stored as 1.
  s.style_geom_extra_and_type = (shape_type::kGlyph << 24) | ((index + 1u) & 0xFF);
  s.glyph_uv = slot;
  s.opacity_modulate_and_padding = 255;
  painter.push_record(s);
}

}  // namespace orvel
