#pragma once

#include <cstdint>
#include <vector>


namespace orvel::model {

// A screen or texture rectangle to redraw: columns x .. x + w - 1, rows y .. y + h - 1.
struct DirtyRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

using DirtyRectList = std::vector<DirtyRect>;

// Adds `rect` (ignored when its width or height is below 1). The first listed rectangle
// that overlaps it by more than half of the smaller area grows to their bounding box;
// otherwise `rect` is appended. One pass, at most one merge. Any coordinates are safe.
void add_dirty_rect(DirtyRectList& list, DirtyRect rect);

}  // namespace orvel::model
