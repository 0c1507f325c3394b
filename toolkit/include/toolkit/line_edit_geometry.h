#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolkit/text_layout.h"

namespace orvel {

// Byte offset of a character index (Unicode scalar values) in UTF-8 text; indices past
// the end give the text's length.
std::uint64_t byte_offset_of_char(std::string_view text, std::uint64_t char_index);

// A horizontal extent in the line's logical px.
struct TextSpan {
  double left = 0.0;
  double right = 0.0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The extents covering bytes [b0, b1) of a shaped line, in byte order of its clusters.
// Segments that touch (within 1e-9) merge; mixed-direction text can give several spans.
std::vector<TextSpan> text_range_spans(const TextLine& line, std::string_view text,
                                       std::uint64_t b0, std::uint64_t b1);

// x of the caret at byte offset p of a shaped line of `text` (0 for empty text).
double caret_x(const TextLine& line, std::string_view text, std::uint64_t p);

// A visual run of a shaped line: clusters in one direction that follow each other in the
// text and on the line. Byte range, x and width in logical px.
struct TextRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  double x = 0.0;
  double width = 0.0;
  bool right_to_left = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};
std::vector<TextRun> line_runs(const TextLine& line);

// The byte offset of the caret candidate nearest to t (px from the line's start). Each run
// offers the starts of its visible grapheme clusters and its end, spread evenly over its
// width (mirrored right to left); on equal distance the earlier candidate wins. 0 without
// runs.
std::uint64_t nearest_caret_byte(std::string_view text, const std::vector<TextRun>& runs, double t);

}  // namespace orvel
