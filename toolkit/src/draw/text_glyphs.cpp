#include "toolkit/text_glyphs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "toolkit/glyph_rasterizer.h"

namespace orvel {
namespace {

constexpr std::int64_t kI16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kI16Max = std::numeric_limits<std::int16_t>::max();

bool fits_i16(std::int64_t v) { return v >= kI16Min && v <= kI16Max; }
std::int16_t saturate_i16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp(v, kI16Min, kI16Max));
}

CachedGlyph rasterize_glyph(TextAtlas& atlas, const FontSet& font, std::uint16_t glyph_id,
                            std::uint32_t step, float w) {
  thread_local GlyphOutline outline;
  thread_local GlyphRasterizer raster;
  float x_min, y_min, x_max, y_max;
  if (!font.glyph_outline(glyph_id, outline) || !outline.control_box(x_min, y_min, x_max, y_max) ||
      !(x_min < x_max) || !(y_min < y_max)) {
    return CachedGlyph{};
  }
  const float s = static_cast<float>(step) / 4.0f;
  const double left = std::floor(s + x_min * w), right = std::ceil(s + x_max * w);
  const double top = std::floor(-y_max * w), bottom = std::ceil(-y_min * w);
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
    return atlas.fallback();
  }
  const double width = right - left, height = bottom - top;
  if (width < 1.0 || height < 1.0) return CachedGlyph{};
  if (!fits_i16(static_cast<std::int64_t>(std::clamp(left, -1e12, 1e12))) ||
      !fits_i16(static_cast<std::int64_t>(std::clamp(top, -1e12, 1e12)))) {
    return atlas.fallback();
  }
  // Sizes beyond the atlas's reach are refused by insert_glyph; clamp before narrowing.
  const auto w_px = static_cast<std::uint32_t>(std::min(width, 65535.0));
  const auto h_px = static_cast<std::uint32_t>(std::min(height, 65535.0));
  const std::optional<AtlasPosition> at = atlas.insert_glyph(w_px, h_px);
  if (!at) return atlas.fallback();

  raster.reset(w_px, h_px);
  raster.draw(outline, w, -w, s - left, -top);
  raster.write_gamma_bytes(atlas.pixels().data() + std::size_t(at->y) * atlas.width() + at->x,
                           atlas.width());
  CachedGlyph entry;
  entry.has_position = 1;
  entry.position = std::uint32_t(at->x) | std::uint32_t(at->y) << 16;
  entry.width = static_cast<std::uint16_t>(w_px);
  entry.height = static_cast<std::uint16_t>(h_px);
  entry.left = saturate_i16(static_cast<std::int64_t>(left));
  entry.top = saturate_i16(static_cast<std::int64_t>(top));
  return entry;
}

}  // namespace

double text_align_factor(TextAlign align) {
  switch (align) {
    case TextAlign::Center:
      return 0.5;
    case TextAlign::End:
      return 1.0;
    case TextAlign::Start:
      break;
  }
  return 0.0;
}

std::uint64_t glyph_shape_hash(std::uint64_t identity, std::uint64_t font_identity,
                               float physical_scale, std::uint16_t glyph_id) {
  constexpr std::uint64_t kMul = 0xF1357AEA2E62A9C5ull;
  std::uint64_t h = 0;
  for (std::uint64_t word : {identity, font_identity,
                             std::uint64_t{std::bit_cast<std::uint32_t>(physical_scale)},
                             std::uint64_t{glyph_id}}) {
    h = (h + word) * kMul;
  }
  return std::rotl(h, 26);
}

const CachedGlyph& cached_glyph(TextAtlas& atlas, const std::shared_ptr<const FontSet>& font,
                                std::uint16_t glyph_id, std::uint32_t step, float physical_scale) {
  const GlyphKey key{font->identity(), std::uint32_t(glyph_id) * 4 + step,
                     std::bit_cast<std::uint32_t>(physical_scale)};
  if (const CachedGlyph* hit = atlas.find_glyph(key)) return *hit;
  if (!atlas.holds_font(key.font)) atlas.retain_font(font);
  atlas.insert_cached_glyph(key, rasterize_glyph(atlas, *font, glyph_id, step, physical_scale));
  return *atlas.find_glyph(key);
}

void place_text_glyphs(TextAtlas& atlas, const TextLayout& layout,
                       const TextPlacementRequest& request, std::vector<PlacedGlyph>& out) {
  if (layout.lines.empty() || !layout.font) return;
  const double S = request.display_scale;
  const double ox = request.x / 256.0, oy = request.y / 256.0;
  const float w = request.display_scale * layout.scale;
  const double scale = layout.scale;

  // Extent of any glyph around its pen position, for culling only.
  const FontBox& box = layout.font->bounding_box();
  const CachedGlyph& fb = atlas.fallback();
  const double top = std::min(-box.y_max * scale, fb.top / S);
  const double bottom = std::max(-box.y_min * scale, (fb.top + fb.height) / S);
  const double left = std::min(box.x_min * scale, fb.left / S);
  const double right = std::max(box.x_max * scale, (fb.left + fb.width) / S);

  std::size_t first_line = 0, end_line = layout.lines.size();
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  if (request.clip) {
    cx0 = request.clip->x0 / 256.0 - 3.0 / S;
    cy0 = request.clip->y0 / 256.0 - 3.0 / S;
    cx1 = request.clip->x1 / 256.0 + 3.0 / S;
    cy1 = request.clip->y1 / 256.0 + 3.0 / S;
    const double lo = cy0 - oy - bottom - layout.max_glyph_y;
    const double hi = cy1 - oy - top - layout.min_glyph_y;
    auto baseline_less = [](const TextLine& l, double v) { return l.baseline < v; };
    first_line = static_cast<std::size_t>(
        std::lower_bound(layout.lines.begin(), layout.lines.end(), lo, baseline_less) -
        layout.lines.begin());
    end_line = static_cast<std::size_t>(
        std::upper_bound(layout.lines.begin(), layout.lines.end(), hi,
                         [](double v, const TextLine& l) { return v < l.baseline; }) -
        layout.lines.begin());
    if (first_line >= end_line) return;
  }

  const double factor = text_align_factor(request.align);
  for (std::size_t li = first_line; li < end_line; ++li) {
    const TextLine& line = layout.lines[li];
    const double lx = ox + factor * (layout.width - line.width);
    for (std::size_t n = 0; n < line.glyphs.size(); ++n) {
      const ShapedGlyph& g = line.glyphs[n];
      const double gx = lx + g.x, gy = oy + line.baseline + g.y;
      if (request.clip &&
          !(cx0 <= gx + right && gx + left <= cx1 && cy0 <= gy + bottom && gy + top <= cy1)) {
        continue;
      }
      const double q = std::round(S * gx * 4.0);
      const double px = std::floor(q / 4.0);
      const auto step = static_cast<std::uint32_t>(q - 4.0 * px);
      const CachedGlyph& entry = cached_glyph(atlas, layout.font, g.glyph_id, step, w);
      const double rect_left = px + entry.left;
      const double rect_top = std::round(gy * S) + entry.top;
      if (request.clip && !(rect_left <= S * cx1 && rect_left + entry.width >= S * cx0 &&
                            rect_top <= S * cy1 && rect_top + entry.height >= S * cy0)) {
        continue;
      }
      if (!entry.has_position || !(rect_left >= kI16Min && rect_left <= kI16Max) ||
          !(rect_top >= kI16Min && rect_top <= kI16Max)) {
        continue;
      }
      out.push_back(PlacedGlyph{
          static_cast<std::int16_t>(rect_left), static_cast<std::int16_t>(rect_top), entry.width,
          entry.height, entry.position,
          glyph_shape_hash(request.identity, layout.font->identity(), w, g.glyph_id),
          static_cast<std::uint32_t>(request.first_ordinal + line.first_glyph + n)});
    }
  }
}

}  // namespace orvel
