/*
 * Lays each colour over a grey checkerboard in a 24-pixel square, so a translucent colour lets the
 * cells show through.
 */
#include "core/state/modal_drag.h"
#include "overlay/tool_overlays.h"

namespace orvel {

namespace {

constexpr float kSwatchSide = 24.0f;
constexpr float kCellSide = 3.0f;
// Eight cells of 3 pixels fill the 24-pixel side exactly, so the three sizes change together.
constexpr int kCells = 8;
constexpr std::uint32_t kLightCell = 0xFFC8C8C8u;  // grey 200
constexpr std::uint32_t kDarkCell = 0xFF323232u;   // grey 50

void draw_swatch(ShapeDrawList& list, float left, float top, const model::Color& color) {
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      list.add_viewport_rect_fill(left + kCellSide * float(i), top + kCellSide * float(j), kCellSide, kCellSide,
                                  (i + j) % 2 == 0 ? kLightCell : kDarkCell);
    }
  }
  list.add_viewport_rect_fill(left, top, kSwatchSide, kSwatchSide, pack_rgba8(color));
}

}  // namespace

void draw_color_sample_indicator(const model::Color& left, const model::Color& right, ShapeDrawList& list,
                                 model::Vec2f pointer) {
  // For a pointer at (100, 100) both swatches span y 60 to 84, 16 pixels clear of it.
  const float top = pointer[1] - 40.0f;
  draw_swatch(list, pointer[0] - kSwatchSide, top, left);
  draw_swatch(list, pointer[0], top, right);
}

}  // namespace orvel
