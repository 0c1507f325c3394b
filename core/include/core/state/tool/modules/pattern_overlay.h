#pragma once

// The tracing pattern's guides in the viewport overlay: a preview of the guides around the
// pointer, or the path the running stroke is bound to.

#include <cstdint>

#include "base/borrow_cell.h"
#include "core/model/values.h"
#include "core/state/tool/tool_settings.h"
#include "draw/shape_draw_list.h"

namespace orvel {

inline constexpr std::uint32_t kPatternGuideColor = 0x47474747u;
inline constexpr std::uint32_t kPatternHoverColor = 0xA6A6A6A6u;
inline constexpr std::uint32_t kPatternMarkerColor = 0xBFBFBFBFu;

struct PatternOverlayContext {
  model::Vec2f pointer{};
  BorrowCell<ShapeDrawList>* draw_list = nullptr;  // the panel's overlay list
  bool hover = false;
};

// Draws nothing when the pattern is off or the list is borrowed elsewhere.
void draw_tracing_pattern_overlay(const TracingPattern& pattern, const PatternOverlayContext& context);

// The lines n . p = k spacing that cross the rectangle (x, y, width, height), clipped to it and
// sent as segments in batches of 64.
void draw_viewport_line_family(ShapeDrawList& list, const float (&rect)[4], std::uint32_t color, model::Vec2f normal,
                               float spacing);

}  // namespace orvel
