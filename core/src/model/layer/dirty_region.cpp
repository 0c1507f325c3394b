/*
 * Keeps a list of changed rectangles short: a new one is folded into the first listed rectangle it
 * overlaps by enough, and appended when there is none. Right and bottom edges are exclusive, so
 * rectangles that merely touch do not overlap. A merged entry is not compared with the rest of the
 * list again, so listed rectangles may overlap each other.
 */
#include "core/model/dirty_region.h"

#include <algorithm>
#include <limits>

namespace orvel::model {
namespace {

// Sums and products of 32-bit coordinates are taken in 64 bits so that they cannot
// overflow; a merged extent past the 32-bit range is clamped.
std::int32_t clamp_to_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t right_of(const DirtyRect& r) { return std::int64_t{r.x} + r.w; }
std::int64_t bottom_of(const DirtyRect& r) { return std::int64_t{r.y} + r.h; }

float area_of(const DirtyRect& r) {
  if (r.w < 1 || r.h < 1) return 0.0f;
  return static_cast<float>(std::int64_t{r.w} * r.h);
}

// Doubles a full list's capacity, to at least 4 entries.
void append(DirtyRectList& list, DirtyRect rect) {
  if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(4, list.capacity() * 2));
  list.push_back(rect);
}

}  // namespace

void add_dirty_rect(DirtyRectList& list, DirtyRect rect) {
  if (rect.w < 1 || rect.h < 1) return;
  if (list.empty()) {
    append(list, rect);
    return;
  }
  const float rect_area = area_of(rect);
  for (DirtyRect& listed : list) {
    const std::int64_t left = std::max(rect.x, listed.x);
    const std::int64_t top = std::max(rect.y, listed.y);
    const std::int64_t iw = std::min(right_of(rect), right_of(listed)) - left;
    const std::int64_t ih = std::min(bottom_of(rect), bottom_of(listed)) - top;
    if (iw < 1 || ih < 1) continue;
    const float listed_area = area_of(listed);
    if (listed_area == 0.0f) continue;
    // The share of the smaller rectangle that is covered. Two 10 x 10 rectangles at x = 0 and x =
    // 4 share 60 of 100 and merge into one of 14 x 10; at x = 5 the ratio is exactly 0.5 and both
    // stay.
    const float ratio = static_cast<float>(iw * ih) / std::min(listed_area, rect_area);
    if (ratio > 0.5f) {
      const std::int32_t x = std::min(rect.x, listed.x);
      const std::int32_t y = std::min(rect.y, listed.y);
      const std::int64_t right = std::max(right_of(rect), right_of(listed));
      const std::int64_t bottom = std::max(bottom_of(rect), bottom_of(listed));
      listed = DirtyRect{x, y, clamp_to_i32(right - x), clamp_to_i32(bottom - y)};
      return;
    }
  }
  append(list, rect);
}

}  // namespace orvel::model
