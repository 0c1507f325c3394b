/*
 * Carries a panel's draw list through a frame: the overlay first gets the current camera, size and
 * scale, then the custom-draw data is refreshed and the GPU list built from the overlay, and last
 * the list is recorded into a render pass. The steps share the borrow-checked cells of
 * PanelViewState, so preparation has to come before painting, which draws nothing while the
 * uniforms or the list resources are absent. Separately, draw_list_window_bounds works out on the
 * CPU which window rectangle the shapes can touch.
 */
#include "core/state/viewport/draw_list_callbacks.h"

#include <algorithm>
#include <cmath>

#include "core/state/editor_state.h"
#include "core/state/viewport/scene_draw_list.h"
#include "gpu/gpu_resources.h"

namespace orvel {

void update_draw_list_views(EditorState& editor, float display_scale) {
  for (PanelViewState& view : editor.panel_view_states) {
    auto overlay = view.overlay.try_borrow_mut();
    // An overlay that is borrowed elsewhere keeps its previous frame values, and the loop goes on
    // with the next panel.
    if (!overlay) continue;
    (*overlay)->frame_camera = view.blit_camera;
    (*overlay)->frame_size = view.render_size;
    (*overlay)->frame_scale = display_scale;
  }
}

void prepare_draw_list_panel(EditorState& editor, GpuResources& gpu, const webgpu::CommandEncoder& encoder,
                             std::size_t panel, const ShapeRect& rect) {
  if (panel >= editor.panel_view_states.size()) return;
  PanelViewState& view = editor.panel_view_states[panel];
  update_custom_draw_data(view.uniform_resources, gpu, encoder, rect);
  auto overlay = view.overlay.try_borrow_mut();
  if (!overlay) return;
  // Taken only after update_custom_draw_data has been given the same cell, so that call runs with
  // no borrow held here. The guard must live until the build call returns, because a pointer into
  // it is passed.
  const auto frame = view.uniform_resources.borrow();
  build_scene_draw_list(view.draw_list_resources, **overlay, frame->has_value() ? &**frame : nullptr, gpu,
                        encoder, gpu.surface_config().format);
}

namespace {

constexpr std::uint32_t kCircleSides = 128;
constexpr std::uint32_t kModeCircle = 0;
constexpr std::uint32_t kModeTriangles = 6;

// Grows `box` by the window pixel of a point as the draw-list shaders place it; false when
// the point does not project.
bool add_point(std::array<float, 4>& box, const ParamsData& p, float x, float y, float z,
               const ViewportDefinition& panel) {
  const auto& m = p.xform_projection;  // column-major
  const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
  const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
  // The negated test refuses a NaN w as well as points on or behind the eye plane.
  if (!(cw > 1e-6f)) return false;
  // Maps -1..1 to pixels, with y flipped because window rows grow downwards: cx / cw = 0.5 on a
  // panel 800 wide at origin 100 gives 0.75 * 800 + 100 = 700.
  const float px = (cx / cw * 0.5f + 0.5f) * panel.viewport_size[0] + panel.viewport_origin[0];
  const float py = (-cy / cw * 0.5f + 0.5f) * panel.viewport_size[1] + panel.viewport_origin[1];
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px), std::max(box[3], py)};
  return true;
}

template <class Point>
bool add_shapes(std::array<float, 4>& box, const std::vector<ParamsData>& params, const std::vector<Point>& points,
                const ViewportDefinition& panel) {
  for (const ParamsData& p : params) {
    std::array<float, 4> shape{1e30f, 1e30f, -1e30f, -1e30f};
    if (p.draw_mode == kModeCircle) {
      // A circle reads nothing from `points`: a unit circle in the z = 0 plane is sampled, and
      // xform_projection gives it its size and place.
      for (std::uint32_t i = 0; i < kCircleSides; ++i) {
        const float f = 2.0f * 3.14159265f * float(i) / float(kCircleSides);
        if (!add_point(shape, p, std::sin(f), std::cos(f), 0.0f, panel)) return false;
      }
    } else {
      // The 64-bit sum keeps a large base_vertex plus vertex_count from wrapping and slipping past
      // the range check.
      for (std::uint64_t i = p.base_vertex; i < std::uint64_t(p.base_vertex) + p.vertex_count; ++i) {
        if (i >= points.size()) return false;
        const Point& q = points[i];
        float z = 0.0f;
        // Point types without a z member lie in the z = 0 plane, which lets one template serve
        // both lists.
        if constexpr (requires { q.z; }) z = q.z;
        if (!add_point(shape, p, q.x, q.y, z, panel)) return false;
      }
    }
    // Still at the inverted start values, so the shape had no vertices and must not widen the box.
    if (shape[0] > shape[2]) continue;
    // Lines and points are widened by half their width and the antialiasing margin; a mitred
    // joint reaches at most nine times that from its point. Snapping moves a point by a pixel.
    const float reach = p.draw_mode == kModeTriangles ? 2.0f : 9.0f * (float(p.width + 2 * p.outline_width) * 0.5f + 1.125f) + 2.0f;
    // Width 2 with outline_width 1 gives a reach of 9 * (4 * 0.5 + 1.125) + 2 = 30.125 pixels on
    // each side.
    box = {std::min(box[0], shape[0] - reach), std::min(box[1], shape[1] - reach), std::max(box[2], shape[2] + reach),
           std::max(box[3], shape[3] + reach)};
  }
  return true;
}

}  // namespace

// Returns nullopt when no bound can be given, because a point did not project or a vertex range
// ran past its array. That differs from the zero rectangle, which means there is nothing to draw.
std::optional<std::array<float, 4>> draw_list_window_bounds(const ShapeDrawList& list,
                                                            const CustomDrawUniforms& custom) {
  std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
  if (!add_shapes(box, list.scene_params, list.scene_vertices, custom.viewport) ||
      !add_shapes(box, list.viewport_params, list.viewport_vertices, custom.viewport))
    return std::nullopt;
  if (box[0] > box[2]) return std::array<float, 4>{0, 0, 0, 0};
  return box;
}

void paint_draw_list_panel(EditorState& editor, WGPURenderPassEncoder pass, std::size_t panel) {
  if (panel >= editor.panel_view_states.size()) return;
  PanelViewState& view = editor.panel_view_states[panel];
  const auto frame = view.uniform_resources.borrow();
  const auto resources = view.draw_list_resources.borrow();
  if (!frame->has_value() || !resources->has_value()) return;
  const auto overlay = view.overlay.borrow();
  const auto framebuffer = view.framebuffer.borrow();
  // Stays null until the panel has a framebuffer; the list is painted either way.
  const WGPUBindGroup depth = framebuffer->has_value() ? (*framebuffer)->depth_bind_group.get() : nullptr;
  paint_scene_draw_list(pass, **resources, *overlay, (*frame)->custom_draw_bind_group.get(), depth);
}

}  // namespace orvel
