#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/font_set.h"

namespace orvel {

// One positioned glyph; x from the line's pen origin, y downwards, logical px.
struct ShapedGlyph {
  double x = 0.0;
  double y = 0.0;
  std::uint16_t glyph_id = 0;
};

// The glyphs shaped from one byte range of the text.
struct GlyphCluster {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  double x = 0.0;        // pen position at the cluster's first glyph
  double advance = 0.0;  // sum of the cluster's glyph advances
  bool right_to_left = false;
};

// A byte range of one visual run with one Unicode script (an ISO 15924 tag).
struct ScriptRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t script = 0;
};

struct TextLine {
  std::vector<ShapedGlyph> glyphs;     // visual order, left to right
  std::vector<GlyphCluster> clusters;  // sorted by byte start
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // includes blanks a wrap skipped; excludes CR LF
  double width = 0.0;
  double baseline = 0.0;  // from the layout's top
  std::uint64_t first_glyph = 0;
};

// Rows of positioned glyphs in logical pixels. Owns a reference to its font set and copies
// of the font scale it was made with.
struct TextLayout {
  std::vector<TextLine> lines;
  std::shared_ptr<const FontSet> font;
  std::int32_t font_size = 0;
  float display_scale = 1.0f;
  float physical_scale = 0.0f;
  float scale = 0.0f;
  std::int32_t ascent = 0;
  std::int32_t line_height = 0;
  double width = 0.0;
  double height = 0.0;
  std::uint64_t glyph_count = 0;
  double min_glyph_y = 0.0;
  double max_glyph_y = 0.0;
};

// Lays out UTF-8 text: hard lines at line feeds (a CR before the LF is dropped), bidi
// reordering, shaping and, when `wrap` is set, greedy wrapping at line-break opportunities
// to `max_width` logical px (NaN and negatives count as 0). Ill-formed UTF-8 is read as
// U+FFFD per maximal ill-formed subpart.
TextLayout layout_text(const FontScale& font, std::string_view text, bool wrap, double max_width);

// Shapes the whole text as exactly one line (no line-feed split, no wrapping).
TextLayout shape_text_line(const FontScale& font, std::string_view text);

// Width of the unwrapped layout in 1/256 px (widest hard line), rounded half away from zero.
std::int32_t measure_text_width(const FontScale& font, std::string_view text);

// x of a caret at byte `offset` inside a cluster of `text`: the cluster's advance divided
// in equal steps between its printable graphemes, mirrored for right-to-left clusters.
// The cluster must cover whole characters of `text` (an ill-formed subpart counts as one,
// as in layout); otherwise the program stops.
double caret_x_in_cluster(const GlyphCluster& cluster, std::string_view text,
                          std::uint64_t offset);

// Byte offsets of the extended grapheme clusters of [start, end) of `text` that hold a
// printable character (one of U+0020 … U+007E or U+00A0 and above), in text order.
std::vector<std::uint64_t> visible_grapheme_starts(std::string_view text, std::uint64_t start,
                                                   std::uint64_t end);

// Splits [start, end) of `text` into runs by Unicode script. Common, Inherited and Unknown
// characters join the run they are in; a run without a specific script is Common.
std::vector<ScriptRun> split_script_runs(std::string_view text, std::uint64_t start,
                                         std::uint64_t end);

}  // namespace orvel
