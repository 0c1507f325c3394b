/*
 * Turns font sizes in 1/256 px and metrics in font units into scales and line metrics, also in
 * 1/256 px. The display scale affects only physical_scale, so line heights stay the same on every
 * display.
 */
#include <cmath>

#include "base/fatal.h"
#include "base/rounding.h"
#include "toolkit/font_set.h"

namespace orvel {

LineMetrics compute_line_metrics(float scale, const VerticalMetrics& metrics) {
  // Each product is rounded on its own, in single precision, in this order.
  auto fixed = [scale](std::int32_t units) {
    return round_to<std::int32_t>(scale * static_cast<float>(units) * 256.0f);
  };
  LineMetrics m;
  m.ascent = fixed(metrics.ascender);
  // The descender is normally negative, so subtracting it adds height. At scale 0.016, 900 and
  // -200 give 3686 + 819 = 4505, where rounding the sum once would give 4506.
  m.line_height = m.ascent - fixed(metrics.descender) + fixed(metrics.line_gap);
  return m;
}

FontScale compute_font_scale(std::shared_ptr<const FontSet> font, std::int32_t font_size,
                             float display_scale) {
  if (font_size <= 0) fatal("font size must be positive");
  // Written as a negated comparison so that NaN fails too.
  if (!(display_scale > 0.0f) || !std::isfinite(display_scale)) {
    fatal("display scale must be finite and positive");
  }
  FontScale fs;
  fs.font_size = font_size;
  fs.display_scale = display_scale;
  fs.scale = static_cast<float>(static_cast<std::uint32_t>(font_size)) / 256.0f /
             static_cast<float>(font->units_per_em());
  fs.physical_scale = display_scale * fs.scale;
  if (!std::isfinite(fs.physical_scale)) fatal("physical font scale must be finite");
  const LineMetrics m = compute_line_metrics(fs.scale, font->metrics());
  fs.ascent = m.ascent;
  fs.line_height = m.line_height;
  fs.font = std::move(font);
  return fs;
}

std::vector<FontScale> make_font_list(std::shared_ptr<const FontSet> font,
                                      std::span<const std::uint8_t, 4> theme_text_sizes,
                                      float display_scale) {
  std::vector<FontScale> list;
  // Sizes 12, 14, 16, 24 give entries of 14, 16 and 12 px, stored as 3584, 4096 and 3072.
  for (std::size_t size_index : {1, 2, 0}) {
    list.push_back(compute_font_scale(font, std::int32_t{theme_text_sizes[size_index]} * 256, display_scale));
  }
  return list;
}

void rescale_font_list(std::vector<FontScale>& list, float display_scale) {
  for (FontScale& entry : list) entry = compute_font_scale(entry.font, entry.font_size, display_scale);
}

}  // namespace orvel
