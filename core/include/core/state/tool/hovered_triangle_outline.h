#pragma once

// The outline the viewport's tool overlay draws around the triangle under the pointer while a
// triangle tool (selection, partial visibility, fill) is active. Main thread.

#include "core/model/enums.h"
#include "core/model/surface.h"
#include "core/model/texture_set.h"
#include "core/state/panel_view_state.h"
#include "draw/shape_draw_list.h"

namespace orvel {

struct HoveredOutlineContext {
  float x = 0, y = 0;  // pointer position in panel pixels
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
  const PanelViewState* panel = nullptr;  // its first tool-blit view, camera and render size
  const model::TextureSet* texture_set = nullptr;
  const model::MeshSurface* surface = nullptr;
  float pixel_scale = 1.0f;  // physical pixels per logical pixel
};

// Appends a closed three-point polyline around the visible triangle under the pointer to the
// scene shapes of `shapes` (which the caller holds exclusively) and marks them changed; false,
// adding nothing, when no triangle is there or the content is neither the 3D nor the UV view.
bool draw_hovered_triangle_outline(const HoveredOutlineContext& context, ShapeDrawList& shapes);

}  // namespace orvel
