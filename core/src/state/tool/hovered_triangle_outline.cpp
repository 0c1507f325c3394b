/*
 * Adds a closed outline of the triangle under the pointer to a shape list. The triangle is picked
 * from the panel, its corners are taken in the space the panel shows, and one parameter record
 * plus three vertices are appended. All checks come before the first append, so a false result
 * leaves the list unchanged.
 */
#include "core/state/tool/hovered_triangle_outline.h"

#include <algorithm>
#include <cmath>

#include "camera/camera_math.h"
#include "core/state/tool/topology_pick.h"

namespace orvel {
namespace {

constexpr std::uint32_t kOutlineColor = 0xc0ffffff;

// The triangle's corners as the panel shows them; false when the surface lacks them.
bool outline_corners(const HoveredOutlineContext& c, std::uint32_t t, ScenePoint (&out)[3]) {
  const model::TriangleMesh& mesh = c.surface->source_mesh;
  const std::size_t first = 3 * std::size_t{t};
  for (std::size_t k = 0; k < 3; ++k) {
    if (c.content == model::ViewportSceneContent::Scene3d) {
      // Scene corners go through the index table, so both the index slot and the position it names
      // are checked. UVs are stored per corner and need one check.
      if (first + k >= mesh.indices.size() || mesh.indices[first + k] >= mesh.positions.size()) return false;
      const model::Vec3f& p = mesh.positions[mesh.indices[first + k]];
      out[k] = {p[0], p[1], p[2], 0};
    } else {
      if (first + k >= mesh.uvs.size()) return false;
      const model::Vec2f& uv = mesh.uvs[first + k];
      // Moves the middle of the UV square to the origin: (0.5, 0.5) becomes (0, 0). Only the
      // vertical axis is scaled by the aspect.
      out[k] = {uv[0] - 0.5f, uv_view_aspect(c.texture_set) * (uv[1] - 0.5f), 0, 0};
    }
  }
  return true;
}

}  // namespace

bool draw_hovered_triangle_outline(const HoveredOutlineContext& context, ShapeDrawList& shapes) {
  if (!context.panel || !context.surface) return false;
  if (context.content != model::ViewportSceneContent::Scene3d && context.content != model::ViewportSceneContent::Uv2d)
    return false;
  // Mirror view 0 only, so one triangle is outlined even when symmetry is on.
  const auto t = pick_surface_triangle(*context.panel, context.content, context.texture_set, *context.surface,
                                       context.x, context.y, 0);
  if (!t) return false;
  ScenePoint corners[3];
  if (!outline_corners(context, *t, corners)) return false;

  const PanelViewState& panel = *context.panel;
  const std::int32_t w = panel.render_size[0], h = panel.render_size[1];
  // The projection takes the aspect from the size: a panel without height is square.
  const auto pw = static_cast<std::uint32_t>(h > 0 && w > 0 ? w : 1);
  // Both sizes fall back to 1 together, so one bad side cannot give a distorted aspect.
  const auto ph = static_cast<std::uint32_t>(h > 0 && w > 0 ? h : 1);
  const Mat4 clip = mat4_mul(model::projection_matrix(panel.blit_camera, pw, ph),
                                    model::view_matrix(panel.blit_camera));
  // Two pixels times the scale, rounded: 1.25 gives 2.5 and so 3. The lower bound keeps a negative
  // value out of the unsigned cast.
  const auto width = static_cast<std::uint32_t>(std::max(0.0f, std::round(2.0f * context.pixel_scale)));
  ParamsData p;
  p.xform_projection = clip.m;
  p.color = kOutlineColor;
  // Must be read before the corners are appended, as it is the index of the first of them.
  p.base_vertex = static_cast<std::uint32_t>(shapes.scene_vertices.size());
  p.vertex_count = 3;
  p.draw_mode = draw_mode::kClosedPolyline;
  p.width = width;
  p.outline_width = width;
  p.depth_test_bias = -1.0f;
  p.pixel_snap_enabled = 1;
  shapes.scene_params.push_back(p);
  shapes.scene_vertices.insert(shapes.scene_vertices.end(), std::begin(corners), std::end(corners));
  shapes.scene_dirty = true;
  return true;
}

}  // namespace orvel
