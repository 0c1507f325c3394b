/*
 * Connects camera navigation to the editor's panels and surfaces. EditorCameraScene wraps one
 * panel and its view for the length of a call, offering the active camera, the viewport size, ray
 * picks and scene bounds to the navigation code, and turning navigation phases into dirty-rect
 * changes. Both refresh_panel_cameras and the ticker build such a scene, let the navigation code
 * act on it, and then store the resulting blit_camera in the view, where later frame code reads
 * it.
 */
#include "core/state/viewport/editor_camera_scene.h"

#include <algorithm>

#include "core/state/editor_state.h"
#include "mathlib/bvh.h"

namespace orvel {
namespace {

// Scene3d yields alternative 0, and the other content kinds yield alternative 1 over their own 2D
// camera. The index is given explicitly, so the choice does not depend on which constructor the
// arguments would match.
std::variant<ViewportCamera3DControl, ViewportCamera2DControl> active_camera(model::Panel& panel,
                                                                             PanelViewState& view) {
  using model::ViewportSceneContent;
  if (panel.content == ViewportSceneContent::Scene3d) {
    return std::variant<ViewportCamera3DControl, ViewportCamera2DControl>(
        std::in_place_index<0>, panel.camera_3d, view.projection_override);
  }
  model::ViewportCamera2D& camera =
      panel.content == ViewportSceneContent::Uv2d ? panel.camera_2d : panel.camera_reference_board;
  return std::variant<ViewportCamera3DControl, ViewportCamera2DControl>(std::in_place_index<1>, camera);
}

bool fast_navigation_setting(const EditorState& editor) {
  // Fast navigation is the fallback both when there are no settings and when they are mutably
  // borrowed at this moment.
  if (!editor.settings) return true;
  auto settings = editor.settings->try_borrow();
  if (!settings) return true;
  return settings.value()->performance.use_fast_viewport_navigation.value;
}

// The runtimes that have a surface record.
std::span<const model::SurfaceRuntime> paired_runtimes(const EditorState& editor) {
  // Surfaces and runtimes are matched by index and their counts may differ: 3 surfaces with 5
  // runtimes give the first 3 runtimes. The span points into surface_runtimes, so it must not be
  // kept across a resize.
  const std::size_t n = std::min(editor.model.surfaces.surfaces.size(), editor.surface_runtimes.size());
  return std::span<const model::SurfaceRuntime>(editor.surface_runtimes).first(n);
}

// A negative size becomes 0 instead of wrapping to a huge unsigned value.
std::uint32_t unsigned_size(std::int32_t v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0; }

}  // namespace

// Casts the ray against each visible runtime's BVH and keeps the closest hit, or returns nullopt
// if nothing is hit.
std::optional<Vec3> nearest_surface_point(std::span<const model::SurfaceRuntime> runtimes, Vec3 origin,
                                          Vec3 direction) {
  std::optional<Vec3> best;
  float best_distance = 0.0f;
  for (const model::SurfaceRuntime& runtime : runtimes) {
    if (!runtime.visible) continue;
    const model::ExpandedGeometry& g = runtime.expanded;
    const auto hit = Bvh::raycast_nearest(g.bvh_nodes.span(), g.bvh_leaf_entries.span(), g.query_positions.span(),
                                          g.query_indices.span(), origin, direction);
    if (!hit) continue;
    // Squared lengths sort like lengths and need no root: hits 3 and 2 units away compare as 9 and
    // 4, so the second wins.
    const float distance = (hit->point - origin).length_squared();
    // Strictly nearer only: an equal distance keeps the earlier surface.
    if (!best || distance < best_distance) {
      best = hit->point;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<Bounds3> surface_bounds(std::span<const model::SurfaceRuntime> runtimes, bool shown_only) {
  std::optional<Bounds3> bounds;
  for (const model::SurfaceRuntime& runtime : runtimes) {
    if (shown_only && !runtime.visible) continue;
    // A surface without nodes has no root box to read, and adding a default box would pull the
    // bounds towards it.
    if (runtime.expanded.bvh_nodes.empty()) continue;
    // Node 0 is the root, whose box encloses the whole surface, so no vertex is visited. Roots
    // spanning x 0..2 and -1..1 merge to -1..2.
    const BvhNode& root = runtime.expanded.bvh_nodes[0];
    if (!bounds) {
      bounds = Bounds3{root.min, root.max};
      continue;
    }
    bounds->min = {std::min(bounds->min.x, root.min.x), std::min(bounds->min.y, root.min.y),
                   std::min(bounds->min.z, root.min.z)};
    bounds->max = {std::max(bounds->max.x, root.max.x), std::max(bounds->max.y, root.max.y),
                   std::max(bounds->max.z, root.max.z)};
  }
  return bounds;
}

EditorCameraScene::EditorCameraScene(EditorState& editor, model::Panel& panel, PanelViewState& view,
                                     const InputState* track_parser)
    : fast_navigation(fast_navigation_setting(editor)),
      editor_(editor),
      view_(view),
      track_parser_(track_parser),
      camera_(active_camera(panel, view)) {}

ViewportCameraControl& EditorCameraScene::camera() {
  // The explicit return type brings both alternatives to their common base. The reference points
  // into camera_ and is valid only as long as this scene.
  return std::visit([](auto& c) -> ViewportCameraControl& { return c; }, camera_);
}

std::pair<std::uint32_t, std::uint32_t> EditorCameraScene::viewport_size() const {
  return {unsigned_size(view_.logical_size[0]), unsigned_size(view_.logical_size[1])};
}

std::optional<Vec3> EditorCameraScene::pick_point(float x, float y) {
  const auto [w, h] = viewport_size();
  // x and y must be in the same logical units as viewport_size(), not in render pixels.
  const Ray ray = camera().pixel_ray(w, h, x, y);
  return nearest_surface_point(paired_runtimes(editor_), ray.origin, ray.direction);
}

std::optional<Bounds3> EditorCameraScene::scene_bounds() const {
  return surface_bounds(paired_runtimes(editor_), true);
}

// With fast navigation, Started clears the rects and Moved resets them only if view_.dirty already
// exists. Any other phase, or any phase with fast navigation off, creates view_.dirty if needed
// and then resets it.
void EditorCameraScene::set_navigation_state(NavigationPhase phase) {
  if (fast_navigation && phase == NavigationPhase::Started) {
    view_.clear_dirty_rects();
    return;
  }
  if (fast_navigation && phase == NavigationPhase::Moved) {
    if (view_.dirty) view_.reset_dirty_rects();
    return;
  }
  if (!view_.dirty) view_.dirty.emplace();
  view_.reset_dirty_rects();
}

void refresh_panel_cameras(EditorState& editor, const InputState* track_parser) {
  auto& panels = editor.model.layout.panels;
  const std::size_t n = std::min(panels.size(), editor.panel_view_states.size());
  for (std::size_t i = 0; i < n; ++i) {
    PanelViewState& view = editor.panel_view_states[i];
    EditorCameraScene scene(editor, panels[i], view, track_parser);
    fit_clip_planes(scene);
    // Computed after the clip planes are fitted, so the blit camera comes from the panel as the
    // fit leaves it.
    view.blit_camera = panel_blit_camera(panels[i]);
  }
}

std::function<bool(model::Panel&, PanelViewState&, Duration, const InputState*)> panel_camera_ticker(
    EditorState& editor) {
  // The callback holds a reference to the editor, so the editor must outlive it. It returns
  // whether the tick moved the camera, but refreshes blit_camera in both cases.
  return [&editor](model::Panel& panel, PanelViewState& view, Duration frame_time, const InputState* track_parser) {
    EditorCameraScene scene(editor, panel, view, track_parser);
    const bool moved = tick_camera_navigation(view.camera_controller, scene, frame_time);
    view.blit_camera = panel_blit_camera(panel);
    return moved;
  };
}

}  // namespace orvel
