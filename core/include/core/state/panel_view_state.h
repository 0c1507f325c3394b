#pragma once

#include <cstdint>
#include <optional>

#include "core/model/dirty_region.h"
#include "mathlib/vec.h"

namespace orvel {

// A rectangle of render pixels, origin at the top-left pixel.
using PixelRect = model::DirtyRect;

// What a panel's CPU-sampled material still has to refresh.
struct DirtyRects {
  model::DirtyRectList resample_rects;  // to sample again from the UV buffer
  model::DirtyRectList upload_rects;    // sampled, not yet copied to the GPU
  bool tool_blit_pending = true;
  bool display_blit_pending = true;
};

// The runtime view record of one viewport panel, paired by position with the model's
// panels. The viewport and the camera controller give it its content.
struct PanelViewState {
  static constexpr float kDefaultViewZoom = 200.0f;

  bool tool_preview_active = false;
  std::int32_t render_width = 0;  // logical size divided by the viewport scale
  std::int32_t render_height = 0;
  Vec2 view_offset{0.0f, 0.0f};  // the 2D view moved by the pan modal
  float view_rotation = 0.0f;    // radians
  float view_zoom = kDefaultViewZoom;
  std::optional<DirtyRects> dirty = DirtyRects{};

  PixelRect whole_rect() const { return {0, 0, render_width, render_height}; }
};

}  // namespace orvel
