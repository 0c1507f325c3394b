/*
 * Measures and draws two kinds of text: a label limited to one line, and a text element that may
 * span several lines and wrap. Both get their layouts from a per-widget cache, for sizing as well
 * as painting, and convert pixel results to 1/256 pixel units. Without a font for the text style,
 * their sizes are 0 and no glyphs are drawn. For wrapped text the width has to be settled before
 * the height is measured.
 */
#include <algorithm>

#include "base/rounding.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/resource_database.h"

namespace orvel {
namespace {

// A missing break is npos, the largest value, so min picks the nearer break or else keeps the
// whole text. "ab\r\ncd" gives "ab".
std::string_view first_line(std::string_view text) {
  return text.substr(0, std::min(text.find('\r'), text.find('\n')));
}

// Turns pixels into 1/256 pixel units, so 1.5 becomes 384.
std::int32_t to_fixed(double px) { return round_to<std::int32_t>(px * 256.0); }

// The font a text style draws with; none without resources or a font at that size.
const FontScale* style_font(const ResourceDatabase* resources, std::uint8_t text_style) {
  return resources ? font_at(resources->font_scales, Theme::text_font(text_style)) : nullptr;
}

}  // namespace

Label::Label(std::string_view text) : TextLeaf(first_line(text)) {}

std::int32_t Label::natural_size(const Theme*, const ResourceDatabase* resources, int axis) const {
  // A label that may be cut asks for no width, which lets layout make it narrower than its text;
  // its height is still measured.
  if (axis == 0 && (flags & kCutToFit)) return 0;
  const FontScale* font = style_font(resources, text_style);
  if (!font) return 0;
  // Measuring is const, but the cache may have to store a new layout, hence the cast.
  const auto layout = const_cast<TextLayoutCell&>(layouts).borrow_mut()->get(
      *font, *text, TextLayoutMode::Line, 0);
  return to_fixed(axis == 0 ? layout->width : layout->height);
}

std::int32_t Label::min_size(const LayoutContext& context, int axis) const {
  return natural_size(context.theme, context.resources, axis);
}

std::int32_t Label::preferred_size(const LayoutContext& context, int axis) const {
  return natural_size(context.theme, context.resources, axis);
}

void Label::measure(LayoutContext& context, int axis, bool stretch) {
  // A stretched axis keeps the size it was given. Otherwise the size and the measured minimum are
  // both the natural size.
  if (stretch) return;
  const std::int32_t size = natural_size(context.theme, context.resources, axis);
  context.node.size[axis] = size;
  context.node.measured_min[axis] = size;
}

void Label::paint(Painter& painter, std::uint8_t) {
  painter.log_text(*text);
  const std::uint32_t c = painter.theme_color(color, 0);
  const std::int32_t W = painter.node_frame.width;
  const std::int32_t H = painter.node_frame.height;
  const FontScale* font = style_font(painter.resources, text_style);
  if (!font) return;
  TextLayoutCache::Layout layout;
  {
    auto cache = layouts.borrow_mut();
    layout = cache->get(*font, *text, TextLayoutMode::Line, 0);
    // The uncut line is laid out first, and a shortened layout replaces it only if the frame is
    // too narrow. A label that fits is therefore never cut.
    if ((flags & kCutToFit) && W < to_fixed(layout->width))
      layout = cache->get(*font, *text, (flags & kEllipsis) ? TextLayoutMode::LineEllipsis : TextLayoutMode::LineCut, W);
  }
  // Horizontal values above 1 count as 2, while vertical values other than 0 and 2 count as 1.
  const std::int32_t x = align_offset(h_align <= 1 ? h_align : 2, W, to_fixed(layout->width));
  const std::int32_t y = align_offset(v_align == 0 ? 0 : v_align == 2 ? 2 : 1, H, to_fixed(layout->height));
  draw_text_glyphs(painter, x, y, *layout, c, TextAlign::Start);
}

TextElement::TextElement(std::string_view text) : TextLeaf(text) {}

// The minimum width of wrapping text is 0, since it can be broken to fit, while its natural width
// is that of the unwrapped block.
std::int32_t TextElement::size_from(const FontScale& font, bool vertical, bool natural) const {
  const bool wrap = flags & kWrap;
  auto cache = const_cast<TextLayoutCell&>(layouts).borrow_mut();
  if (!vertical && wrap && !natural) return 0;
  // Until measure() has stored a wrap width, the height is that of the unwrapped text.
  const bool wrapped = vertical && wrap && wrap_width_set == 1;
  const auto layout = wrapped ? cache->get(font, *text, TextLayoutMode::BlockWrapped, wrap_width)
                              : cache->get(font, *text, TextLayoutMode::Block, 0);
  return to_fixed(vertical ? layout->height : layout->width);
}

std::int32_t TextElement::min_size(const LayoutContext& context, int axis) const {
  const FontScale* font = style_font(context.resources, text_style);
  return font ? size_from(*font, axis == 1, false) : 0;
}

std::int32_t TextElement::preferred_size(const LayoutContext& context, int axis) const {
  const FontScale* font = style_font(context.resources, text_style);
  return font ? size_from(*font, axis == 1, true) : 0;
}

void TextElement::measure(LayoutContext& context, int axis, bool stretch) {
  if (stretch) return;
  // Axis 0 must be measured before axis 1, because the width found there becomes the wrap width.
  // It has to be stored before the two size calls below, which read it to work out the wrapped
  // height.
  if (axis == 1 && (flags & kWrap)) {
    wrap_width = context.node.size[0];
    wrap_width_set = 1;
  }
  context.node.size[axis] = preferred_size(context, axis);
  context.node.measured_min[axis] = min_size(context, axis);
}

void TextElement::paint(Painter& painter, std::uint8_t) {
  painter.log_text(*text);
  const std::uint32_t c = painter.theme_color(color, 0);
  const std::int32_t W = painter.node_frame.width;
  const std::int32_t H = painter.node_frame.height;
  const FontScale* font = style_font(painter.resources, text_style);
  if (!font) return;
  // Wraps to the width of the final frame and not to the width stored while measuring.
  const auto layout = layouts.borrow_mut()->get(
      *font, *text, (flags & kWrap) ? TextLayoutMode::BlockWrapped : TextLayoutMode::Block, W);
  const std::int32_t x = align_offset(h_align == 0 ? 0 : h_align == 2 ? 2 : 1, W, to_fixed(layout->width));
  const std::int32_t y = align_offset(v_align == 0 ? 0 : v_align == 2 ? 2 : 1, H, to_fixed(layout->height));
  // The offsets place the block as a whole; the last argument passes the horizontal alignment on
  // for the lines within it, with values above 2 treated as 2.
  draw_text_glyphs(painter, x, y, *layout, c, static_cast<TextAlign>(std::min<std::uint8_t>(h_align, 2)));
}

}  // namespace orvel
