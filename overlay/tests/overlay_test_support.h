#pragma once

#include <cstdint>
#include <vector>

#include "camera/camera_math.h"
#include "core/model/surface.h"
#include "core/state/panel_view_state.h"
#include "draw/shape_draw_list.h"

namespace orvel::testing {

// A size × size panel with an orthographic camera looking down -z at the origin; one tool
// blit view whose pixels are all background.
inline void setup_view(PanelViewState& view, std::int32_t size, float camera_size = 10.0f) {
  view.render_size = {size, size};
  view.logical_size = {size, size};
  view.blit_camera.position = {0, 0, 5};
  view.blit_camera.forward = {0, 0, -1};
  view.blit_camera.up = {0, 1, 0};
  view.blit_camera.projection = model::ProjectionType::orthographic(camera_size);
  ToolBlitView blit = ToolBlitView::fresh(size, size);
  blit.pixels.assign(std::size_t(size) * std::size_t(size), ToolBlitPixel{{}, {}, ToolBlitPixel::kNoSurface});
  view.tool_blit_targets = {std::move(blit)};
  ShapeDrawList& list = view.overlay.borrow_mut()->draw_list;
  list.viewport_width = size;
  list.viewport_height = size;
  list.display_scale = 1.0f;
}

// Triangle 0 of `mesh` maps UV (u, v) to world point (side u, side v, z); with a power-of-two
// side the texel positions the tools work out over it are exact.
inline void flat_triangle(model::TriangleMesh& mesh, float side, float z) {
  mesh.positions = {{0, 0, z}, {side, 0, z}, {0, side, z}};
  mesh.indices = {0, 1, 2};
  mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
}

// A pixel over that triangle whose texel centre lies at (x, y, z).
inline ToolBlitPixel flat_triangle_pixel(float x, float y, float side, std::array<float, 2> barycentric = {1, 0}) {
  return ToolBlitPixel{barycentric, {x / side, y / side}, 0};
}

// The pixel length a viewport record's transform scales its unit x by.
inline float viewport_scale_x(const ParamsData& p, std::int32_t width) {
  return p.xform_projection[0] * float(width) / 2.0f;
}

}  // namespace orvel::testing
