/*
 * Turns drawing calls into flat Shape records in frame. Positions come in as 1/256 units relative
 * to node_frame and are stored as 16-bit device pixels. Each shape has an identity at the same
 * index of frame.identities, made of the summed scope ids and an ordinal within the innermost
 * scope, so a scope must be open before a shape is recorded. Clips nest through push and pop
 * calls, and the mask in force at recording time is stored in the shape.
 */
#include "toolkit/painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/rounding.h"

namespace orvel {
namespace {

// NaN passes through std::max and std::min unchanged, because its comparisons are false, so its 0
// comes from saturate_cast and a plain cast would not do here.
std::uint8_t unit_byte(float x) {
  // NaN gives 0; 1.0 gives 255.
  return saturate_cast<std::uint8_t>(std::min(std::max(x, 0.0f), 1.0f) * 255.0f);
}

constexpr std::uint32_t kOpaque = 255;

}  // namespace

Painter::Painter(ResourceDatabase* resources) : resources(resources) { scopes.reserve(16); }

// Origin and offset are added before rounding, so the error is that of one rounding, not two. At
// scale 1, 102 + 102 is 0.8 pixels and gives 1, while rounding each part alone would give 0. The
// sum is done in double, which also avoids integer overflow.
std::int16_t Painter::to_device(std::int32_t origin, std::int32_t value) const {
  const double v = (static_cast<double>(origin) + value) / 256.0 * display_scale();
  return round_to<std::int16_t>(v);
}

// Style lengths are scaled to device pixels like sizes, then limited to one byte: 300 pixels
// becomes 255 and a negative length becomes 0.
std::uint8_t Painter::style_byte(std::int32_t value) const {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(to_device(0, value), 0, 255));
}

// Nested ids add up: 5 inside 7 gives 12. The sum is unsigned and may wrap, yet close_scope still
// restores it exactly, provided it is passed the same id. The new scope's ordinals start at 0.
void Painter::open_scope(std::uint64_t id) {
  identity += id;
  scopes.push_back(0);
}

void Painter::close_scope(std::uint64_t id) {
  identity -= id;
  if (!scopes.empty()) scopes.pop_back();
}

ShapeIdentity Painter::next_identity() {
  if (scopes.empty()) fatal("Missing painter scope");
  std::uint32_t& counter = scopes.back();
  // Tested before the increment, so the counter cannot wrap and hand out the same ordinal twice.
  if (counter == 0xFFFFFFFFu) fatal("Too many shapes in one identity scope");
  return {identity, counter++};
}

// The only place in this class that appends to shapes and identities, always to both, which keeps
// their indices aligned. The mask is copied now, so clips pushed later do not affect this shape.
void Painter::push_record(Shape shape) {
  const ShapeIdentity id = next_identity();
  shape.clip_bitmask = frame.clip_mask;
  frame.shapes.push_back(shape);
  frame.identities.push_back(id);
}

void Painter::push_shape(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         const ShapeStyle& style) {
  Shape s;
  s.geom = {pack16(to_device(node_frame.x, x), to_device(node_frame.y, y)),
            pack16(to_device(0, w), to_device(0, h))};
  s.color_primary = style.color_primary;
  s.color_secondary = style.color_secondary;
  s.style_geom = pack_bytes(style_byte(style.radius), style_byte(style.border),
                            style_byte(style.shadow_size), style_byte(style.shadow_offset));
  s.style_geom_extra_and_type = shape_type::kRoundedRect << 24;
  s.opacity_modulate_and_padding = kOpaque;
  push_record(s);
}

void Painter::push_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        std::uint32_t color, std::int32_t thickness) {
  Shape s;
  s.geom = {pack16(to_device(node_frame.x, x0), to_device(node_frame.y, y0)),
            pack16(to_device(node_frame.x, x1), to_device(node_frame.y, y1))};
  s.color_primary = color;
  s.style_geom = style_byte(thickness);
  s.style_geom_extra_and_type = shape_type::kLine << 24;
  s.opacity_modulate_and_padding = kOpaque;
  push_record(s);
}

void Painter::push_circle(std::int32_t x, std::int32_t y, std::int32_t r, const CircleStyle& style) {
  // Centre and radius become a bounding box. With x = 2560 and r = 256, the left edge is 2304 and
  // the size 512, or 9 and 2 pixels at scale 1. 64-bit values keep 2 * r from overflowing before
  // the saturating casts.
  const std::int64_t x0 = std::int64_t{x} - r, y0 = std::int64_t{y} - r, d = 2 * std::int64_t{r};
  Shape s;
  s.geom = {pack16(to_device(node_frame.x, saturate_cast<std::int32_t>(x0)),
                   to_device(node_frame.y, saturate_cast<std::int32_t>(y0))),
            pack16(to_device(0, saturate_cast<std::int32_t>(d)),
                   to_device(0, saturate_cast<std::int32_t>(d)))};
  s.color_primary = style.fill;
  s.color_secondary = style.stroke;
  s.style_geom = pack_bytes(0, style_byte(style.stroke_width), 0, 0);
  s.style_geom_extra_and_type = shape_type::kCircle << 24;
  s.opacity_modulate_and_padding = kOpaque;
  push_record(s);
}

void Painter::push_custom_shape(std::int32_t w, std::int32_t h, const ShapeStyle& style,
                                std::unique_ptr<DrawEventRenderer> renderer) {
  push_shape(0, 0, w, h, style);
  // The event finds its shape by index, so it must be added right after the shape, while that is
  // still the last one.
  frame.draw_events.push_back({DrawEvent::kCustomShape, std::move(renderer), frame.shapes.size() - 1});
}

void Painter::push_chart(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         const ColorChart& chart) {
  Shape s;
  s.geom = {pack16(to_device(node_frame.x, x), to_device(node_frame.y, y)),
            pack16(to_device(0, w), to_device(0, h))};
  s.color_primary = chart.color;
  // The chart's parameters travel in fields that hold a second colour and shape style elsewhere:
  // four unit values here, and the rounded display scale in the last byte below.
  s.color_secondary = pack_bytes(unit_byte(chart.hue), unit_byte(chart.saturation),
                                 unit_byte(chart.value), unit_byte(chart.lightness));
  s.style_geom = pack_bytes(style_byte(chart.radius), style_byte(chart.outline_width),
                            chart.outline_grey, round_to<std::uint8_t>(display_scale()));
  s.style_geom_extra_and_type = shape_type::kCustom << 24;
  s.opacity_modulate_and_padding = kOpaque;
  push_record(s);
  frame.draw_events.push_back({DrawEvent::kCustomShape,
                               std::make_unique<ColorChartRenderer>(chart.kind),
                               frame.shapes.size() - 1});
}

void Painter::push_draw_event(std::int32_t w, std::int32_t h,
                              std::unique_ptr<DrawEventRenderer> callback, std::uint64_t kind,
                              std::uint32_t color, std::uint32_t shape_kind) {
  Shape s;
  s.geom = {pack16(to_device(node_frame.x, 0), to_device(node_frame.y, 0)),
            pack16(to_device(0, w), to_device(0, h))};
  s.color_primary = color;
  s.style_geom_extra_and_type = shape_kind << 24;
  s.opacity_modulate_and_padding = kOpaque;
  push_record(s);
  frame.draw_events.push_back({kind, std::move(callback), frame.shapes.size() - 1});
}

// Intersects the rectangle with the current clip and makes the result the new one. The outset
// widens only the bounds on clip_stack, which serve for culling; the rectangle in the bank stays
// as given. A false return means that nothing was pushed, and the caller must then not call
// pop_clip.
bool Painter::push_clip_rect(const NodeClip& rect, std::array<std::int32_t, 2> outset) {
  const std::int64_t ox = std::max(outset[0], 0), oy = std::max(outset[1], 0);
  ClipBounds c{saturate_cast<std::int32_t>(std::int64_t{node_frame.x} + rect.min_x - ox),
               saturate_cast<std::int32_t>(std::int64_t{node_frame.y} + rect.min_y - oy),
               saturate_cast<std::int32_t>(std::int64_t{node_frame.x} + rect.max_x + ox),
               saturate_cast<std::int32_t>(std::int64_t{node_frame.y} + rect.max_y + oy)};
  if (!clip_stack.empty()) {
    const ClipBounds& top = clip_stack.back();
    c = {std::max(c.x0, top.x0), std::max(c.y0, top.y0), std::min(c.x1, top.x1),
         std::min(c.y1, top.y1)};
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return false;
  }
  clip_stack.push_back(c);
  // Both stacks grow even when the bank is full, so pop_clip stays balanced. A clip beyond
  // kClipBankSize still narrows clip_stack but adds no bit to the mask.
  frame.mask_stack.push_back(frame.clip_mask);
  if (frame.clip_count < kClipBankSize) {
    auto size16 = [&](std::int64_t v) {
      const double d = static_cast<double>(v) / 256.0 * display_scale();
      return round_to<std::uint16_t>(d);
    };
    ClipRect& r = frame.clip_bank[frame.clip_count];
    r.geom = {pack16(to_device(node_frame.x, rect.min_x), to_device(node_frame.y, rect.min_y)),
              pack16(size16(std::int64_t{rect.max_x} - rect.min_x),
                     size16(std::int64_t{rect.max_y} - rect.min_y))};
    r.fade_distance = {pack16(size16(rect.fades[0]), size16(rect.fades[1])),
                       pack16(size16(rect.fades[2]), size16(rect.fades[3]))};
    // The bit number is the bank slot. A clip in slot 1 nested in slot 0 gives mask 3.
    frame.clip_mask |= 1u << frame.clip_count;
    ++frame.clip_count;
  }
  return true;
}

// Restores the mask saved by the matching push. clip_count is not lowered, because shapes already
// recorded still refer to the slot by its bit: after slots 0 and 1, a sibling of the second clip
// takes slot 2 and gives mask 5.
void Painter::pop_clip() {
  if (!clip_stack.empty()) clip_stack.pop_back();
  if (frame.mask_stack.empty()) fatal("Unbalanced clip stack");
  frame.clip_mask = frame.mask_stack.back();
  frame.mask_stack.pop_back();
}

void Painter::draw_text(std::int32_t x, std::int32_t y, std::string_view text,
                        std::uint8_t font_index, std::uint32_t color) {
  // Logged before the early returns, so the text is noted even when there is no font to draw it
  // with.
  log_text(text);
  if (!resources) return;
  const FontScale* font = font_at(resources->font_scales, font_index);
  if (!font) return;
  draw_text_glyphs(*this, x, y, layout_text(*font, text, false, 0.0), color, TextAlign::Start);
}

void Painter::draw_centered_text(std::uint8_t font_index, std::string_view text) {
  draw_centered_text(font_index, text, theme_color(ColorRef::text(0), 0));
}

void Painter::draw_centered_text(std::uint8_t font_index, std::string_view text, std::uint32_t color) {
  log_text(text);
  if (!resources) return;
  const FontScale* font = font_at(resources->font_scales, font_index);
  if (!font) return;
  if (scopes.empty()) fatal("Missing painter scope");
  // Glyph identities follow the text, not the shapes painted before it. The start stays
  // in the lower half of the counter so that no text leaves too few ordinals after it.
  scopes.back() = static_cast<std::uint32_t>(node_id(text) % kCenteredTextOrdinalBound);
  const TextLayout layout = layout_text(*font, text, false, 0.0);
  // The layout width is in pixels and is brought to 1/256 units; line_height is already in them. A
  // 40-pixel text is 10240, so in a node 25600 wide x is 7680. A text wider than the node gets a
  // negative x and overhangs both sides equally.
  const std::int32_t text_width = round_to<std::int32_t>(layout.width * 256.0);
  const std::int32_t x = static_cast<std::int32_t>(
      (std::int64_t{node_frame.width} - text_width) >> 1);
  const std::int32_t y = static_cast<std::int32_t>(
      (std::int64_t{node_frame.height} - layout.line_height) >> 1);
  draw_text_glyphs(*this, x, y, layout, color, TextAlign::Start);
}

// Removes the shapes that draw events point at, then the events. The rest move down in order,
// shapes and identities alike: with an event on shape 1 of 4, shapes 2 and 3 become 1 and 2.
// Events have to go as well, since their indices no longer fit.
void Painter::strip_draw_events() {
  if (!frame.draw_events.empty()) {
    std::vector<bool> drop(frame.shapes.size(), false);
    for (const DrawEvent& e : frame.draw_events)
      if (e.shape_index < drop.size()) drop[e.shape_index] = true;
    std::size_t out = 0;
    for (std::size_t i = 0; i < frame.shapes.size(); ++i) {
      if (drop[i]) continue;
      frame.shapes[out] = frame.shapes[i];
      if (i < frame.identities.size()) frame.identities[out] = frame.identities[i];
      ++out;
    }
    frame.shapes.resize(out);
    frame.identities.resize(std::min(out, frame.identities.size()));
  }
  frame.draw_events.clear();
}

// Empties the recorded frame but lets the shape, identity and event vectors keep their storage for
// reuse. Only mask_stack is cut back, when deep nesting has grown it past 8. The scopes, identity
// and clip_stack are not touched.
void Painter::clear() {
  frame.shapes.clear();
  frame.identities.clear();
  frame.draw_events.clear();
  if (frame.mask_stack.capacity() > 8) {
    frame.mask_stack = {};
    frame.mask_stack.reserve(8);
  }
  frame.mask_stack.clear();
  frame.clip_bank = {};
  frame.clip_count = 0;
  frame.clip_mask = 0;
}

}  // namespace orvel
