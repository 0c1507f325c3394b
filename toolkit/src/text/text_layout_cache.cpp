/*
 * Shapes text through layout_text and shape_text_line and keeps the results, so that repeated
 * requests do not shape again. ShapedLineCache holds one line keyed on font and text;
 * TextLayoutCache holds two slots, one for modes keyed on width and one for the rest. Neither
 * hands out a layout made with another font, size or display scale, and both count their misses in
 * one shared counter. Results are shared pointers, so a replaced layout lives on while a caller
 * holds it.
 */
#include <algorithm>

#include "base/rounding.h"
#include "toolkit/label.h"
#include "toolkit/line_edit_controller.h"

namespace orvel {
namespace {

std::uint64_t g_layouts_made = 0;

// Pixels to 1/256 px: 12.5 becomes 3200. Widths are compared in this unit.
std::int32_t to_fixed(double px) { return round_to<std::int32_t>(px * 256.0); }

bool made_with(const TextLayout& layout, const FontScale& font) {
  return layout.font == font.font && layout.font_size == font.font_size &&
         layout.display_scale == font.display_scale;
}

// The longest prefix of the first line that fits `width`, ending at a cluster boundary.
std::string_view cut_prefix(const FontScale& font, std::string_view text, std::int32_t width) {
  const TextLayout full = layout_text(font, text, false, 0.0);
  if (full.lines.empty()) return {};
  const TextLine& first = full.lines.front();
  if (to_fixed(first.width) <= width) return text.substr(0, first.end);

  // Sums advances for a first guess. With three clusters of 10 px and a width of 25 px (6400), the
  // sums are 2560, 5120 and 7680, so `end` stops after the second.
  std::uint64_t end = 0;
  double running = 0.0;
  for (const GlyphCluster& c : first.clusters) {
    running += c.advance;
    if (to_fixed(running) > width) break;
    end = c.end;
  }
  // Shaping a prefix can differ from the sum of its clusters: step back until it fits.
  while (end > 0) {
    const std::string_view prefix = text.substr(0, end);
    if (to_fixed(layout_text(font, prefix, false, 0.0).width) <= width) return prefix;
    // The nearest cluster boundary strictly below `end`. It shrinks on each pass, so the loop
    // ends, at worst with an empty prefix.
    std::uint64_t below = 0;
    for (const GlyphCluster& c : first.clusters) {
      if (c.start < end) below = std::max(below, c.start);
      if (c.end < end) below = std::max(below, c.end);
    }
    end = below;
  }
  return {};
}

}  // namespace

std::uint64_t TextLayoutCache::layouts_made() { return g_layouts_made; }

std::shared_ptr<const TextLayout> ShapedLineCache::get(const FontScale& font,
                                                       std::string_view text) const {
  if (layout_ && made_with(*layout_, font) && text_ == text) return layout_;
  layout_ = std::make_shared<const TextLayout>(shape_text_line(font, text));
  text_.assign(text);
  ++g_layouts_made;
  return layout_;
}

TextLayoutCache::Layout TextLayoutCache::get(const FontScale& font, std::string_view text,
                                             TextLayoutMode mode, std::int32_t width) {
  // A font change empties both slots, not just the one asked for.
  for (Slot* slot : {&a, &b})
    if (slot->mode != -1 && slot->layout && !made_with(*slot->layout, font)) *slot = Slot{};

  const auto m = static_cast<std::int32_t>(mode);
  const bool wide = m == 1 || m >= 3;
  Slot& slot = wide ? b : a;
  // The text is not part of the key, so one cache serves one text. Width counts only for slot `b`.
  if (slot.mode == m && (!wide || slot.width == width) && slot.layout) return slot.layout;

  TextLayout made;
  switch (mode) {
    case TextLayoutMode::Line:
      made = shape_text_line(font, text);
      break;
    case TextLayoutMode::Block:
      made = layout_text(font, text, false, 0.0);
      break;
    case TextLayoutMode::LineCut:
      made = shape_text_line(font, cut_prefix(font, text, width));
      break;
    case TextLayoutMode::LineEllipsis: {
      constexpr std::string_view kEllipsis = "\u2026";
      const std::int32_t mark = to_fixed(shape_text_line(font, kEllipsis).width);
      // Room for the mark is taken off first, and the floor of 0 covers a width narrower than the
      // mark.
      std::string cut(cut_prefix(font, text, std::max(width - mark, 0)));
      made = shape_text_line(font, cut.append(kEllipsis));
      break;
    }
    default:
      made = layout_text(font, text, true, width / 256.0);
      break;
  }
  ++g_layouts_made;
  slot = Slot{m, width, std::make_shared<const TextLayout>(std::move(made))};
  return slot.layout;
}

}  // namespace orvel
