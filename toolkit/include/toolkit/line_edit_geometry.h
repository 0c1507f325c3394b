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

}  // namespace orvel
