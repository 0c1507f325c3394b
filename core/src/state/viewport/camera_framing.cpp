/*
 * Moves a panel's camera so that the panel's content fits the view, and records which contents
 * have had their first framing. The content kind gives a box, the box gives a target pose, and the
 * camera controller is put into a Travel state towards it; clip planes and the view's blit camera
 * are then refreshed for the panels. keep_saved_panel_views has to run before
 * frame_new_panel_contents, or cameras that already differ from the defaults would be framed anew.
 */
#include "core/state/viewport/camera_framing.h"

#include <algorithm>
#include <cmath>

#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

// A box 10 wide that fills an orthographic view is framed at size 12.
constexpr float kFramingMargin = 1.2f;
// A single point still gets a size and a distance the camera accepts.
constexpr float kMinOrthographicSize = 0.001f;
constexpr float kMinEyeDistance = 1e-4f;

Vec3 vmin(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 vmax(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// The corners a and b may come in any order. The empty optional stands for no box yet, so a board
// without visible images yields no bounds instead of a box at the origin.
void widen(std::optional<Bounds3>& bounds, Vec3 a, Vec3 b) {
  const Bounds3 box{vmin(a, b), vmax(a, b)};
  if (!bounds) {
    bounds = box;
    return;
  }
  bounds->min = vmin(bounds->min, box.min);
  bounds->max = vmax(bounds->max, box.max);
}

std::optional<Bounds3> reference_board_bounds(const model::ReferencesContainer& references) {
  std::optional<Bounds3> bounds;
  for (const model::ImageReference& image : references.images) {
    if (!image.visible) continue;
    const Bounds3 rectangle = reference_image_rectangle(image);
    widen(bounds, rectangle.min, rectangle.max);
  }
  return bounds;
}

float view_aspect(const PanelViewState& view) {
  // Sizes below 1 count as 1, so a collapsed panel does not divide by zero.
  const float a = static_cast<float>(std::max(view.logical_size[0], 1)) /
                  static_cast<float>(std::max(view.logical_size[1], 1));
  return std::isfinite(a) && a > 0.0f ? a : 1.0f;
}

// Starts the travel of the panel's camera towards a pose looking down -z at the box; false
// when the box or the camera gives no finite pose.
bool start_framing_travel(EditorCameraScene& scene, PanelViewState& view, const Bounds3& box) {
  if (!box.min.is_finite() || !box.max.is_finite()) return false;
  ViewportCameraControl& camera = scene.camera();
  const Vec3 centre = (box.min + box.max) * 0.5f;
  const Vec3 extent = box.max - box.min;
  // Half the diagonal, which is the radius of the sphere around the box.
  const float radius = std::sqrt(extent.length_squared()) * 0.5f;
  const Mat4 current = camera.transform();
  const Vec3 origin = camera.origin();
  const ProjectionType projection = camera.projection();

  float distance = radius;
  float size = 0.0f;
  if (projection.is_perspective()) {
    // Half the view's height at distance 1; tan_across is half its width there.
    const float tan_up = std::tan(projection.parameter() / 2.0f);
    const float tan_across = view_aspect(view) * tan_up;
    distance = kFramingMargin * radius / tan_up;
    // The sphere's distance fits the height; a panel narrower than it is high needs more, so
    // the box's front face must fit across as well as up, with the same margin.
    const float fit = 0.5f * std::fabs(extent.z) + kFramingMargin * std::max(0.5f * std::fabs(extent.x) / tan_across,
                                                                              0.5f * std::fabs(extent.y) / tan_up);
    // Take a box of 4 x 2 x 2, tan_up 0.5 and aspect 0.5. The sphere needs 1.2 * 2.45 / 0.5 = 5.9,
    // but the front face needs 1 + 1.2 * max(2 / 0.25, 1 / 0.5) = 10.6, so 10.6 is used.
    if (std::isfinite(fit)) distance = std::max(distance, fit);
    // Negated so that a NaN distance is replaced as well as one that is too small.
    if (!(distance > kMinEyeDistance)) distance = kMinEyeDistance;
  } else {
    // The size is treated as the view's width, so the height is scaled by the aspect. A 4 x 3 box
    // at aspect 2 gives max(4, 6) * 1.2 = 7.2, which leaves a height of 3.6 for the 3.
    size = kFramingMargin * std::max(std::fabs(extent.x), view_aspect(view) * std::fabs(extent.y));
    size = std::max(size, kMinOrthographicSize);
  }
  const Vec3 eye{centre.x, centre.y, centre.z + distance};
  if (!eye.is_finite() || !std::isfinite(size)) return false;
  // The inverse of the look-at from the eye to the centre with +y up: right +x, up +y, back +z.
  const Mat4 target = mat4_from_columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {eye.x, eye.y, eye.z, 1});

  // The orthographic size changes at once instead of along the travel. It is set after the last
  // check that can fail, so a rejected box leaves the camera as it was.
  if (!projection.is_perspective()) camera.set_projection(ProjectionType::orthographic(size));
  CameraController& controller = view.camera_controller;
  // Started is announced only from Idle; in other states the travel takes over a navigation
  // already under way.
  if (std::holds_alternative<ControlState::Idle>(controller.state.value)) {
    scene.set_navigation_state(NavigationPhase::Started);
  }
  // The orbit origin travels to the box's centre along with the pose, so later orbits turn about
  // the framed content.
  controller.state.value = ControlState::Travel{Duration{}, current, target, origin, centre};
  return true;
}

}  // namespace

Bounds3 reference_image_rectangle(const model::ImageReference& image) {
  const Vec3 corner{image.position[0], image.position[1], 0.0f};
  const Vec3 extent{static_cast<float>(image.resolution[0]) * image.scale,
                    static_cast<float>(image.resolution[1]) * image.scale, 0.0f};
  // A negative scale puts the far corner below the near one, hence the min and max: x position 10,
  // width 100 and scale -0.5 span -40 to 10.
  return {vmin(corner, corner + extent), vmax(corner, corner + extent)};
}

std::optional<Bounds3> panel_content_bounds(const EditorState& editor, std::size_t panel) {
  const auto& panels = editor.model.layout.panels;
  if (panel >= panels.size()) return std::nullopt;
  switch (panels[panel].content) {
    case model::ViewportSceneContent::Scene3d: {
      // The two lists may differ in length; the shorter one bounds the span.
      const std::size_t n = std::min(editor.model.surfaces.surfaces.size(), editor.surface_runtimes.size());
      return surface_bounds(std::span<const model::SurfaceRuntime>(editor.surface_runtimes).first(n), false);
    }
    case model::ViewportSceneContent::Uv2d:
      return Bounds3{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    case model::ViewportSceneContent::ReferenceBoard:
      return reference_board_bounds(editor.model.references);
  }
  return std::nullopt;
}

// Here k is the panel being refreshed and target the one to frame. They are separate because the
// other panels get no travel but still need the refresh.
bool frame_camera_on_bounds(EditorState& editor, std::size_t k, const std::optional<Bounds3>& box,
                            std::size_t target) {
  auto& panels = editor.model.layout.panels;
  if (k >= std::min(panels.size(), editor.panel_view_states.size())) return false;
  PanelViewState& view = editor.panel_view_states[k];
  EditorCameraScene scene(editor, panels[k], view);
  const bool travel = k == target && box && start_framing_travel(scene, view, *box);
  // Kept as its own statement: inside the return expression, a started travel would short-circuit
  // the fit away. The blit camera is copied afterwards so that it includes the new planes.
  const bool planes = fit_clip_planes(scene);
  view.blit_camera = panel_blit_camera(panels[k]);
  return travel || planes;
}

void frame_panel_camera(EditorState& editor, std::size_t panel) {
  if (editor.modal->busy()) return;
  const std::optional<Bounds3> box = panel_content_bounds(editor, panel);
  const std::size_t n = std::min(editor.model.layout.panels.size(), editor.panel_view_states.size());
  for (std::size_t k = 0; k < n; ++k) frame_camera_on_bounds(editor, k, box, panel);
}

void keep_saved_panel_views(EditorState& editor) {
  const model::ViewportCamera3D fresh_3d;
  const model::ViewportCamera2D fresh_2d;
  const auto& panels = editor.model.layout.panels;
  const std::size_t n = std::min(panels.size(), editor.panel_view_states.size());
  for (std::size_t i = 0; i < n; ++i) {
    const model::Panel& panel = panels[i];
    auto& framed = editor.panel_view_states[i].framed_contents;
    const auto keep = [&framed](model::ViewportSceneContent content, bool own_view) {
      // The search keeps each content in the list at most once, so repeated calls add nothing.
      if (own_view && std::find(framed.begin(), framed.end(), content) == framed.end()) framed.push_back(content);
    };
    keep(model::ViewportSceneContent::Scene3d, panel.camera_3d != fresh_3d);
    keep(model::ViewportSceneContent::Uv2d, panel.camera_2d != fresh_2d);
    keep(model::ViewportSceneContent::ReferenceBoard, panel.camera_reference_board != fresh_2d);
  }
}

void frame_new_panel_contents(EditorState& editor) {
  const std::size_t n = std::min(editor.model.layout.panels.size(), editor.panel_view_states.size());
  for (std::size_t i = 0; i < n; ++i) {
    const model::ViewportSceneContent content = editor.model.layout.panels[i].content;
    auto& framed = editor.panel_view_states[i].framed_contents;
    // A panel switched back to a content it has shown before keeps that content's camera where the
    // user left it.
    if (std::find(framed.begin(), framed.end(), content) != framed.end()) continue;
    framed.push_back(content);
    frame_panel_camera(editor, i);
  }
}

}  // namespace orvel
