#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "toolkit/glyph_outline.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace orvel {

// Ascender, descender and line gap in font units, as chosen for layout.
struct VerticalMetrics {
  std::int32_t ascender = 0;
  std::int32_t descender = 0;
  std::int32_t line_gap = 0;
};

// The raw header fields the vertical-metric choice reads (0 where a table is missing).
struct RawFontMetrics {
  std::int32_t hhea_ascender = 0;
  std::int32_t hhea_descender = 0;
  std::int32_t hhea_line_gap = 0;
  std::uint16_t os2_version = 0;
  bool os2_present = false;
  std::uint16_t fs_selection = 0;
  std::int32_t typo_ascender = 0;
  std::int32_t typo_descender = 0;
  std::int32_t typo_line_gap = 0;
  std::uint32_t win_ascent = 0;
  std::uint32_t win_descent = 0;
};

// Picks the layout metrics: the typographic values when OS/2 is version 4 or later and
// USE_TYPO_METRICS is set, otherwise hhea with typographic and Windows fallbacks.
VerticalMetrics select_vertical_metrics(const RawFontMetrics& raw);

// The `head` bounding box in font units.
struct FontBox {
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

enum class FontError : std::uint8_t {
  FaceMissing,   // the bytes hold no face at the requested index
  FaceUnusable,  // the face has no glyphs or no units per em
};

// One parsed font face plus its shaping data. Immutable after creation and shared; its
// address is its identity (glyph caches key on it). Safe to read from any thread.
class FontSet {
 public:
  // Parses face `face_index` of an OpenType font or collection. The bytes must stay alive
  // and unchanged for the life of the font set (use for embedded data). Safe on untrusted
  // bytes: a broken face gives an error or empty outlines, never a crash.
  static Result<std::shared_ptr<const FontSet>, FontError> from_static(
      std::span<const std::uint8_t> bytes, unsigned face_index);
  // Same, taking ownership of the bytes.
  static Result<std::shared_ptr<const FontSet>, FontError> from_bytes(
      std::vector<std::uint8_t> bytes, unsigned face_index);

  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  std::uint16_t units_per_em() const { return units_per_em_; }
  const FontBox& bounding_box() const { return bbox_; }
  const VerticalMetrics& metrics() const { return metrics_; }
  const RawFontMetrics& raw_metrics() const { return raw_; }
  std::uint32_t glyph_count() const { return glyph_count_; }
  std::uint64_t identity() const { return reinterpret_cast<std::uintptr_t>(this); }

  // Glyph id of a character, 0 when the face has none.
  std::uint16_t glyph_for(char32_t c) const;
  // Replaces `out` with the glyph's outline in font units (y up). False when the glyph has
  // no outline (empty or unknown id).
  bool glyph_outline(std::uint16_t glyph_id, GlyphOutline& out) const;

  // The shaper's font object, scaled to font units. For the text layout only.
  hb_font_t* shaping_font() const { return font_; }

 private:
  FontSet() = default;
  static Result<std::shared_ptr<const FontSet>, FontError> create(hb_blob_t* blob,
                                                                  unsigned face_index);

  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  std::uint16_t units_per_em_ = 0;
  std::uint32_t glyph_count_ = 0;
  FontBox bbox_;
  RawFontMetrics raw_;
  VerticalMetrics metrics_;
};

// The font collection built into the program (Noto Sans CJK; face 0 is the UI face).
std::span<const std::uint8_t> embedded_font_collection();

// Parses face 0 of the embedded collection; stops the program if that fails.
std::shared_ptr<const FontSet> load_embedded_font_set();

// The face at one size and display scale: everything layout and drawing need to know.
struct FontScale {
  std::shared_ptr<const FontSet> font;
  std::int32_t font_size = 0;     // logical px, 1/256 fixed point, > 0
  float display_scale = 1.0f;     // physical px per logical px
  float physical_scale = 0.0f;    // physical px per font unit
  float scale = 0.0f;             // logical px per font unit
  std::int32_t ascent = 0;        // 1/256 logical px
  std::int32_t line_height = 0;   // 1/256 logical px
};

// The only constructor of FontScale. Stops the program on a size <= 0, a display scale that
// is not finite and positive, or a physical scale that overflows.
FontScale compute_font_scale(std::shared_ptr<const FontSet> font, std::int32_t font_size,
                             float display_scale);

// The toolkit's font list: the UI face at the theme's second, third and first text size
// (whole logical px), in that order. Text operations name a font by its index here.
std::vector<FontScale> make_font_list(std::shared_ptr<const FontSet> font,
                                      std::span<const std::uint8_t, 4> theme_text_sizes,
                                      float display_scale);
// Replaces every entry with its own font and size at a new display scale.
void rescale_font_list(std::vector<FontScale>& list, float display_scale);
// The entry at `index`, or null when the index is not below the list's length.
inline const FontScale* font_at(const std::vector<FontScale>& list, std::uint8_t index) {
  return index < list.size() ? &list[index] : nullptr;
}

// The ascent and line height rule on its own (single precision, each product rounded).
struct LineMetrics {
  std::int32_t ascent = 0;
  std::int32_t line_height = 0;
};
LineMetrics compute_line_metrics(float scale, const VerticalMetrics& metrics);

}  // namespace orvel
