/*
 * Adds text to a painter's frame and draws the contents of a single-line edit field. Glyphs are
 * placed through the shared text atlas and written straight into the frame, with ordinals reserved
 * from the innermost scope beforehand. The edit field aligns its text in a box, clips to that box,
 * and builds on the glyph routine, adding bars for selection, composition and caret when focused.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/rounding.h"
#include "base/utf8.h"
#include "toolkit/line_edit_geometry.h"
#include "toolkit/painter.h"

namespace orvel {

void draw_text_glyphs(Painter& painter, std::int32_t x, std::int32_t y, const TextLayout& layout,
                      std::uint32_t color, TextAlign align) {
  if (painter.scopes.empty()) fatal("Missing painter scope");
  if (layout.glyph_count > std::numeric_limits<std::uint32_t>::max()) fatal("Too many text glyphs");
  std::uint32_t& counter = painter.scopes.back();
  const std::uint32_t c0 = counter;
  // The sum is taken in 64 bits so that it cannot wrap past the limit being tested.
  if (std::uint64_t{c0} + layout.glyph_count > std::numeric_limits<std::uint32_t>::max()) {
    fatal("Too many shapes in one identity scope");
  }
  // Ordinals for the whole layout are taken at once, even if nothing gets placed, so shapes drawn
  // after the text keep their ordinals. From counter 5, three glyphs start at ordinal 5 and the
  // next shape gets 8.
  counter = static_cast<std::uint32_t>(c0 + layout.glyph_count);
  if (!painter.resources) return;

  TextPlacementRequest request;
  request.x = static_cast<std::int32_t>(std::int64_t{painter.node_frame.x} + x);
  request.y = static_cast<std::int32_t>(std::int64_t{painter.node_frame.y} + y);
  request.display_scale = painter.display_scale();
  if (!painter.clip_stack.empty()) {
    const ClipBounds& top = painter.clip_stack.back();
    request.clip = TextClip{top.x0, top.y0, top.x1, top.y1};
  }
  request.identity = painter.identity;
  request.first_ordinal = c0;
  request.align = align;

  // Scratch storage kept per thread to save an allocation on each call; it must be emptied, or
  // glyphs of the previous text would be drawn again.
  thread_local std::vector<PlacedGlyph> placed;
  placed.clear();
  {
    // The inner block ends the atlas borrow before the shapes are recorded.
    auto atlas = painter.resources->text_atlas.borrow_mut();
    place_text_glyphs(*atlas, layout, request, placed);
  }
  // push_record is bypassed because it would draw fresh ordinals from the counter. The clip mask
  // and the paired identity must therefore be filled in here. Positions are used as placed, with
  // no further conversion.
  for (const PlacedGlyph& g : placed) {
    Shape s;
    s.geom = {pack16(g.left, g.top), pack16(g.width, g.height)};
    s.color_primary = color;
    s.style_geom_extra_and_type = shape_type::kGlyph << 24;
    s.glyph_uv = g.atlas_position;
    s.clip_bitmask = painter.frame.clip_mask;
    s.opacity_modulate_and_padding = 255;
    painter.frame.shapes.push_back(s);
    painter.frame.identities.push_back({g.hash, g.ordinal});
  }
}

namespace {

std::int32_t px256(double v) { return round_to<std::int32_t>(v * 256.0); }

void push_bar(Painter& painter, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
              std::uint32_t color) {
  ShapeStyle style;
  style.color_primary = color;
  painter.push_shape(x, y, w, h, style);
}

}  // namespace

void paint_line_edit_text(const LineEditController& edit, std::int32_t x0, std::int32_t y0,
                          std::int32_t x1, std::int32_t y1, Painter& painter, bool focused) {
  painter.log_text(edit.text.empty() ? std::string_view(edit.placeholder) : std::string_view(edit.text));
  if (!painter.resources) return;
  const FontScale* font = font_at(painter.resources->font_scales, edit.font_index);
  if (!font) return;
  const bool empty = edit.text.empty();
  const std::string_view s = empty ? std::string_view(edit.placeholder) : std::string_view(edit.text);
  const std::uint32_t color = empty ? edit.placeholder_color : edit.text_color;
  const auto shaped = edit.shaped.get(*font, s);
  const TextLayout& layout = *shaped;

  const std::int32_t tw = round_to<std::int32_t>(static_cast<float>(layout.lines.empty() ? 0.0 : layout.lines[0].width) * 256.0f);
  // Clamped to 0, so a text wider than the box starts at x0 whatever the alignment. In a box 25600
  // wide, a text of 10240 leaves 15360: alignment 1 shifts it by 7680, and any value other than 0
  // or 1 by the full 15360.
  const std::int64_t free_space = std::max<std::int64_t>(std::int64_t{x1} - x0 - tw, 0);
  const std::int64_t offset = edit.alignment == 0 ? 0 : edit.alignment == 1 ? free_space >> 1 : free_space;
  const std::int32_t tx = static_cast<std::int32_t>(x0 + offset);
  const std::int32_t line_height = font->line_height;
  const std::int32_t ty = static_cast<std::int32_t>(
      y0 + ((std::int64_t{y1} - y0 - line_height) >> 1));

  // A false return has pushed nothing, so leaving without pop_clip is correct.
  if (!painter.push_clip_rect(NodeClip{x0, y0, x1, y1, {}}, {0, 0})) return;
  if (focused) {
    const TextLine* line = layout.lines.empty() ? nullptr : &layout.lines[0];
    if (edit.selection && line) {
      const std::uint64_t start = edit.selection->first;
      // The selection is a start and a length in characters, and the end is capped at the largest
      // 64-bit value. Spans need byte offsets: in UTF-8 "éa", character 1 with length 1 covers
      // bytes 2 to 3.
      const std::uint64_t end = start + std::min(edit.selection->second,
                                                 std::numeric_limits<std::uint64_t>::max() - start);
      const std::uint64_t b0 = byte_offset_of_char(edit.text, start);
      const std::uint64_t b1 = byte_offset_of_char(edit.text, end);
      // The bars are recorded before the glyphs, which puts them behind the text.
      for (const TextSpan& span : text_range_spans(*line, edit.text, b0, b1)) {
        push_bar(painter, tx + px256(span.left), ty, px256(span.right - span.left), line_height,
                 edit.selection_color);
      }
    }
    draw_text_glyphs(painter, tx, ty, layout, color, TextAlign::Start);
    // The composition holds a character position and a string, of which only the character count
    // is used. The range is looked up in edit.text, so the composed string must already be part of
    // it.
    if (edit.composition && line) {
      const std::uint64_t m = char_count(edit.composition->second);
      const std::uint64_t at = edit.composition->first;
      const std::uint64_t b0 = byte_offset_of_char(edit.text, at);
      const std::uint64_t b1 = byte_offset_of_char(
          edit.text, at + std::min(m, std::numeric_limits<std::uint64_t>::max() - at));
      for (const TextSpan& span : text_range_spans(*line, edit.text, b0, b1)) {
        // An underline 512 units, or 2 logical pixels, high along the bottom of the line.
        push_bar(painter, tx + px256(span.left), ty + line_height - 512,
                 px256(span.right - span.left), 512, edit.composition_color);
      }
    }
    double caret = 0.0;
    // With no text, the layout is that of the placeholder, so the caret stays at its start.
    if (!empty && line) caret = caret_x(*line, edit.text, byte_offset_of_char(edit.text, edit.cursor));
    // Moving left by 256 centres the 512-wide caret on its position. The limit at x0 keeps the
    // clip from cutting it at the left edge: position 0 would give -256 and is moved back to 0.
    const std::int64_t cx = std::max<std::int64_t>(x0, std::int64_t{tx} + px256(caret) - 256);
    push_bar(painter, static_cast<std::int32_t>(cx), ty, 512, line_height, edit.cursor_color);
  } else {
    draw_text_glyphs(painter, tx, ty, layout, color, TextAlign::Start);
  }
  painter.pop_clip();
}

}  // namespace orvel
